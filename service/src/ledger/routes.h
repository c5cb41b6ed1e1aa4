#pragma once
// The ledger's routes: transactions, the export and statement imports.
namespace ostrel::http {
class Router;
}

namespace ostrel::ledger {

void register_transaction_routes(http::Router& router);  // transactions.cpp
void register_import_routes(http::Router& router);       // imports.cpp

inline void register_routes(http::Router& router) {
  register_transaction_routes(router);
  register_import_routes(router);
}

}  // namespace ostrel::ledger
