/*
 * Sets up one budget that two sides work on: HTTP calls go to the running service, while an
 * app::Service opened in the test process on the same database writes rows and publishes events.
 * The constructor must finish first, because it fills the name-to-id maps that later calls look
 * names up in. Rows go through the store, then an event starts the pass, then the worker is waited
 * for, and tests read the outcome over HTTP or from the store. Setup steps that fail throw, so a
 * broken fixture doesn't look like a failed expectation.
 */
#include "fixture.h"

#include <stdexcept>

#include "events/events.h"

namespace ostrel::test {

AiBudget::AiBudget() {
  owner = service.sign_in("owner");
  budget = service.ready_budget(owner, true);
  for (const auto& [name, kind] : {std::pair{"Current", "current"}, std::pair{"Card", "credit"}}) {
    auto a = service.post(path("/accounts"), owner,
                          {{"name", name}, {"kind", kind}, {"bank", ""}, {"opening_pence", 0},
                           {"opening_date", "2025-01-01"}});
    if (a.status >= 300) throw std::runtime_error("account: " + a.raw);
    accounts[name] = a.body["id"].get<std::string>();
  }
  auto listed = service.get(path("/categories"), owner);
  if (listed.body["categories"].empty()) throw std::runtime_error("categories: " + listed.raw + " " + budget);
  for (const auto& c : listed.body["categories"])
    categories[c["name"].get<std::string>()] = c["id"].get<std::string>();
  http::Config config;
  config.data_dir = service.data();
  config.database = service.database().conninfo;
  config.key_place = {store::KeyPlace::Kind::file, service.key_file()};
  std::string error;
  app_ = app::Service::open(config, error);
  if (!app_) throw std::runtime_error(error);
}

// Stops the worker while the service and its database still exist, as members are destroyed only
// after this body.
AiBudget::~AiBudget() { app_->stop(); }

std::vector<std::string> AiBudget::add(const std::vector<Row>& rows) {
  std::vector<store::NewTransaction> news;
  for (const auto& r : rows) {
    store::NewTransaction t;
    t.account_id = std::stoll(accounts.at(r.account));
    t.date = r.date;
    t.amount = r.amount;
    t.payee = r.payee;
    t.description = r.description;
    t.source = r.source;
    // A row with a category counts as the user's own choice; one without stays uncategorised for a
    // pass to handle. An unknown name throws from at() before anything is stored.
    if (r.category) {
      t.category_id = std::stoll(categories.at(*r.category));
      t.cat_source = "user";
    }
    news.push_back(t);
  }
  std::vector<std::string> ids;
  for (auto id : store().add_transactions(std::stoll(budget), news)) ids.push_back(std::to_string(id));
  return ids;
}

std::vector<std::string> AiBudget::import(const std::vector<Row>& rows) {
  auto ids = add(rows);
  run(ids);
  return ids;
}

void AiBudget::run(const std::vector<std::string>& ids) {
  events::TransactionsAdded event;
  event.budget_id = std::stoll(budget);
  for (const auto& id : ids) event.transaction_ids.push_back(std::stoll(id));
  events::publish(app_->services(), event);
  // The pass runs on the worker, so returning sooner would let a test read half-finished results.
  app_->worker().wait_idle();
}

bool AiBudget::choose(const std::string& transaction_id, const std::optional<std::string>& name) {
  // Read before the write, since the event must carry the category and source being replaced.
  auto before = transaction(transaction_id);
  std::optional<store::Id> after;
  if (name) after = std::stoll(categories.at(*name));
  // With no name, the category and its source are both cleared, so no "user" source is left
  // without a category.
  store().change_transaction(std::stoll(budget), std::stoll(transaction_id),
                             store::LedgerStore::TransactionChange::category(
                                 after, after ? std::optional<std::string>("user") : std::nullopt,
                                 std::nullopt));
  events::CategoryChosen event;
  event.budget_id = std::stoll(budget);
  event.transaction_id = std::stoll(transaction_id);
  event.before = before.category_id;
  event.before_source = before.cat_source;
  event.after = after;
  return events::publish(app_->services(), event);
}

void AiBudget::settings(const nlohmann::json& changes) {
  // Starts from the current settings so that the PUT carries every key and changes only those
  // given.
  nlohmann::json s = service.get(path(""), owner).body["settings"];
  s.update(changes);
  auto a = service.put(path("/settings"), owner, s);
  if (a.status != 200) throw std::runtime_error("settings: " + a.raw);
}

store::Transaction AiBudget::transaction(const std::string& id) {
  auto found = store().ai_transactions(std::stoll(budget), std::vector<store::Id>{std::stoll(id)});
  if (found.empty()) throw std::runtime_error("no transaction " + id);
  return found.front();
}

nlohmann::json AiBudget::changes(const std::string& kind) {
  // The limit is explicit so the log isn't cut at a default page; "duplicate" gives
  // "/changes?limit=1000&kind=duplicate".
  auto a = service.get(path("/changes?limit=1000" + (kind.empty() ? "" : "&kind=" + kind)), owner);
  return a.body["changes"];
}

Caller AiBudget::member() {
  auto who = service.sign_in("member");
  service.add_member(budget, "member", "member");
  return who;
}

}  // namespace ostrel::test
