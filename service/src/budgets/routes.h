#pragma once
// The budgets' routes: a budget and its settings, its accounts and its categories.
namespace ostrel::http {
class Router;
}

namespace ostrel::budgets {

void register_budget_routes(http::Router& router);    // budget_routes.cpp
void register_account_routes(http::Router& router);   // account_routes.cpp
void register_category_routes(http::Router& router);  // category_routes.cpp

inline void register_routes(http::Router& router) {
  register_budget_routes(router);
  register_account_routes(router);
  register_category_routes(router);
}

}  // namespace ostrel::budgets
