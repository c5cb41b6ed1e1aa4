#include <set>

#include "http/reply.h"
#include "ledger/ledger.h"
#include "store/changes.h"
#include "store/ledger.h"

namespace ostrel::ledger {

int withdraw_unanswerable(store::LedgerStore& ledger, store::ChangeLog& changes, store::Id budget_id) {
  using nlohmann::json;
  const auto proposed = changes.proposed_changes(budget_id);
  // Every transaction the proposals name, looked up at once.
  auto named = [](const store::Change& c) {
    std::vector<std::pair<std::string, store::Id>> out;
    if (c.target == "transaction" && c.target_id)
      if (auto id = http::id_from_text(*c.target_id)) out.emplace_back("target", *id);
    json data = json::parse(c.data, nullptr, false);
    if (!data.is_object()) return out;
    for (const char* key : {"other", "out", "in"})
      if (data.contains(key) && data[key].is_string())
        if (auto id = http::id_from_text(data[key].get<std::string>())) out.emplace_back(key, *id);
    return out;
  };
  std::vector<store::Id> ids;
  for (const auto& c : proposed)
    for (const auto& [key, id] : named(c)) ids.push_back(id);
  if (ids.empty()) return 0;
  std::set<store::Id> present;
  for (const auto& t : ledger.transactions_by_id(budget_id, ids)) present.insert(t.id);

  int withdrawn = 0;
  for (const auto& c : proposed) {
    bool gone = false;
    for (const auto& [key, id] : named(c)) gone = gone || !present.count(id);
    if (!gone || !changes.set_change_status(budget_id, c.id, ChangeStatus::proposed, ChangeStatus::rejected, std::nullopt))
      continue;
    ++withdrawn;
    // The copy of a duplicate whose original went is the only one left now.
    if (c.kind == ChangeKind::duplicate && c.target_id)
      if (auto copy = http::id_from_text(*c.target_id); copy && present.count(*copy)) {
        auto t = ledger.transaction(budget_id, *copy);
        if (t && t->review == ReviewReason::duplicate)
          ledger.change_transaction(budget_id, *copy,
                                   store::LedgerStore::TransactionChange::waits(
                                       t->category_id ? std::nullopt : std::optional(ReviewReason::category)));
      }
  }
  return withdrawn;
}

}  // namespace ostrel::ledger
