#include "app.h"

#include <exception>
#include <utility>

#include "ai/wiring/pass.h"
#include "ai/wiring/routes.h"
#include "auth/routes.h"
#include "budgets/routes.h"
#include "ledger/routes.h"
#include "plan/wiring/routes.h"
#include "reports/routes.h"
#include "store/keys.h"

namespace ostrel::app {

http::Router routes() {
  http::Router router;
  // The first route whose pattern matches is the one that answers; no two patterns overlap
  // today, and this order is the one the routes were always added in.
  auth::register_routes(router);
  budgets::register_routes(router);
  ledger::register_routes(router);
  plan::register_routes(router);
  ai::register_routes(router);
  reports::register_routes(router);
  return router;
}

events::Listeners listeners() {
  events::Listeners l;
  l.added = {ai::start_pass};
  l.chosen = {ai::learn_choice};
  // An undo runs these inside its all-or-nothing unit, before the import's rows go. The
  // planned items the import added or repriced are put back first: a budget move is taken back
  // against the month as it then stands, planned items included. The running pass is stopped
  // last, once the import's changes are settled; it starts over on what is left.
  l.undone = {ai::withdraw_import_replans, ai::withdraw_import_budget_moves,
              ai::stop_passes};
  return l;
}

store::db::Location database_of(const http::Config& config) {
  if (!config.database.empty()) return {store::db::Dialect::postgresql, {}, config.database};
  return {store::db::Dialect::sqlite, config.data_dir / "budget.sqlite", {}};
}

std::unique_ptr<Service> Service::open(const http::Config& config, std::string& error) {
  auto sealer = store::open_key(config.data_dir, config.key_place, error);
  if (!sealer) return nullptr;
  try {
    auto store = std::make_unique<store::SqlStore>(database_of(config), std::move(*sealer));
    return std::unique_ptr<Service>(new Service(config, std::move(store)));
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

Service::Service(const http::Config& config, std::unique_ptr<store::SqlStore> store)
    : config_(config),
      store_(std::move(store)),
      listeners_(listeners()),
      services_{*store_, worker_, config_, listeners_} {}

Service::~Service() { stop(); }

int Service::start_background() {
  int resumed = ai::resume_passes(*store_);
  if (!notes_) notes_.emplace(*store_, worker_);
  if (!passes_) passes_.emplace(*store_, worker_);
  return resumed;
}

void Service::stop() {
  if (notes_) notes_->stop();
  // No more passes taken, then the ones in hand reach their next safe point.
  if (passes_) passes_->stop();
  worker_.stop();
}

}  // namespace ostrel::app
