#pragma once
// The sign-in routes: the service's own identity provider and the sessions it hands out.
namespace ostrel::http {
class Router;
}

namespace ostrel::auth {

void register_provider_routes(http::Router& router);  // provider_routes.cpp
void register_sign_in_routes(http::Router& router);   // auth_routes.cpp

inline void register_routes(http::Router& router) {
  register_provider_routes(router);
  register_sign_in_routes(router);
}

}  // namespace ostrel::auth
