#pragma once
// The plan's routes: planned items, budget months, suggestions, the forecast and the home page.
namespace ostrel::http {
class Router;
}

namespace ostrel::plan {

void register_plan_routes(http::Router& router);  // routes.cpp
void register_home_routes(http::Router& router);  // home_routes.cpp

inline void register_routes(http::Router& router) {
  register_plan_routes(router);
  register_home_routes(router);
}

}  // namespace ostrel::plan
