#pragma once
// The AI's routes (the change log, Review and rules) and its listeners of the ledger's events.
namespace ostrel::http {
class Router;
struct Services;
}  // namespace ostrel::http

namespace ostrel::events {
struct TransactionsAdded;
struct CategoryChosen;
struct ImportUndone;
}  // namespace ostrel::events

namespace ostrel::ai {

void register_routes(http::Router& router);

// New transactions: the AI's pass is queued on the job worker.
void start_pass(http::Services& services, const events::TransactionsAdded& event);
// A category chosen by the user: the AI learns the payee. True when it did.
bool learn_choice(http::Services& services, const events::CategoryChosen& event);
// An import undone: the re-plans of planned items it caused are withdrawn (plan_pass.cpp)...
void withdraw_import_replans(http::Services& services, const events::ImportUndone& event);
// ...the budget moves it caused are withdrawn (budget_pass.cpp)...
void withdraw_import_budget_moves(http::Services& services, const events::ImportUndone& event);
// ...and the budget's running pass stops at its next unit.
void stop_passes(http::Services& services, const events::ImportUndone& event);

}  // namespace ostrel::ai
