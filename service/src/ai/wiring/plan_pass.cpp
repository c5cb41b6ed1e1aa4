#include "ai/wiring/plan_pass.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>

#include "ai/recurring.h"
#include "ai/texts.h"
#include "ai/wiring/answer.h"
#include "ai/wiring/convert.h"
#include "ai/wiring/routes.h"
#include "plan/bank_holidays.h"
#include "plan/matching.h"
#include "events/events.h"
#include "http/router.h"
#include "plan/wiring/plan_data.h"
#include "plan/wiring/texts.h"
#include "store/store.h"

namespace ostrel::ai {

using http::Fault;
using http::id_text;
using Planned = store::PlanStore::Planned;
using PlannedFields = store::PlanStore::PlannedFields;

namespace {

// Regular payments are looked for over this many days before the newest payment: enough for
// three yearly payments and a late one.
constexpr int history_days = 3 * 366 + 31;
constexpr int every_change = std::numeric_limits<int>::max();

constexpr const char* fits_the_plan = "Its words, amount and date fit the plan.";
constexpr const char* item_gone = "The planned item this change was about has been deleted, so "
                                  "there is nothing to undo.";
constexpr const char* withdrawn_reason = "Its statement was undone, so this was taken back.";

std::optional<std::string> text_or_null(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

// ---- planned items as the changes' data carries them ----

json planned_json(const PlannedFields& f) {
  return {{"name", f.name},
          {"amount", f.amount},
          {"category_id", id_or_null(f.category_id)},
          {"account_id", id_or_null(f.account_id)},
          {"match", f.match},
          {"tolerance_pct", f.tolerance_pct},
          {"active", f.active},
          {"schedule",
           {{"freq", f.freq},
            {"start", f.start},
            {"end", f.end ? json(*f.end) : json(nullptr)},
            {"day", f.day ? json(*f.day) : json(nullptr)},
            {"last_working", f.last_working},
            {"shift", f.shift}}}};
}

std::optional<PlannedFields> planned_from_json(const json& j) {
  if (!j.is_object() || !j.value("schedule", json()).is_object()) return std::nullopt;
  const json& s = j["schedule"];
  PlannedFields f;
  try {
    f.name = j.at("name").get<std::string>();
    f.amount = j.at("amount").get<Pence>();
    f.category_id = optional_id(j.value("category_id", json(nullptr)));
    f.account_id = optional_id(j.value("account_id", json(nullptr)));
    f.match = j.value("match", std::string());
    f.tolerance_pct = j.value("tolerance_pct", 10.0);
    f.active = j.value("active", true);
    f.freq = s.at("freq").get<std::string>();
    f.start = s.at("start").get<std::string>();
    f.end = text_or_null(s.value("end", json(nullptr)));
    auto day = s.value("day", json(nullptr));
    if (day.is_number_integer()) f.day = day.get<int>();
    f.last_working = s.value("last_working", false);
    f.shift = s.value("shift", std::string("none"));
  } catch (const json::exception&) {
    return std::nullopt;
  }
  f.created_by = "ai";
  return f;
}

PlannedFields planned_from(const ai::RegularPayment& r) {
  PlannedFields f;
  f.name = r.name;
  f.amount = r.amount;
  f.freq = r.schedule.freq;
  f.start = format_date(r.schedule.start);
  f.day = r.schedule.day;
  f.last_working = r.schedule.last_working;
  f.shift = r.schedule.shift;
  f.category_id = r.category_id.empty() ? std::nullopt : id_of(r.category_id);
  f.account_id = r.account_id.empty() ? std::nullopt : id_of(r.account_id);
  f.match = r.match;
  f.tolerance_pct = r.tolerance_pct;
  f.created_by = "ai";
  return f;
}

std::optional<Planned> find_planned(store::PlanStore& store, store::Id budget_id, std::optional<store::Id> id) {
  if (!id) return std::nullopt;
  for (auto& p : store.planned(budget_id))
    if (p.id == *id) return p;
  return std::nullopt;
}

// A regular payment is known by its words, account and direction, so a series the user turned
// down is not proposed again when its amount moves.
std::string series_key(const std::string& words, const std::string& account_id, Pence amount) {
  return words + "|" + account_id + "|" + (amount < 0 ? "out" : "in");
}

std::vector<store::Id> ids_of(const json& list) {
  std::vector<store::Id> out;
  if (!list.is_array()) return out;
  for (const auto& v : list)
    if (auto id = optional_id(v)) out.push_back(*id);
  return out;
}

json id_texts(const std::vector<store::Id>& ids) {
  json out = json::array();
  for (auto id : ids) out.push_back(id_text(id));
  return out;
}

int late_days_of(store::AiStore& store, store::Id budget_id) {
  auto s = store.ai_settings(budget_id);
  return s ? s->late_days : store::BudgetSettings{}.late_days;
}

// ---- matching ----

struct Matched {
  store::Id transaction_id = 0;
  std::string due;
  store::PlanStore::PlanMatched how;
};

plan::Payment payment_of(const store::Transaction& t) {
  return plan::Payment{id_text(t.id), parse_date(t.date).value_or(Date{}), t.amount,
                           t.payee, t.description, id_text(t.account_id)};
}

// Pays the item's due dates with those of `ids` that fit it and pay nothing yet: the payments
// a regular payment was spotted in, or those at a planned item's new price.
std::vector<Matched> match_to_item(store::Store& store, store::Id budget_id,
                                   plan::PlanItem item, const std::vector<store::Id>& ids,
                                   int late_days) {
  std::vector<Matched> out;
  if (ids.empty()) return out;
  std::vector<plan::Payment> payments;
  for (const auto& t : store.ai_transactions(budget_id, ids))
    if (!t.planned_id && !t.transfer_id) payments.push_back(payment_of(t));
  std::vector<plan::PlanItem> items{std::move(item)};
  auto found = plan::match_payments(items, payments, late_days);
  const auto planned_id = id_of(items.front().id);
  for (std::size_t i = 0; i < payments.size(); ++i) {
    if (!found[i] || !planned_id) continue;
    auto tx = *id_of(payments[i].id);
    const std::string due = format_date(found[i]->due);
    auto how = store.match_to_plan(budget_id, tx, *planned_id, due);
    if (how) out.push_back(Matched{tx, due, *how});
  }
  return out;
}

std::vector<store::Id> matched_ids(const std::vector<Matched>& matched) {
  std::vector<store::Id> out;
  for (const auto& m : matched) out.push_back(m.transaction_id);
  return out;
}

// The pass's own copy of a payment follows what the store now holds.
void follow(std::map<store::Id, store::Transaction*>& by_id, const Matched& m, store::Id planned_id) {
  auto it = by_id.find(m.transaction_id);
  if (it == by_id.end()) return;
  store::Transaction& t = *it->second;
  t.planned_id = planned_id;
  t.planned_date = m.due;
  if (m.how.category_set) {
    t.category_id = m.how.category_id;
    t.cat_source = "plan";
    t.cat_confidence.reset();
  }
}

// Undoes the matches still standing: a payment matched to `planned_id` loses the match, and the
// category the match gave it.
void unmatch(store::Store& store, store::Id budget_id, store::Id planned_id, const std::vector<store::Id>& ids) {
  if (ids.empty()) return;
  for (const auto& t : store.ai_transactions(budget_id, ids))
    if (t.planned_id == planned_id) store.unmatch_from_plan(budget_id, t.id);
}

store::NewChange match_change(const store::Transaction& t, const plan::PlanItem& item,
                              const Matched& m, const Names& names) {
  store::NewChange ch;
  ch.kind = ChangeKind::match;
  ch.status = ChangeStatus::applied;
  ch.actor = Actor::plan;
  ch.target = "transaction";
  ch.target_id = id_text(t.id);
  auto due = parse_date(m.due);
  json data = {{"summary", "Matched to " + item.name + ", due " +
                               (due ? plan::short_date_text(*due) : m.due) + "."},
               {"reason", fits_the_plan},
               {"planned_id", item.id},
               {"planned_date", m.due}};
  if (m.how.category_set) {
    data["after"] = {{"category_id", id_or_null(m.how.category_id)}};
    data["reason"] = std::string("Its words, amount and date fit the plan, so it went in ") +
                     names.category(m.how.category_id) + " with the planned item.";
  }
  ch.data = data.dump();
  ch.undo = json{{"transaction", id_text(t.id)}, {"planned_id", item.id}, {"planned_date", m.due}}.dump();
  ch.import_id = t.import_id;
  return ch;
}

// New payments that pay a planned item's due date.
void match_fresh(store::Store& store, store::Id budget_id, std::vector<plan::PlanItem>& items,
                 std::map<store::Id, store::Transaction*>& by_id, const std::set<store::Id>& fresh,
                 int late_days, const Names& names, PassCounts& counts) {
  if (items.empty()) return;
  std::optional<std::string> first, last;
  for (store::Id id : fresh) {
    const std::string& d = by_id.at(id)->date;
    if (!first || d < *first) first = d;
    if (!last || d > *last) last = d;
  }
  if (!first) return;
  std::vector<plan::Payment> payments;
  for (const auto& p : store.unmatched_payments(budget_id, *first, *last))
    if (fresh.count(p.id)) payments.push_back(plan::to_payment(p));
  auto found = plan::match_payments(items, payments, late_days);
  for (std::size_t i = 0; i < payments.size(); ++i) {
    if (!found[i]) continue;
    const plan::PlanItem& item = items[found[i]->item];
    auto tx = id_of(payments[i].id);
    auto planned_id = id_of(item.id);
    if (!tx || !planned_id) continue;
    const std::string due = format_date(found[i]->due);
    auto how = store.match_to_plan(budget_id, *tx, *planned_id, due);
    if (!how) continue;
    Matched m{*tx, due, *how};
    follow(by_id, m, *planned_id);
    store.record_change(budget_id, match_change(*by_id.at(*tx), item, m, names));
    ++counts.matched;
  }
}

// ---- regular payments and price changes ----

struct Spotting {
  store::Store& store;
  store::Id budget_id;
  ai::AiSettings settings;
  int late_days;
  std::map<store::Id, store::Transaction*>& by_id;
  const std::set<store::Id>& fresh;
  PassCounts& counts;

  // The import that brought the newest of these payments in, if any did.
  std::optional<store::Id> import_of(const std::vector<std::string>& ids) const {
    std::optional<store::Id> out;
    std::string newest;
    for (const auto& text : ids) {
      auto id = id_of(text);
      auto it = id ? by_id.find(*id) : by_id.end();
      if (it == by_id.end() || !fresh.count(*id) || it->second->date < newest) continue;
      newest = it->second->date;
      out = it->second->import_id;
    }
    return out;
  }

  bool any_fresh(const std::vector<std::string>& ids) const {
    return std::any_of(ids.begin(), ids.end(), [&](const std::string& t) {
      auto id = id_of(t);
      return id && fresh.count(*id);
    });
  }

  std::vector<store::Id> store_ids(const std::vector<std::string>& ids) const {
    std::vector<store::Id> out;
    for (const auto& t : ids)
      if (auto id = id_of(t)) out.push_back(*id);
    return out;
  }

  void after_matching(const std::vector<Matched>& matched, store::Id planned_id) {
    for (const auto& m : matched) follow(by_id, m, planned_id);
  }

  std::set<std::string> series_seen() const {
    std::set<std::string> out;
    for (const auto& c : store.changes(budget_id, every_change, ChangeKind::planned_new)) {
      json data = parse_object(c.data);
      if (data.value("withdrawn", false) || !data["series"].is_string()) continue;
      out.insert(data["series"].get<std::string>());
    }
    return out;
  }

  void regular(const std::vector<ai::Transaction>& txs, const std::vector<ai::KnownPlanned>& known,
               Date today) {
    auto found = ai::find_regular_payments(txs, known, today, plan::is_working_day);
    std::set<std::string> seen;
    bool seen_read = false;
    for (const auto& r : found) {
      if (!any_fresh(r.transaction_ids)) continue;
      if (!seen_read) seen = series_seen(), seen_read = true;
      const std::string key = series_key(r.match, r.account_id, r.amount);
      if (!seen.insert(key).second) continue;
      PlannedFields fields = planned_from(r);
      bool apply = ai::decide(r.confidence, settings) == ai::Action::apply;
      store::NewChange ch;
      ch.kind = ChangeKind::planned_new;
      ch.actor = Actor::ai;
      ch.confidence = r.confidence;
      ch.target = "planned";
      ch.import_id = import_of(r.transaction_ids);
      json data = {{"series", key}, {"after", planned_json(fields)}, {"transactions", r.transaction_ids}};
      if (apply) {
        auto added = store.add_planned(budget_id, fields);
        if (!added) apply = false;  // its category or account went meanwhile: let the user see it
        if (added) {
          auto item = plan::to_plan_item(Planned{*added, fields});
          std::vector<Matched> matched;
          if (item) matched = match_to_item(store, budget_id, *item, store_ids(r.transaction_ids), late_days);
          after_matching(matched, *added);
          ch.target_id = id_text(*added);
          data["planned_id"] = id_text(*added);
          ch.undo = json{{"planned_id", id_text(*added)}, {"matched", id_texts(matched_ids(matched))}}.dump();
        }
      }
      auto text = ai::planned_new_text(r, apply);
      data["summary"] = text.summary;
      if (!text.reason.empty()) data["reason"] = text.reason;
      ch.status = apply ? ChangeStatus::applied : ChangeStatus::proposed;
      ch.data = data.dump();
      store.record_change(budget_id, ch);
      ++(apply ? counts.planned_new : counts.planned_proposed);
    }
  }

  bool proposed_before(const std::string& planned_id, Pence amount) const {
    for (const auto& c : store.changes_for_target(budget_id, "planned", planned_id)) {
      if (c.kind != ChangeKind::planned_update) continue;
      json data = parse_object(c.data);
      if (data.value("withdrawn", false)) continue;
      if (data.value("after", json::object()).value("amount", json(nullptr)) == json(amount)) return true;
    }
    return false;
  }

  void prices(const std::vector<ai::Transaction>& txs, const std::vector<ai::KnownPlanned>& known,
              const std::vector<Planned>& plan, std::vector<plan::PlanItem>& items) {
    for (const auto& c : ai::find_price_changes(known, txs)) {
      if (!any_fresh(c.transaction_ids) || proposed_before(c.planned_id, c.new_amount)) continue;
      auto planned_id = id_of(c.planned_id);
      auto p = std::find_if(plan.begin(), plan.end(), [&](const Planned& x) { return planned_id == x.id; });
      if (p == plan.end()) continue;
      bool apply = ai::decide(c.confidence, settings) == ai::Action::apply;
      store::NewChange ch;
      ch.kind = ChangeKind::planned_update;
      ch.actor = Actor::ai;
      ch.confidence = c.confidence;
      ch.target = "planned";
      ch.target_id = c.planned_id;
      ch.import_id = import_of(c.transaction_ids);
      json data = {{"planned_id", c.planned_id},
                   {"before", {{"amount", c.old_amount}}},
                   {"after", {{"amount", c.new_amount}}},
                   {"transactions", c.transaction_ids}};
      if (apply) {
        PlannedFields fields = p->fields;
        fields.amount = c.new_amount;
        apply = static_cast<bool>(store.update_planned(budget_id, p->id, fields));
        if (apply) {
          std::vector<Matched> matched;
          auto item = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id == c.planned_id; });
          if (item != items.end()) {
            item->amount = c.new_amount;
            matched = match_to_item(store, budget_id, *item, store_ids(c.transaction_ids), late_days);
          }
          after_matching(matched, p->id);
          ch.undo = json{{"planned_id", c.planned_id},
                         {"before", c.old_amount},
                         {"after", c.new_amount},
                         {"matched", id_texts(matched_ids(matched))}}
                        .dump();
        }
      }
      auto text = ai::planned_update_text(p->fields.name, c, apply);
      data["summary"] = text.summary;
      if (!text.reason.empty()) data["reason"] = text.reason;
      ch.status = apply ? ChangeStatus::applied : ChangeStatus::proposed;
      ch.data = data.dump();
      store.record_change(budget_id, ch);
      ++(apply ? counts.planned_update : counts.planned_update_proposed);
    }
  }
};

ai::KnownPlanned known_of(const Planned& p) {
  return ai::KnownPlanned{id_text(p.id), p.fields.name, p.fields.match, p.fields.amount,
                          p.fields.account_id ? id_text(*p.fields.account_id) : std::string(),
                          p.fields.tolerance_pct};
}

}  // namespace

void plan_match(store::Store& store, store::Id budget_id,
                std::map<store::Id, store::Transaction*>& by_id, const std::set<store::Id>& fresh,
                PassCounts& counts) {
  auto found = store.ai_settings(budget_id);
  if (!found || fresh.empty()) return;
  auto items = plan::plan_items(store.planned(budget_id), store.planned_payments(budget_id));
  match_fresh(store, budget_id, items, by_id, fresh, found->late_days, names_of(store, budget_id),
              counts);
}

void plan_spot(store::Store& store, store::Id budget_id, std::vector<store::Transaction>& all,
               const std::set<store::Id>& fresh, PassCounts& counts) {
  auto found = store.ai_settings(budget_id);
  if (!found || fresh.empty()) return;
  const ai::AiSettings settings = to_ai(*found);
  const int late_days = found->late_days;
  std::map<store::Id, store::Transaction*> by_id;
  for (auto& t : all) by_id[t.id] = &t;

  const auto plan = store.planned(budget_id);
  auto items = plan::plan_items(plan, store.planned_payments(budget_id));

  // Regular payments and price changes are read from the budget's recent history, as of its
  // newest payment: an older statement imported today still shows which series were going then.
  std::optional<Date> newest;
  for (const auto& t : all)
    if (auto d = parse_date(t.date); d && (!newest || *d > *newest)) newest = *d;
  if (!newest) return;
  const Date today = std::min(*newest, today_local());
  const Date from = add_days(today, -history_days);
  std::vector<ai::Transaction> txs;
  for (const auto& t : all) {
    auto d = parse_date(t.date);
    if (d && *d >= from) txs.push_back(to_ai(t));
  }
  std::vector<ai::KnownPlanned> known;
  for (const auto& p : plan) known.push_back(known_of(p));

  Spotting spot{store, budget_id, settings, late_days, by_id, fresh, counts};
  spot.prices(txs, known, plan, items);
  spot.regular(txs, known, today);
}

// ---- answers ----

http::Refused undo_match(store::Store& store, store::Id budget_id, const store::Change& c, store::Id user_id) {
  json undo = parse_object(c.undo.value_or("{}"));
  auto t = load_transaction(store, budget_id, undo.value("transaction", json(nullptr)),
                            "The payment this change was about has been removed, so it can't be undone.");
  if (!t) return t.refusal();
  auto planned_id = optional_id(undo.value("planned_id", json(nullptr)));
  if (!planned_id || t->planned_id != planned_id || t->planned_date != text_or_null(undo.value("planned_date", json(nullptr))))
    return conflict("This payment isn't matched to that planned item any more, so there is nothing to undo.");
  if (auto no = move_status(store, budget_id, c, ChangeStatus::undone, user_id)) return no;
  store.unmatch_from_plan(budget_id, t->id);
  return std::nullopt;
}

http::Refused approve_planned_new(store::Store& store, store::Id budget_id, const store::Change& c,
                                  store::Id user_id) {
  json data = parse_object(c.data);
  auto fields = planned_from_json(data.value("after", json(nullptr)));
  if (!fields) return conflict("This proposal can't be read any more, so it can't be approved.");
  if (auto no = move_status(store, budget_id, c, ChangeStatus::approved, user_id)) return no;
  auto added = store.add_planned(budget_id, *fields);
  if (!added)
    return conflict("The category or account of this regular payment has been removed, so it can't be "
                    "added to the plan.");
  std::vector<Matched> matched;
  if (auto item = plan::to_plan_item(Planned{*added, *fields}))
    matched = match_to_item(store, budget_id, *item, ids_of(data.value("transactions", json::array())),
                            late_days_of(store, budget_id));
  data["planned_id"] = id_text(*added);
  store.update_change(budget_id, c.id, data.dump(),
                      json{{"planned_id", id_text(*added)}, {"matched", id_texts(matched_ids(matched))}}.dump());
  return std::nullopt;
}

namespace {

// Takes an added planned item out of the plan again: every payment matched to it loses the
// match (and the category the match gave it), then the item goes.
void take_out(store::Store& store, store::Id budget_id, store::Id planned_id) {
  std::vector<store::Id> paid;
  for (const auto& p : store.planned_payments(budget_id))
    if (p.planned_id == planned_id) paid.push_back(p.transaction_id);
  unmatch(store, budget_id, planned_id, paid);
  store.delete_planned(budget_id, planned_id);
}

}  // namespace

http::Refused undo_planned_new(store::Store& store, store::Id budget_id, const store::Change& c,
                               store::Id user_id) {
  json undo = parse_object(c.undo.value_or("{}"));
  auto item = find_planned(store, budget_id, optional_id(undo.value("planned_id", json(nullptr))));
  if (!item) return conflict(item_gone);
  if (auto no = move_status(store, budget_id, c, ChangeStatus::undone, user_id)) return no;
  take_out(store, budget_id, item->id);
  return std::nullopt;
}

http::Refused approve_planned_update(store::Store& store, store::Id budget_id, const store::Change& c,
                                     store::Id user_id) {
  json data = parse_object(c.data);
  auto item = find_planned(store, budget_id, optional_id(data.value("planned_id", json(nullptr))));
  if (!item) return conflict("The planned item this change was about has been deleted, so it can't be approved.");
  auto before = data.value("before", json::object()).value("amount", json(nullptr));
  auto after = data.value("after", json::object()).value("amount", json(nullptr));
  if (!after.is_number_integer()) return conflict("This proposal can't be read any more, so it can't be approved.");
  if (before != json(item->fields.amount))
    return conflict("This planned item's amount has been changed since, so this proposal no longer fits.");
  if (auto no = move_status(store, budget_id, c, ChangeStatus::approved, user_id)) return no;
  PlannedFields fields = item->fields;
  fields.amount = after.get<Pence>();
  store.update_planned(budget_id, item->id, fields);
  std::vector<Matched> matched;
  for (auto& i : plan::load_plan(store, budget_id))
    if (i.id == id_text(item->id))
      matched = match_to_item(store, budget_id, i, ids_of(data.value("transactions", json::array())),
                              late_days_of(store, budget_id));
  store.update_change(budget_id, c.id, data.dump(),
                      json{{"planned_id", id_text(item->id)},
                           {"before", item->fields.amount},
                           {"after", fields.amount},
                           {"matched", id_texts(matched_ids(matched))}}
                          .dump());
  return std::nullopt;
}

namespace {

// Puts a planned item's amount back as it was before the change; refused (with nothing
// changed) when the item has gone or its amount is no longer the one the change set.
http::Refused put_back_amount(store::Store& store, store::Id budget_id, const json& undo) {
  auto item = find_planned(store, budget_id, optional_id(undo.value("planned_id", json(nullptr))));
  if (!item) return conflict(item_gone);
  auto before = undo.value("before", json(nullptr));
  if (!before.is_number_integer() || undo.value("after", json(nullptr)) != json(item->fields.amount))
    return conflict(item->fields.name + "'s amount has been changed since, so this can't be undone.");
  unmatch(store, budget_id, item->id, ids_of(undo.value("matched", json::array())));
  PlannedFields fields = item->fields;
  fields.amount = before.get<Pence>();
  store.update_planned(budget_id, item->id, fields);
  return std::nullopt;
}

}  // namespace

http::Refused undo_planned_update(store::Store& store, store::Id budget_id, const store::Change& c,
                                  store::Id user_id) {
  json undo = parse_object(c.undo.value_or("{}"));
  if (auto no = put_back_amount(store, budget_id, undo)) return no;
  return move_status(store, budget_id, c, ChangeStatus::undone, user_id);
}

// An undone import takes back what the AI did to the plan from its payments alone:
//   - proposals spotted only in them leave Review (turned down, marked withdrawn so the series
//     may be proposed again from a better statement);
//   - a regular payment the AI added by itself goes, unless someone has edited the item or a
//     payment from elsewhere has been matched to it since;
//   - a price the AI changed by itself goes back, unless the amount has been edited since.
// Whatever a person approved, or has touched since, stays: that is theirs now.
void forget_import(store::Store& store, store::Id budget_id, store::Id import_id) {
  for (const ChangeKind kind : {ChangeKind::planned_new, ChangeKind::planned_update}) {
    for (const auto& c : store.changes(budget_id, every_change, kind)) {
      if (c.import_id != import_id || (c.status != ChangeStatus::proposed && c.status != ChangeStatus::applied)) continue;
      json data = parse_object(c.data);
      auto evidence = ids_of(data.value("transactions", json::array()));
      auto rows = store.ai_transactions(budget_id, evidence);
      if (std::any_of(rows.begin(), rows.end(), [&](const auto& t) { return t.import_id != import_id; }))
        continue;
      json undo = parse_object(c.undo.value_or("{}"));
      if (c.status == ChangeStatus::applied && c.kind == ChangeKind::planned_new) {
        auto item = find_planned(store, budget_id, optional_id(undo.value("planned_id", json(nullptr))));
        if (item) {
          if (planned_json(item->fields) != data.value("after", json())) continue;
          auto paid = store.planned_payments(budget_id);
          if (std::any_of(paid.begin(), paid.end(), [&](const auto& p) {
                return p.planned_id == item->id &&
                       std::find(evidence.begin(), evidence.end(), p.transaction_id) == evidence.end();
              }))
            continue;
          take_out(store, budget_id, item->id);
        }
      }
      if (c.status == ChangeStatus::applied && c.kind == ChangeKind::planned_update) {
        if (put_back_amount(store, budget_id, undo)) continue;  // edited since: it stays
      }
      data["withdrawn"] = true;
      data["reason"] = withdrawn_reason;
      store.set_change_status(budget_id, c.id, c.status,
                              c.status == ChangeStatus::proposed ? ChangeStatus::rejected
                                                                 : ChangeStatus::undone,
                              std::nullopt);
      store.update_change(budget_id, c.id, data.dump(), c.undo);
    }
  }
}

void withdraw_import_replans(http::Services& services, const events::ImportUndone& event) {
  forget_import(services.store, event.budget_id, event.import_id);
}

}  // namespace ostrel::ai
