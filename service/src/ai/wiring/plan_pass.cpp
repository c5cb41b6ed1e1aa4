/*
 * Pairs planned items with the payments that pay them, both while an import is processed and when
 * a user answers or undoes a change. plan_match works on newly arrived payments, first with the
 * plan's own words and then with payee words; plan_spot reads recent history for price changes and
 * regular payments and turns them into plan changes. Where ai::decide says apply, the store is
 * written first and an applied change is recorded with undo data; otherwise a proposed change
 * keeps what approval will need. The approve and undo functions read that JSON back and test it
 * against the plan as it stands now before they write.
 */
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
// Passed as the count to store.changes, so that looking up series already raised, or the changes
// of one import, is not cut short by a limit.
constexpr int every_change = std::numeric_limits<int>::max();

// The default reason of a match; match_change replaces it when the match also set a category or
// when the AI made the match.
constexpr const char* fits_the_plan = "Its words, amount and date fit the plan.";
constexpr const char* item_gone = "The planned item this change was about has been deleted, so "
                                  "there is nothing to undo.";
constexpr const char* withdrawn_reason = "Its statement was undone, so this was taken back.";

// A missing, null or wrongly typed value reads as nothing instead of throwing, so callers can
// compare or store it directly.
std::optional<std::string> text_or_null(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

// ---- planned items as the changes' data carries them ----

json planned_json(const PlannedFields& f) {
  // forget_import compares this whole object with the stored "after" to tell whether an item was
  // edited. Adding a key or changing how a value is written makes items stored earlier look
  // edited, so an undone import would leave them in the plan. created_by is left out.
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

// The reverse of planned_json, used when a proposal is approved. Name, amount, freq and start must
// be there with the right types, or the result is empty; the other fields fall back to defaults
// such as a tolerance of 10 and no shift.
std::optional<PlannedFields> planned_from_json(const json& j) {
  // Both tests must pass before the lookup below: value() throws on anything but an object, and
  // operator[] on a const json needs the key to exist.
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
    // Only an integer sets the day; null, the form planned_json writes for no day, leaves it
    // empty.
    auto day = s.value("day", json(nullptr));
    if (day.is_number_integer()) f.day = day.get<int>();
    f.last_working = s.value("last_working", false);
    f.shift = s.value("shift", std::string("none"));
  } catch (const json::exception&) {
    return std::nullopt;
  }
  // The JSON does not carry created_by, so it is set again here, as planned_from does.
  f.created_by = "ai";
  return f;
}

// Turns a spotted series into the fields of a new item. The end date and the active flag are not
// set here, so they keep the defaults of PlannedFields.
PlannedFields planned_from(const ai::RegularPayment& r) {
  PlannedFields f;
  f.name = r.name;
  f.amount = r.amount;
  f.freq = r.schedule.freq;
  f.start = format_date(r.schedule.start);
  f.day = r.schedule.day;
  f.last_working = r.schedule.last_working;
  f.shift = r.schedule.shift;
  // A spotted series marks "no category" and "no account" with empty text, while the store wants
  // an empty optional.
  f.category_id = r.category_id.empty() ? std::nullopt : id_of(r.category_id);
  f.account_id = r.account_id.empty() ? std::nullopt : id_of(r.account_id);
  f.match = r.match;
  f.tolerance_pct = r.tolerance_pct;
  f.created_by = "ai";
  return f;
}

// Searches only the budget's own items, so an id that belongs to another budget is not found, just
// like a deleted one.
std::optional<Planned> find_planned(store::PlanStore& store, store::Id budget_id, std::optional<store::Id> id) {
  if (!id) return std::nullopt;
  for (auto& p : store.planned(budget_id))
    if (p.id == *id) return p;
  return std::nullopt;
}

// A regular payment is known by its words, account and direction, so a series the user turned
// down is not proposed again when its amount moves.
std::string series_key(const std::string& words, const std::string& account_id, Pence amount) {
  // Words "smith" on account "7" at -95000 give "smith|7|out", and -98000 gives the same key. Zero
  // counts as "in". The key is saved in each change's data and compared as text later, so a new
  // format would no longer match the series already raised.
  return words + "|" + account_id + "|" + (amount < 0 ? "out" : "in");
}

// Reads back the lists id_texts writes. Anything but an array gives an empty list, and entries
// that hold no id are skipped.
std::vector<store::Id> ids_of(const json& list) {
  std::vector<store::Id> out;
  if (!list.is_array()) return out;
  for (const auto& v : list)
    if (auto id = optional_id(v)) out.push_back(*id);
  return out;
}

json id_texts(const std::vector<store::Id>& ids) {
  // Starts as an array so that an empty list is written as [] and not as null.
  json out = json::array();
  for (auto id : ids) out.push_back(id_text(id));
  return out;
}

// A budget with no saved settings uses the default of BudgetSettings, so approvals still have a
// window to match in.
int late_days_of(store::AiStore& store, store::Id budget_id) {
  auto s = store.ai_settings(budget_id);
  return s ? s->late_days : store::BudgetSettings{}.late_days;
}

// ---- matching ----

struct Matched {
  store::Id transaction_id = 0;
  // The planned due date this payment pays, as date text, which can differ from the day the
  // payment was made.
  std::string due;
  // What the store reported about the match: whether it also set the payment's category, and to
  // which one. follow and match_change both read it.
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
  // The ids come from evidence gathered earlier, so the rows are read again and those that already
  // pay an item or belong to a transfer are left out.
  for (const auto& t : store.ai_transactions(budget_id, ids))
    if (!t.planned_id && !t.transfer_id) payments.push_back(payment_of(t));
  // The item is moved into the list, so from here on it must be read through items.front().
  std::vector<plan::PlanItem> items{std::move(item)};
  auto found = plan::match_payments(items, payments, late_days);
  const auto planned_id = id_of(items.front().id);
  for (std::size_t i = 0; i < payments.size(); ++i) {
    // found runs parallel to payments; an empty entry is a payment that fits no due date of the
    // item.
    if (!found[i] || !planned_id) continue;
    auto tx = *id_of(payments[i].id);
    const std::string due = format_date(found[i]->due);
    // The store can turn the match down; such a payment is left out of the result, so callers
    // record no change for it.
    auto how = store.match_to_plan(budget_id, tx, *planned_id, due);
    if (how) out.push_back(Matched{tx, due, *how});
  }
  return out;
}

// The item as the AI matches on its payee words alone, with more words when given.
plan::PlanItem by_payee_words(plan::PlanItem item, const std::string& more = {}) {
  // An item without match words goes by its name; otherwise the words and the name both supply
  // payee words. Extra words are joined with ", ", the separator words_in splits on. The item is a
  // copy, so the caller's own words stay as they were.
  item.match = ai::payee_word_alternatives(item.match.empty() ? item.name : item.match + " " + item.name);
  if (!more.empty()) item.match += (item.match.empty() ? "" : ", ") + more;
  return item;
}

// Every payment of the budget's history, and any later, that fits the item (as the plan's
// matching reads it, then on its payee words) and pays nothing yet: approving an item, or its
// new price, makes all of them its own, not only the ones shown as evidence.
std::vector<Matched> match_history(store::Store& store, store::Id budget_id, store::Id planned_id, int late_days) {
  std::vector<Matched> out;
  // The plan is loaded afresh, so callers must save a new item, amount or words before calling
  // this, or the old values decide what fits.
  for (auto& item : plan::load_plan(store, budget_id)) {
    if (item.id != id_text(planned_id)) continue;
    // A payment may come before its due date, so the search starts earlier than the schedule does.
    // With a start of 10 March and before_days of 3 it begins on 7 March.
    const std::string from = format_date(add_days(item.schedule.start, -plan::match_window(late_days).before_days));
    std::vector<plan::Payment> payments;
    // The far end date leaves the range open, so payments later than the evidence are included
    // too.
    for (const auto& p : store.unmatched_payments(budget_id, from, "9999-12-31")) payments.push_back(plan::to_payment(p));
    std::vector<plan::PlanItem> items{item};
    // The plan's own reading goes first and has first claim on the due dates; payee words are
    // tried only on what it leaves over.
    auto strict = plan::match_payments(items, payments, late_days);
    // Copied from the list the first pass worked on and not from the loaded item, so that due
    // dates marked paid there are carried along.
    std::vector<plan::PlanItem> loose{by_payee_words(items.front())};
    std::vector<plan::Payment> rest;
    for (std::size_t i = 0; i < payments.size(); ++i)
      if (!strict[i]) rest.push_back(payments[i]);
    auto by_words = plan::match_payments(loose, rest, late_days);
    // Writes one match to the store and keeps it only if the store accepted it, so the list
    // returned is exactly what an undo has to take back.
    auto record = [&](const plan::Payment& p, const plan::PlanMatch& m) {
      auto tx = *id_of(p.id);
      const std::string due = format_date(m.due);
      if (auto how = store.match_to_plan(budget_id, tx, planned_id, due)) out.push_back(Matched{tx, due, *how});
    };
    for (std::size_t i = 0; i < payments.size(); ++i)
      if (strict[i]) record(payments[i], *strict[i]);
    // by_words is indexed by position in rest, not in payments, so the two results need separate
    // loops.
    for (std::size_t i = 0; i < rest.size(); ++i)
      if (by_words[i]) record(rest[i], *by_words[i]);
  }
  return out;
}

// The ids saved as "matched" in a plan change's undo data.
std::vector<store::Id> matched_ids(const std::vector<Matched>& matched) {
  std::vector<store::Id> out;
  for (const auto& m : matched) out.push_back(m.transaction_id);
  return out;
}

// The pass's own copy of a payment follows what the store now holds.
void follow(std::map<store::Id, store::Transaction*>& by_id, const Matched& m, store::Id planned_id) {
  // match_history can reach payments outside the pass's window; those have no copy here and need
  // no update.
  auto it = by_id.find(m.transaction_id);
  if (it == by_id.end()) return;
  store::Transaction& t = *it->second;
  t.planned_id = planned_id;
  t.planned_date = m.due;
  // Without a category from the match, the payment's own category, source and confidence stay.
  // With one, the old confidence is cleared, because it belonged to the category just replaced.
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
  // The rows are read as they are now, so a payment that has since been unmatched or moved to
  // another item is left alone.
  for (const auto& t : store.ai_transactions(budget_id, ids))
    if (t.planned_id == planned_id) store.unmatch_from_plan(budget_id, t.id);
}

// The item's words that the payment's text holds, quoted: "“smith”".
std::string words_in(const std::string& alternatives, const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i <= alternatives.size()) {
    // For "smith, landlord" the first turn finds the comma at 5 and takes "smith"; i becomes 7, no
    // separator follows, so j becomes 15 and "landlord" is taken; i is then 17, past the size, and
    // the loop ends.
    std::size_t j = alternatives.find(", ", i);
    if (j == std::string::npos) j = alternatives.size();
    const std::string w = alternatives.substr(i, j - i);
    if (!w.empty() && plan::words_match(w, text)) out += (out.empty() ? "" : " and ") + ("\u201c" + w + "\u201d");
    i = j + 2;
  }
  // With no word found, the caller's sentence still reads properly: "Its words share words with
  // the planned item".
  return out.empty() ? std::string("words") : out;
}

// A match the AI made rather than the plan's words: how sure it was and why, said in place of
// the plan's reason.
struct AiMatch {
  double confidence = 0;
  std::string reason;
};

// Builds the record of a match that is already in the store, which is why its status is fixed as
// applied. Callers must have a successful result from match_to_plan first; this function writes
// nothing itself.
store::NewChange match_change(const store::Transaction& t, const plan::PlanItem& item,
                              const Matched& m, const Names& names,
                              const std::optional<AiMatch>& by_ai = std::nullopt) {
  store::NewChange ch;
  ch.kind = ChangeKind::match;
  ch.status = ChangeStatus::applied;
  // Without by_ai the match counts as the plan's own and carries no confidence.
  ch.actor = by_ai ? Actor::ai : Actor::plan;
  if (by_ai) ch.confidence = by_ai->confidence;
  ch.target = "transaction";
  ch.target_id = id_text(t.id);
  // If the due date can't be read back, its raw text is shown in the summary instead.
  auto due = parse_date(m.due);
  json data = {{"summary", "Matched to " + item.name + ", due " +
                               (due ? plan::short_date_text(*due) : m.due) + "."},
               {"reason", fits_the_plan},
               {"planned_id", item.id},
               {"planned_date", m.due}};
  // "after" is present only when the match changed the category, so its absence says that the
  // category was left alone.
  if (m.how.category_set) {
    data["after"] = {{"category_id", id_or_null(m.how.category_id)}};
    data["reason"] = std::string("Its words, amount and date fit the plan, so it went in ") +
                     names.category(m.how.category_id) + " with the planned item.";
  }
  // Must come after the category branch, so that the AI's reason replaces either of the plan's two
  // reasons.
  if (by_ai) data["reason"] = by_ai->reason;
  ch.data = data.dump();
  // undo_match needs all three values: it refuses unless the payment still pays this item on this
  // very date.
  ch.undo = json{{"transaction", id_text(t.id)}, {"planned_id", item.id}, {"planned_date", m.due}}.dump();
  ch.import_id = t.import_id;
  return ch;
}

// The AI's second look at new payments the plan's words missed: an item's own payee words
// ("smith" of "J Smith Landlord" in "SO J SMITH RENT") with its amount and an unpaid due date.
// Sure ones are matched; the rest wait in Review as payments of planned items.
void match_by_words(store::Store& store, store::Id budget_id, std::vector<plan::PlanItem>& items,
                    std::map<store::Id, store::Transaction*>& by_id, const std::vector<plan::Payment>& payments,
                    const std::vector<std::optional<plan::PlanMatch>>& found, int late_days,
                    const ai::AiSettings& settings, const Names& names, PassCounts& counts) {
  std::vector<plan::Payment> rest;
  // found is parallel to payments, so an empty entry marks a payment the plan's words missed. One
  // with an entry gets no second look here, even if the store refused its match.
  for (std::size_t i = 0; i < payments.size(); ++i)
    if (!found[i]) rest.push_back(payments[i]);
  if (rest.empty()) return;
  std::vector<plan::PlanItem> loose;
  // loose keeps the order and length of items, so an index from the matching is good for both
  // lists.
  for (const auto& item : items) loose.push_back(by_payee_words(item));
  auto by_words = plan::match_payments(loose, rest, late_days);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (!by_words[i]) continue;
    plan::PlanItem& item = items[by_words[i]->item];
    auto tx = id_of(rest[i].id);
    auto planned_id = id_of(item.id);
    if (!tx || !planned_id) continue;
    // The matching ran on the loose copies, so the paid date is noted on the caller's item as
    // well. This happens before the decision, so a due date that is only proposed counts as taken
    // in items too.
    item.paid.push_back(plan::PaidDate{by_words[i]->due, rest[i].id, rest[i].date, rest[i].amount});
    // Confidence comes from how far the amount is from the planned one, given the item's
    // tolerance, and from the days between the due date and the payment.
    const double confidence = ai::word_match_confidence(item.amount, rest[i].amount, item.tolerance_pct,
                                                        days_between(by_words[i]->due, rest[i].date));
    const bool apply = ai::decide(confidence, settings) == ai::Action::apply;
    const std::string due = format_date(by_words[i]->due);
    // at() throws for an unknown id; the payments here were chosen from the fresh ids, which
    // match_fresh has already looked up in the same map.
    const store::Transaction& t = *by_id.at(*tx);
    // This record serves only the proposal; an applied match gets its own from match_change.
    store::NewChange ch;
    ch.kind = ChangeKind::match;
    ch.actor = Actor::ai;
    ch.confidence = confidence;
    ch.target = "transaction";
    ch.target_id = id_text(t.id);
    ch.import_id = t.import_id;
    // Taken from the loose copy, because its payee words are what matched; the item's own words
    // missed this payment.
    const std::string words = loose[by_words[i]->item].match;
    json data = {{"planned_id", item.id}, {"planned_date", due},
                 {"reason", "Its words share " + words_in(words, rest[i].payee + " " + rest[i].description) +
                                " with the planned item, and its amount and date fit it."}};
    if (apply) {
      auto how = store.match_to_plan(budget_id, *tx, *planned_id, due);
      // When the store refuses the match, neither a change nor a proposal is recorded.
      if (!how) continue;
      Matched m{*tx, due, *how};
      follow(by_id, m, *planned_id);
      store.record_change(budget_id, match_change(*by_id.at(*tx), item, m, names,
                                                  AiMatch{confidence, data["reason"].get<std::string>()}));
      ++counts.matched;
      continue;
    }
    auto when = parse_date(due);
    // Phrased as a question because nothing has been matched yet. approve_match later reads
    // planned_id and planned_date from this data, and the undo data is written only on approval.
    data["summary"] = "Is this " + item.name + "'s payment, due " + (when ? plan::short_date_text(*when) : due) + "?";
    ch.status = ChangeStatus::proposed;
    ch.data = data.dump();
    store.record_change(budget_id, ch);
    ++counts.matched_proposed;
  }
}

// New payments that pay a planned item's due date.
void match_fresh(store::Store& store, store::Id budget_id, std::vector<plan::PlanItem>& items,
                 std::map<store::Id, store::Transaction*>& by_id, const std::set<store::Id>& fresh,
                 int late_days, const ai::AiSettings& settings, const Names& names, PassCounts& counts) {
  if (items.empty()) return;
  std::optional<std::string> first, last;
  for (store::Id id : fresh) {
    // Each fresh id must be in by_id, or at() throws. The dates are compared as text, which gives
    // calendar order for year-month-day dates.
    const std::string& d = by_id.at(id)->date;
    if (!first || d < *first) first = d;
    if (!last || d > *last) last = d;
  }
  if (!first) return;
  std::vector<plan::Payment> payments;
  // The store is asked for one range of dates, which may also hold older unmatched payments, so
  // only the fresh ones are kept.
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
    // A refusal by the store skips both the copy's update and the change, so no change claims a
    // match that was not made.
    if (!how) continue;
    Matched m{*tx, due, *how};
    // The pass's copy is updated before the change is recorded, so later steps of the pass see the
    // payment as matched and with its new category.
    follow(by_id, m, *planned_id);
    store.record_change(budget_id, match_change(*by_id.at(*tx), item, m, names));
    ++counts.matched;
  }
  // Runs after the plan's own matches are stored, so payee words compete only for what is left.
  match_by_words(store, budget_id, items, by_id, payments, found, late_days, settings, names, counts);
}

// ---- regular payments and price changes ----

struct Spotting {
  // Holds what the steps of one plan_spot run share. Several members are references to that run's
  // arguments and locals, so it must not outlive the call.
  store::Store& store;
  store::Id budget_id;
  ai::AiSettings settings;
  int late_days;
  // The pointers lead into plan_spot's vector of transactions, which must not grow or be reordered
  // while this is in use.
  std::map<store::Id, store::Transaction*>& by_id;
  const std::set<store::Id>& fresh;
  PassCounts& counts;
  Names names;

  // The import that brought the newest of these payments in, if any did.
  std::optional<store::Id> import_of(const std::vector<std::string>& ids) const {
    std::optional<store::Id> out;
    std::string newest;
    for (const auto& text : ids) {
      auto id = id_of(text);
      auto it = id ? by_id.find(*id) : by_id.end();
      // Only fresh payments count, because the change belongs to the import that triggered it.
      // newest starts empty, so the first fresh payment passes; on equal dates the later one in
      // the list wins. With fresh payments of 1 March and 1 April, April's import is returned.
      if (it == by_id.end() || !fresh.count(*id) || it->second->date < newest) continue;
      newest = it->second->date;
      out = it->second->import_id;
    }
    return out;
  }

  // The AI's change to the plan, from the payments that show it: a new item (no `planned_id`),
  // or an item's words or amount.
  store::NewChange plan_change(ChangeKind kind, double confidence, const std::vector<std::string>& transaction_ids,
                               std::optional<std::string> planned_id = std::nullopt) const {
    // Fills in only what the plan changes have in common; status, data and undo are left to the
    // caller, which knows them once the store has answered.
    store::NewChange ch;
    ch.kind = kind;
    ch.actor = Actor::ai;
    ch.confidence = confidence;
    ch.target = "planned";
    ch.target_id = std::move(planned_id);
    ch.import_id = import_of(transaction_ids);
    return ch;
  }

  // Series with no new payment in them are passed over, so an import raises only what its own
  // payments show.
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

  // Collects the keys of series raised before. The status is not looked at, so one that was turned
  // down is included; one marked withdrawn is not, which lets it be proposed again.
  std::set<std::string> series_seen() const {
    std::set<std::string> out;
    for (const auto& c : store.changes(budget_id, every_change, ChangeKind::planned_new)) {
      json data = parse_object(c.data);
      // Indexing a missing key on a non-const json yields null, so a change without a series fails
      // the string test and is skipped.
      if (data.value("withdrawn", false) || !data["series"].is_string()) continue;
      out.insert(data["series"].get<std::string>());
    }
    return out;
  }

  void regular(const std::vector<ai::Transaction>& txs, const std::vector<ai::KnownPlanned>& known, Date today,
               const ai::RegularHints& hints, const std::vector<Planned>& plan, std::vector<plan::PlanItem>& items) {
    auto found = ai::find_regular_payments(txs, known, today, plan::is_working_day, hints);
    // Earlier changes are read at most once, and only when a series turns up that the plan does
    // not hold.
    std::set<std::string> seen;
    bool seen_read = false;
    std::vector<ai::PriceChange> moved;
    for (const auto& r : found) {
      if (!any_fresh(r.transaction_ids)) continue;
      if (!r.planned_id.empty()) {
        // The plan holds it already: never a new item.
        if (r.price_changed) {
          // Price changes are collected and handled together after the loop, where prices keeps to
          // one change for each item.
          moved.push_back(price_change_of(r, known));
        } else {
          attach(r, plan, items);
        }
        continue;
      }
      if (!seen_read) seen = series_seen(), seen_read = true;
      const std::string key = series_key(r.match, r.account_id, r.amount);
      // insert tests and records at once, so a key that was raised earlier, or that appears twice
      // in this run, makes no second change.
      if (!seen.insert(key).second) continue;
      PlannedFields fields = planned_from(r);
      bool apply = ai::decide(r.confidence, settings) == ai::Action::apply;
      auto ch = plan_change(ChangeKind::planned_new, r.confidence, r.transaction_ids);
      // "after" holds the complete item: approve_planned_new rebuilds the item from it, and
      // forget_import compares against it. It is written for applied and proposed changes alike.
      json data = {{"series", key}, {"after", planned_json(fields)}, {"transactions", r.transaction_ids}};
      if (apply) {
        auto added = store.add_planned(budget_id, fields);
        if (!added) apply = false;  // its category or account went meanwhile: let the user see it
        if (added) {
          // Possible only once the item is stored, because match_history looks it up in the plan.
          // It may match more payments than the evidence listed in "transactions".
          auto matched = match_history(store, budget_id, *added, late_days);
          after_matching(matched, *added);
          ch.target_id = id_text(*added);
          data["planned_id"] = id_text(*added);
          ch.undo = json{{"planned_id", id_text(*added)}, {"matched", id_texts(matched_ids(matched))}}.dump();
        }
      }
      // The text is built after the attempt to add the item, since a failed attempt turns apply
      // off and the wording must then be a proposal's.
      auto text = ai::planned_new_text(r, apply);
      data["summary"] = text.summary;
      if (!text.reason.empty()) data["reason"] = text.reason;
      ch.status = apply ? ChangeStatus::applied : ChangeStatus::proposed;
      ch.data = data.dump();
      store.record_change(budget_id, ch);
      // The conditional yields the counter itself, so the increment lands on whichever one was
      // chosen.
      ++(apply ? counts.planned_new : counts.planned_proposed);
    }
    prices(moved, plan, items);
  }

  // A series found at a new amount of an item the plan holds.
  static ai::PriceChange price_change_of(const ai::RegularPayment& r, const std::vector<ai::KnownPlanned>& known) {
    ai::PriceChange c;
    c.planned_id = r.planned_id;
    // The old amount and tolerance come from the list of known items, since the series carries
    // only the new amount. new_tolerance stays unset, so prices leaves the item's tolerance as it
    // is.
    for (const auto& k : known)
      if (k.id == r.planned_id) c.old_amount = k.amount, c.old_tolerance = k.tolerance_pct;
    c.new_amount = r.amount;
    c.transaction_ids = r.transaction_ids;
    // Caps the confidence: 0.97 becomes 0.85, while 0.6 stays 0.6. ai::decide then judges the
    // capped figure.
    c.confidence = std::min(r.confidence, 0.85);
    return c;
  }

  // A series the plan holds that its words missed: its payments are matched to the item on the
  // item's payee words; an item that knew them only by category and day learns their words,
  // through a change that says so (made or proposed, like the AI's other changes to the plan).
  void attach(const ai::RegularPayment& r, const std::vector<Planned>& plan, std::vector<plan::PlanItem>& items) {
    auto planned_id = id_of(r.planned_id);
    auto p = std::find_if(plan.begin(), plan.end(), [&](const Planned& x) { return planned_id == x.id; });
    auto item = std::find_if(items.begin(), items.end(), [&](const plan::PlanItem& i) { return i.id == r.planned_id; });
    // Both are needed: the plan's row gives the saved fields to write back, and the entry in items
    // gives the schedule and paid dates to match on.
    if (p == plan.end() || item == items.end()) return;
    // With no words to learn, the item itself does not change: the payments are matched directly,
    // each with its own match change, without asking ai::decide.
    if (!r.new_words) {
      auto matched = match_series(*item, r, by_payee_words(*item));
      for (const auto& m : matched) {
        follow(by_id, m, p->id);
        const std::string why = "It is one of a series that comes on " + item->name + "'s days at its amount, and names it.";
        store.record_change(budget_id, match_change(*by_id.at(m.transaction_id), *item, m, names,
                                                    AiMatch{r.confidence, why}));
        ++counts.matched;
      }
      return;
    }
    const std::string before = p->fields.match;
    // An item without match words has gone by its name, so the name is kept in front of the new
    // words. "Rent" with no words and a series "smith" gives "Rent, smith"; an item that has
    // "landlord" already gets "landlord, smith".
    const std::string after = (before.empty() ? p->fields.name : before) + ", " + r.match;
    // The same words already raised for this item are not raised again, whether that change was
    // applied, proposed or turned down.
    if (proposed_before(r.planned_id, json{{"match", after}})) return;
    bool apply = ai::decide(r.confidence, settings) == ai::Action::apply;
    auto ch = plan_change(ChangeKind::planned_update, r.confidence, r.transaction_ids, r.planned_id);
    json data = {{"planned_id", r.planned_id},
                 {"before", {{"match", before}}},
                 {"after", {{"match", after}}},
                 {"transactions", r.transaction_ids}};
    // A proposal speaks of the payments shown as evidence; once applied, the figure is replaced by
    // the number actually matched.
    std::size_t count = r.transaction_ids.size();
    if (apply) {
      PlannedFields fields = p->fields;
      fields.match = after;
      // If the store refuses the update, the change becomes a proposal and no payment is matched.
      apply = static_cast<bool>(store.update_planned(budget_id, p->id, fields));
      if (apply) {
        // Keeps the run's list in step with the store. The stored words must be in place before
        // match_history below, which reads them from there.
        item->match = after;
        auto matched = match_history(store, budget_id, p->id, late_days);
        after_matching(matched, p->id);
        count = matched.size();
        ch.undo = json{{"planned_id", r.planned_id}, {"before", {{"match", before}}}, {"after", {{"match", after}}},
                       {"matched", id_texts(matched_ids(matched))}}
                      .dump();
      }
    }
    auto text = ai::planned_words_text(p->fields.name, r.match, count, apply);
    data["summary"] = text.summary;
    data["reason"] = text.reason;
    ch.status = apply ? ChangeStatus::applied : ChangeStatus::proposed;
    ch.data = data.dump();
    store.record_change(budget_id, ch);
    ++(apply ? counts.planned_update : counts.planned_update_proposed);
  }

  // Pays the item's due dates with the series' payments that pay nothing yet.
  std::vector<Matched> match_series(const plan::PlanItem& item, const ai::RegularPayment& r, plan::PlanItem as) {
    // Whichever copy is passed to match with, the paid dates come from the plan's item, so a due
    // date already paid is not given to a second payment.
    as.paid = item.paid;
    auto matched = match_to_item(store, budget_id, as, store_ids(r.transaction_ids), late_days);
    return matched;
  }

  // A change of this item to `after` (its amount, tolerance or words) was made or asked already.
  bool proposed_before(const std::string& planned_id, const json& after) const {
    for (const auto& c : store.changes_for_target(budget_id, "planned", planned_id)) {
      if (c.kind != ChangeKind::planned_update) continue;
      json data = parse_object(c.data);
      if (data.value("withdrawn", false)) continue;
      json was = data.value("after", json::object());
      bool same = true;
      // Only the keys of `after` are compared. A stored {"amount": -1200, "tolerance_pct": 15}
      // counts as the same when asked about {"amount": -1200}, but not when the amount is -1300.
      for (const auto& [k, v] : after.items()) same = same && was.value(k, json(nullptr)) == v;
      if (same) return true;
    }
    return false;
  }

  void prices(const std::vector<ai::PriceChange>& changes, const std::vector<Planned>& plan,
              std::vector<plan::PlanItem>& items) {
    // Holds the items dealt with in this call, so an item gets at most one price change from the
    // list, the first with a fresh payment.
    std::set<std::string> done;
    for (const auto& c : changes) {
      json after = {{"amount", c.new_amount}};
      if (c.new_tolerance) after["tolerance_pct"] = *c.new_tolerance;
      // The order matters: a change without fresh payments does not mark its item as done, so a
      // later one for the same item is still considered.
      if (!any_fresh(c.transaction_ids) || !done.insert(c.planned_id).second || proposed_before(c.planned_id, after))
        continue;
      auto planned_id = id_of(c.planned_id);
      auto p = std::find_if(plan.begin(), plan.end(), [&](const Planned& x) { return planned_id == x.id; });
      if (p == plan.end()) continue;
      bool apply = ai::decide(c.confidence, settings) == ai::Action::apply;
      auto ch = plan_change(ChangeKind::planned_update, c.confidence, c.transaction_ids, c.planned_id);
      // "before" gets the same keys as "after", so an undo restores just what the change set and a
      // tolerance it did not touch is left out of the comparison.
      json before = {{"amount", c.old_amount}};
      if (c.new_tolerance) before["tolerance_pct"] = p->fields.tolerance_pct;
      json data = {{"planned_id", c.planned_id}, {"before", before}, {"after", after}, {"transactions", c.transaction_ids}};
      if (apply) {
        PlannedFields fields = p->fields;
        fields.amount = c.new_amount;
        if (c.new_tolerance) fields.tolerance_pct = *c.new_tolerance;
        // A refused update falls back to a proposal, with no undo data and no payments matched.
        apply = static_cast<bool>(store.update_planned(budget_id, p->id, fields));
        if (apply) {
          auto item = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id == c.planned_id; });
          // The run's own item takes the new amount and tolerance, so that later matching in this
          // run uses the same values as the store.
          if (item != items.end()) item->amount = fields.amount, item->tolerance_pct = fields.tolerance_pct;
          // The new amount may fit payments that the old one turned away, so the history is
          // matched again after the update.
          auto matched = match_history(store, budget_id, p->id, late_days);
          after_matching(matched, p->id);
          ch.undo = json{{"planned_id", c.planned_id}, {"before", before}, {"after", after},
                         {"matched", id_texts(matched_ids(matched))}}
                        .dump();
        }
      }
      // Worded only now, because a refused update has changed apply from made to proposed.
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

// Gives the detectors their view of a planned item, including the due dates already paid, which
// are looked up in items by id.
ai::KnownPlanned known_of(const Planned& p, const std::vector<plan::PlanItem>& items) {
  std::vector<Date> paid;
  for (const auto& item : items)
    if (item.id == id_text(p.id))
      for (const auto& d : item.paid) paid.push_back(d.due);
  // The values are given by position, so they must follow the field order of KnownPlanned. An
  // inactive item is given the freq "paused" in place of its own, and an item due on the last
  // working day passes no day number. Missing ids become empty text.
  return ai::KnownPlanned{id_text(p.id), p.fields.name, p.fields.match, p.fields.amount,
                          p.fields.account_id ? id_text(*p.fields.account_id) : std::string(),
                          p.fields.tolerance_pct, p.fields.active ? p.fields.freq : std::string("paused"),
                          p.fields.category_id ? id_text(*p.fields.category_id) : std::string(),
                          p.fields.last_working ? std::nullopt : p.fields.day, std::move(paid)};
}

}  // namespace

// Changes by_id's transactions in place as payments are matched, so the caller goes on with
// current data. Does nothing when there are no saved AI settings or no fresh payments.
void plan_match(store::Store& store, store::Id budget_id,
                std::map<store::Id, store::Transaction*>& by_id, const std::set<store::Id>& fresh,
                PassCounts& counts) {
  auto found = store.ai_settings(budget_id);
  if (!found || fresh.empty()) return;
  // Plan rows are combined with the payments already matched to them, so that due dates already
  // paid are known before the matching starts.
  auto items = plan::plan_items(store.planned(budget_id), store.planned_payments(budget_id));
  match_fresh(store, budget_id, items, by_id, fresh, found->late_days, to_ai(*found), names_of(store, budget_id),
              counts);
}

// Works on its own copy of the history, not on the caller's transactions; matches made here reach
// the caller only through the store and the counts.
void plan_spot(store::Store& store, store::Id budget_id, const std::set<store::Id>& fresh,
               PassCounts& counts, const ai::RegularHints& hints) {
  auto found = store.ai_settings(budget_id);
  if (!found || fresh.empty()) return;
  const ai::AiSettings settings = to_ai(*found);
  const int late_days = found->late_days;

  // Regular payments and price changes are read from the budget's recent history, as of its
  // newest payment: an older statement imported today still shows which series were going then.
  const auto last = store.last_transaction_date(budget_id);
  const auto newest = last ? parse_date(*last) : std::nullopt;
  if (!newest) return;
  // A payment dated in the future does not push the reference day past the real today; an older
  // statement pulls it back to its last payment.
  const Date today = std::min(*newest, today_local());
  // Reaches back 3 * 366 + 31 = 1129 days.
  const Date from = add_days(today, -history_days);
  std::vector<store::Transaction> all = store.ai_transactions_between(budget_id, format_date(from), *last);
  std::map<store::Id, store::Transaction*> by_id;
  // Takes addresses inside `all`, so nothing may be added to that vector after this loop.
  for (auto& t : all) by_id[t.id] = &t;

  const auto plan = store.planned(budget_id);
  auto items = plan::plan_items(plan, store.planned_payments(budget_id));
  // A pair waiting in Review as a possible transfer is not looked at as a bill.
  std::set<std::string> waiting;
  for (const auto& c : store.proposed_changes(budget_id)) {
    if (c.kind != ChangeKind::transfer) continue;
    json data = parse_object(c.data);
    // Each side holds the id of one payment as text; a missing side reads as null and is skipped.
    for (const char* side : {"out", "in"})
      if (data[side].is_string()) waiting.insert(data[side].get<std::string>());
  }
  std::vector<ai::Transaction> txs;
  for (const auto& t : all) {
    auto d = parse_date(t.date);
    // Payments with an unreadable date can't be placed on a schedule, so the detectors do not get
    // them.
    if (!d || *d < from) continue;
    txs.push_back(to_ai(t));
    // Set only on the detectors' copy; the stored payment is still no transfer until someone
    // approves the pair.
    if (waiting.count(txs.back().id)) txs.back().transfer = true;
  }
  std::vector<ai::KnownPlanned> known;
  for (const auto& p : plan) known.push_back(known_of(p, items));

  Spotting spot{store, budget_id, settings, late_days, by_id, fresh, counts, names_of(store, budget_id)};
  // Price changes go first and are recorded at once. If regular then finds the same new amount for
  // an item, proposed_before sees the recorded change and it is not raised twice.
  spot.prices(ai::find_price_changes(known, txs), plan, items);
  spot.regular(txs, known, today, hints, plan, items);
}

// ---- answers ----

http::Refused undo_match(store::Store& store, store::Id budget_id, const store::Change& c, store::Id user_id) {
  // A change without undo data reads as an empty object, which then has no transaction or item to
  // offer. An empty result from this function means that the undo was done.
  json undo = parse_object(c.undo.value_or("{}"));
  auto t = load_transaction(store, budget_id, undo.value("transaction", json(nullptr)),
                            "The payment this change was about has been removed, so it can't be undone.");
  if (!t) return t.refusal();
  auto planned_id = optional_id(undo.value("planned_id", json(nullptr)));
  // The date must agree as well as the item: a payment recorded for the March due date and since
  // moved to April's is refused, because that match is not the one this change made.
  if (!planned_id || t->planned_id != planned_id || t->planned_date != text_or_null(undo.value("planned_date", json(nullptr))))
    return conflict("This payment isn't matched to that planned item any more, so there is nothing to undo.");
  // The status is moved before the match is removed, so a refusal here leaves the payment as it
  // was.
  if (auto no = move_status(store, budget_id, c, ChangeStatus::undone, user_id)) return no;
  store.unmatch_from_plan(budget_id, t->id);
  return std::nullopt;
}

// The planned item a proposed one would repeat: the same direction, rhythm and account, an
// amount within its tolerance and payee words in common ("J Smith Landlord" and "J SMITH").
std::optional<Planned> already_planned(store::PlanStore& store, store::Id budget_id, const PlannedFields& f) {
  for (auto& p : store.planned(budget_id)) {
    const auto& g = p.fields;
    // Paused items don't stand in the way of a new one, and neither does money going the other
    // way: 500 in does not repeat 500 out.
    if (!g.active || g.freq != f.freq || (g.amount < 0) != (f.amount < 0)) continue;
    // Accounts are compared only when both items name one; an item without an account can be
    // repeated on any of them.
    if (g.account_id && f.account_id && *g.account_id != *f.account_id) continue;
    // The tolerance is the existing item's, measured around its amount, not the proposed item's.
    if (!plan::amount_within(g.amount, f.amount, g.tolerance_pct)) continue;
    if (ai::share_payee_words(g.match + " " + g.name, f.match + " " + f.name)) return p;
  }
  return std::nullopt;
}

// Time may have passed since the proposal was made, so everything it relied on is tested again
// before the status moves: the payment, the item and the due date.
http::Refused approve_match(store::Store& store, store::Id budget_id, const store::Change& c, store::Id user_id) {
  json data = parse_object(c.data);
  auto t = load_transaction(store, budget_id, c.target_id ? json(*c.target_id) : json(nullptr),
                            "The payment this change was about has been removed.");
  if (!t) return t.refusal();
  if (t->planned_id) return conflict("This payment is matched to a planned item already.");
  if (t->transfer_id) return conflict("This payment is part of a transfer now, so it pays no planned item.");
  auto planned_id = optional_id(data.value("planned_id", json(nullptr)));
  auto due = parse_date(data.value("planned_date", std::string()));
  if (!planned_id || !due) return conflict("This proposal can't be read any more, so it can't be approved.");
  // Points into the list loaded below, so it is good only while that list lives.
  const plan::PlanItem* item = nullptr;
  const auto items = plan::load_plan(store, budget_id);
  for (const auto& i : items)
    if (i.id == id_text(*planned_id)) item = &i;
  if (!item) return conflict("The planned item this change was about has been deleted, so it can't be approved.");
  // One due date is paid once: a payment matched to it since leaves nothing for this one to pay.
  if (item->paid_for(*due))
    return conflict("That date of " + item->name + " is paid by another payment already, so this one can't pay it too.");
  if (auto no = move_status(store, budget_id, c, ChangeStatus::approved, user_id)) return no;
  const std::string date = format_date(*due);
  auto how = store.match_to_plan(budget_id, t->id, *planned_id, date);
  if (!how) return conflict("The planned item this change was about has been deleted, so it can't be approved.");
  // The category is known only after the match, so the stored proposal gains its "after" here, as
  // an applied match has from the start.
  if (how->category_set) data["after"] = {{"category_id", id_or_null(how->category_id)}};
  // Writes the undo data the proposal lacked, with the same three keys as match_change, so
  // undo_match treats approved and applied matches alike.
  store.update_change(budget_id, c.id, data.dump(),
                      json{{"transaction", id_text(t->id)}, {"planned_id", id_text(*planned_id)}, {"planned_date", date}}.dump());
  return std::nullopt;
}

http::Refused approve_planned_new(store::Store& store, store::Id budget_id, const store::Change& c,
                                  store::Id user_id) {
  json data = parse_object(c.data);
  // Reads the complete item out of the proposal; a missing or broken field means that there is
  // nothing sound to add.
  auto fields = planned_from_json(data.value("after", json(nullptr)));
  if (!fields) return conflict("This proposal can't be read any more, so it can't be approved.");
  // Approving it would plan one payment twice: once as the item there and once as this.
  if (auto there = already_planned(store, budget_id, *fields))
    return conflict("This regular payment is in the plan already, as " + there->fields.name +
                    ", so it isn't added again. Turn this down, or change that item.");
  if (auto no = move_status(store, budget_id, c, ChangeStatus::approved, user_id)) return no;
  auto added = store.add_planned(budget_id, *fields);
  if (!added)
    return conflict("The category or account of this regular payment has been removed, so it can't be "
                    "added to the plan.");
  // Every payment that fits it, the ones shown and any since, is its own now.
  auto matched = match_history(store, budget_id, *added, late_days_of(store, budget_id));
  // Together with the undo data below, this gives an approved proposal the form that one applied
  // by the AI has, so the same undo works for both.
  data["planned_id"] = id_text(*added);
  store.update_change(budget_id, c.id, data.dump(),
                      json{{"planned_id", id_text(*added)}, {"matched", id_texts(matched_ids(matched))}}.dump());
  return std::nullopt;
}

namespace {

// Takes an added planned item out of the plan again: every payment matched to it loses the
// match (and the category the match gave it), then the item goes.
void take_out(store::Store& store, store::Id budget_id, store::Id planned_id) {
  // Reads the payments matched now instead of the list saved in the change, so payments matched to
  // the item later are released too.
  std::vector<store::Id> paid;
  for (const auto& p : store.planned_payments(budget_id))
    if (p.planned_id == planned_id) paid.push_back(p.transaction_id);
  // Must come before the item is deleted: unmatch looks for payments that still carry this item's
  // id.
  unmatch(store, budget_id, planned_id, paid);
  store.delete_planned(budget_id, planned_id);
}

}  // namespace

http::Refused undo_planned_new(store::Store& store, store::Id budget_id, const store::Change& c,
                               store::Id user_id) {
  json undo = parse_object(c.undo.value_or("{}"));
  // Without readable undo data there is no id to look for, which ends in the same refusal as a
  // deleted item.
  auto item = find_planned(store, budget_id, optional_id(undo.value("planned_id", json(nullptr))));
  if (!item) return conflict(item_gone);
  if (auto no = move_status(store, budget_id, c, ChangeStatus::undone, user_id)) return no;
  take_out(store, budget_id, item->id);
  return std::nullopt;
}

namespace {

// What a change to a planned item sets ({"amount": …, "tolerance_pct": …, "match": …}); the
// amount alone as older changes kept it.
json item_fields(const json& v) {
  // A bare -1200 becomes {"amount": -1200}. Keys of the wrong type are dropped, and null gives an
  // empty object, so the functions below can read each key they find without checking its type.
  if (v.is_number_integer()) return json{{"amount", v}};
  if (!v.is_object()) return json::object();
  json out = json::object();
  if (v.contains("amount") && v["amount"].is_number_integer()) out["amount"] = v["amount"];
  if (v.contains("tolerance_pct") && v["tolerance_pct"].is_number()) out["tolerance_pct"] = v["tolerance_pct"];
  if (v.contains("match") && v["match"].is_string()) out["match"] = v["match"];
  return out;
}

// Only the fields named in `want` are compared, so edits to other fields don't count as a change,
// and an empty `want` holds for any item.
bool holds(const PlannedFields& f, const json& want) {
  if (want.contains("amount") && want["amount"].get<Pence>() != f.amount) return false;
  // The tolerance is a floating-point number, so a tiny difference counts as equal; amounts are
  // whole pence and must agree exactly.
  if (want.contains("tolerance_pct") && std::abs(want["tolerance_pct"].get<double>() - f.tolerance_pct) > 1e-9) return false;
  if (want.contains("match") && want["match"].get<std::string>() != f.match) return false;
  return true;
}

// Fields that `to` doesn't name keep their values, so a price change leaves the item's words
// alone.
void set_fields(PlannedFields& f, const json& to) {
  if (to.contains("amount")) f.amount = to["amount"].get<Pence>();
  if (to.contains("tolerance_pct")) f.tolerance_pct = to["tolerance_pct"].get<double>();
  if (to.contains("match")) f.match = to["match"].get<std::string>();
}

}  // namespace

http::Refused approve_planned_update(store::Store& store, store::Id budget_id, const store::Change& c,
                                     store::Id user_id) {
  json data = parse_object(c.data);
  auto item = find_planned(store, budget_id, optional_id(data.value("planned_id", json(nullptr))));
  if (!item) return conflict("The planned item this change was about has been deleted, so it can't be approved.");
  const json before = item_fields(data.value("before", json(nullptr)));
  const json after = item_fields(data.value("after", json(nullptr)));
  if (after.empty()) return conflict("This proposal can't be read any more, so it can't be approved.");
  // The proposal was made against these old values. If it raises -1000 to -1200 and the item has
  // since been set to -1100, approving it would overwrite that edit, so it is refused.
  if (!holds(item->fields, before))
    return conflict("This planned item has been changed since, so this proposal no longer fits.");
  if (auto no = move_status(store, budget_id, c, ChangeStatus::approved, user_id)) return no;
  // Starts from the item as it is now, so edits to fields the proposal doesn't mention are kept.
  PlannedFields fields = item->fields;
  set_fields(fields, after);
  store.update_planned(budget_id, item->id, fields);
  // Runs after the update, so the new amount, tolerance or words decide which payments fit.
  auto matched = match_history(store, budget_id, item->id, late_days_of(store, budget_id));
  store.update_change(budget_id, c.id, data.dump(),
                      json{{"planned_id", id_text(item->id)},
                           {"before", before},
                           {"after", after},
                           {"matched", id_texts(matched_ids(matched))}}
                          .dump());
  return std::nullopt;
}

namespace {

// Puts a planned item back as it was before the change (its amount, tolerance or words);
// refused, with nothing changed, when the item has gone or has been changed since.
http::Refused put_back_amount(store::Store& store, store::Id budget_id, const json& undo) {
  auto item = find_planned(store, budget_id, optional_id(undo.value("planned_id", json(nullptr))));
  if (!item) return conflict(item_gone);
  const json before = item_fields(undo.value("before", json(nullptr)));
  const json after = item_fields(undo.value("after", json(nullptr)));
  // The item must still hold what the change set, or a newer edit would be lost; and without a
  // readable "before" there is nothing to restore.
  if (before.empty() || !holds(item->fields, after))
    return conflict(item->fields.name + " has been changed since, so this can't be undone.");
  // Releases only the payments this change matched; those matched to the item before it keep their
  // match.
  unmatch(store, budget_id, item->id, ids_of(undo.value("matched", json::array())));
  PlannedFields fields = item->fields;
  set_fields(fields, before);
  store.update_planned(budget_id, item->id, fields);
  return std::nullopt;
}

}  // namespace

http::Refused undo_planned_update(store::Store& store, store::Id budget_id, const store::Change& c,
                                  store::Id user_id) {
  json undo = parse_object(c.undo.value_or("{}"));
  // Here the item is restored first, since put_back_amount makes all its checks before writing; a
  // refusal from it leaves the change's status unmoved.
  if (auto no = put_back_amount(store, budget_id, undo)) return no;
  return move_status(store, budget_id, c, ChangeStatus::undone, user_id);
}

namespace {

// An undone import takes back what the AI did to the plan from its payments alone (run inside
// the undo's unit, before its transactions go):
//   - proposals spotted only in them leave Review (turned down, marked withdrawn so the series
//     may be proposed again from a better statement);
//   - a regular payment the AI added by itself goes, unless someone has edited the item or a
//     payment from elsewhere has been matched to it since;
//   - a price the AI changed by itself goes back, unless the amount has been edited since.
// Whatever a person approved, or has touched since, stays: that is theirs now.
void forget_import(store::Store& store, store::Id budget_id, store::Id import_id) {
  for (const ChangeKind kind : {ChangeKind::planned_new, ChangeKind::planned_update}) {
    for (const auto& c : store.changes(budget_id, every_change, kind)) {
      // Approved changes have a status of their own and so are passed over, as are those already
      // undone or turned down.
      if (c.import_id != import_id || (c.status != ChangeStatus::proposed && c.status != ChangeStatus::applied)) continue;
      json data = parse_object(c.data);
      auto evidence = ids_of(data.value("transactions", json::array()));
      auto rows = store.ai_transactions(budget_id, evidence);
      // One payment from another import, or from no import at all, is enough to keep the change,
      // because it then has evidence that remains.
      if (std::any_of(rows.begin(), rows.end(), [&](const auto& t) { return t.import_id != import_id; }))
        continue;
      json undo = parse_object(c.undo.value_or("{}"));
      if (c.status == ChangeStatus::applied && c.kind == ChangeKind::planned_new) {
        auto item = find_planned(store, budget_id, optional_id(undo.value("planned_id", json(nullptr))));
        if (item) {
          // The whole item is compared with the one first added, so an edit to any field it
          // covers, even the name, keeps the item and its change.
          if (planned_json(item->fields) != data.value("after", json())) continue;
          auto paid = store.planned_payments(budget_id);
          // A payment matched to the item but not listed as evidence keeps the item too, whichever
          // import it came from.
          if (std::any_of(paid.begin(), paid.end(), [&](const auto& p) {
                return p.planned_id == item->id &&
                       std::find(evidence.begin(), evidence.end(), p.transaction_id) == evidence.end();
              }))
            continue;
          // If the item has already been deleted this step is skipped, but the change is still
          // withdrawn below.
          take_out(store, budget_id, item->id);
        }
      }
      if (c.status == ChangeStatus::applied && c.kind == ChangeKind::planned_update) {
        // A refusal also comes when the item has gone; in both cases the change keeps its status
        // and is not marked withdrawn.
        if (put_back_amount(store, budget_id, undo)) continue;  // edited since: it stays
      }
      // Reached by proposals directly, and by applied changes only after their effect on the plan
      // has been taken back.
      withdraw(store, budget_id, c, withdrawn_reason);
    }
  }
}

}  // namespace

// Receives the undone import as an event and passes on its budget and import ids; it must run
// while the import's transactions are still stored, because they are read as evidence.
void withdraw_import_replans(http::Services& services, const events::ImportUndone& event) {
  forget_import(services.store, event.budget_id, event.import_id);
}

}  // namespace ostrel::ai
