#pragma once
// The reports' routes.
namespace ostrel::http {
class Router;
}

namespace ostrel::reports {

void register_routes(http::Router& router);

}  // namespace ostrel::reports
