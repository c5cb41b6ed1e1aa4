#pragma once
// The service built from its parts, in one place: the store on the data directory, the job
// worker, every area's routes and the listeners of the areas' events in the order they run.
// The program (main.cpp) and the tests that run the service's parts in their own process both
// build it here.
#include <memory>
#include <optional>
#include <string>

#include "ai/wiring/budget_pass.h"
#include "ai/wiring/pass.h"
#include "events/events.h"
#include "http/config.h"
#include "http/router.h"
#include "jobs/worker.h"
#include "store/sql_store.h"

namespace ostrel::app {

// Where the configuration keeps the budgets.
store::db::Location database_of(const http::Config& config);

// Every route the service answers, in the order the router tries them.
http::Router routes();

// The listeners of the areas' events, in the order they run.
events::Listeners listeners();

class Service {
 public:
  // Opens the budgets (in config.data_dir, or on config.database) with the data directory's key
  // (made on first use); nullptr with `error` set when that is not possible.
  static std::unique_ptr<Service> open(const http::Config& config, std::string& error);
  ~Service();  // stop()
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  store::SqlStore& store() { return *store_; }
  jobs::Worker& worker() { return worker_; }
  // What every handler and listener is given.
  http::Services& services() { return services_; }

  // The AI's work in the background: Mondays' and month ends' notes, written even when no
  // statement comes in, and the passes a stop cut short. How many budgets' passes carry on.
  int start_background();
  // Ends the background work and the job worker; safe to call more than once.
  void stop();

 private:
  Service(const http::Config& config, std::unique_ptr<store::SqlStore> store);

  http::Config config_;
  std::unique_ptr<store::SqlStore> store_;
  jobs::Worker worker_;
  events::Listeners listeners_;
  http::Services services_;
  std::optional<ai::DailyNotes> notes_;
  std::optional<ai::PassTaker> passes_;
};

}  // namespace ostrel::app
