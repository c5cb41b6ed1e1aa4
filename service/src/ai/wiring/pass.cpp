#include "ai/wiring/pass.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "ai/categorise.h"
#include "ai/classifier.h"
#include "ai/normalise.h"
#include "ai/rules.h"
#include "ai/texts.h"
#include "ai/transfers.h"
#include "ai/wiring/budget_pass.h"
#include "ai/wiring/convert.h"
#include "ai/wiring/learning.h"
#include "ai/wiring/plan_pass.h"
#include "common/text.h"
#include "store/store.h"

namespace ostrel::ai {

using http::id_text;
using TransactionChange = store::LedgerStore::TransactionChange;

namespace {

// Why a transaction waits in Review when it needs its category looked at.

std::string payee_of(const store::Transaction& t) {
  auto clean = ai::clean_text(t.description, t.payee);
  if (!clean.payee.empty()) return ai::display_name(clean.payee);
  return t.payee.empty() ? t.description : t.payee;
}

store::NewChange categorise_change(const store::Transaction& t, const ai::Choice& choice,
                                   bool applied, const Names& names, const std::string& rule_words) {
  auto category_id = id_of(choice.category_id);
  auto text = ai::categorise_text(payee_of(t), names.category(category_id), choice, applied,
                                  rule_words);
  store::NewChange ch;
  ch.kind = ChangeKind::categorise;
  ch.status = applied ? ChangeStatus::applied : ChangeStatus::proposed;
  ch.actor = choice.source == "rule" ? Actor::rule : Actor::ai;
  if (choice.source == "ai") ch.confidence = choice.confidence;
  ch.target = "transaction";
  ch.target_id = id_text(t.id);
  json data = {{"summary", text.summary},
               {"after", {{"category_id", choice.category_id}}},
               {"before", {{"category_id", id_or_null(t.category_id)}}}};
  if (!text.reason.empty()) data["reason"] = text.reason;
  if (!choice.rule_id.empty()) data["rule_id"] = choice.rule_id;
  ch.data = data.dump();
  if (applied) {
    // Undoing puts back what the transaction had, provided nobody has changed it since.
    ch.undo = json{{"transaction", id_text(t.id)},
                   {"before",
                    {{"category_id", id_or_null(t.category_id)},
                     {"cat_source", t.cat_source ? json(*t.cat_source) : json(nullptr)},
                     {"cat_confidence", t.cat_confidence ? json(*t.cat_confidence) : json(nullptr)},
                     {"review", http::word_or_null(t.review)}}},
                   {"after", {{"category_id", choice.category_id}, {"cat_source", choice.source}}}}
                  .dump();
  }
  ch.import_id = t.import_id;
  return ch;
}

// What could pair as a transfer: every row the unit read that is not one already. The unit reads
// only its batch's days and six either side, further than a transfer's two sides are apart.
std::vector<ai::Transaction> transfer_candidates(const std::vector<store::Transaction>& all) {
  std::vector<ai::Transaction> out;
  for (const auto& t : all)
    if (!t.transfer_id) out.push_back(to_ai(t));
  return out;
}

}  // namespace

namespace {

// Thrown inside a unit to end the pass there: the unit's writes are rolled back.
struct Interrupted {
  PassEnd end;
};

// Transfers among the batch's new transactions and everything within a few days of them.
void link_transfers(store::Store& store, store::Id budget_id, const ai::AiSettings& settings,
                    const Names& names, std::vector<store::Transaction>& all,
                    std::map<store::Id, store::Transaction*>& by_id,
                    const std::set<store::Id>& fresh, std::set<store::Id>& in_transfer,
                    PassCounts& counts) {
  for (const auto& pair : ai::find_transfers(transfer_candidates(all))) {
    auto out_id = id_of(pair.out_id), in_id = id_of(pair.in_id);
    if (!out_id || !in_id || (!fresh.count(*out_id) && !fresh.count(*in_id))) continue;
    if (in_transfer.count(*out_id) || in_transfer.count(*in_id)) continue;
    // The other side may be outside this batch: it must still be there and still free.
    auto sides = store.ai_transactions(budget_id, std::vector<store::Id>{*out_id, *in_id});
    if (sides.size() != 2 || sides[0].transfer_id || sides[1].transfer_id) continue;
    auto& out = *by_id.at(*out_id);
    auto& in = *by_id.at(*in_id);
    bool apply = ai::decide(pair.confidence, settings) == ai::Action::apply;
    int days = days_between(*parse_date(out.date), *parse_date(in.date));
    auto text = ai::transfer_text(out.amount, names.account(out.account_id),
                                  names.account(in.account_id), days, apply);
    store::NewChange ch;
    ch.kind = ChangeKind::transfer;
    ch.status = apply ? ChangeStatus::applied : ChangeStatus::proposed;
    ch.actor = Actor::ai;
    ch.confidence = pair.confidence;
    ch.target = "transaction";
    ch.target_id = id_text(out.id);
    json data = {{"summary", text.summary}, {"out", id_text(out.id)}, {"in", id_text(in.id)},
                 {"other", id_text(in.id)}};
    if (!text.reason.empty()) data["reason"] = text.reason;
    if (apply) {
      auto transfer_id = *store.mark_transfer(budget_id, out.id, in.id, {"ai", true});
      out.transfer_id = in.transfer_id = transfer_id;
      data["transfer_id"] = id_text(transfer_id);
      ch.undo = json{{"transfer_id", id_text(transfer_id)}}.dump();
      ++counts.transfers;
    } else {
      ++counts.transfers_proposed;
    }
    ch.data = data.dump();
    ch.import_id = out.import_id ? out.import_id : in.import_id;
    store.record_change(budget_id, ch);
    in_transfer.insert(out.id);
    in_transfer.insert(in.id);
  }
}

void record_time_out(store::ChangeLog& store, store::Id budget_id, std::size_t left) {
  store::NewChange ch;
  ch.kind = ChangeKind::summary;
  ch.status = ChangeStatus::applied;
  ch.actor = Actor::ai;
  ch.target = "budget";
  ch.data = json{{"summary", "The AI stopped for now with " + counted(left, "transaction") +
                                 " still to look at."},
                 {"reason", "It looks at the rest when the service next starts or more "
                            "transactions come in, so other work is not held up."}}
                .dump();
  store.record_change(budget_id, ch);
}

}  // namespace

PassCounts run_pass(store::Store& store, store::Id budget_id, const PassControl& control) {
  PassCounts counts;
  const auto began = std::chrono::steady_clock::now();
  // An undo moves the budget's generation on (in the database, so whichever instance runs the
  // pass sees it); a pass that began in an older one stops at its next unit.
  const std::int64_t gen = store.pass_generation(budget_id);
  auto settings_found = store.ai_settings(budget_id);
  if (!settings_found) return counts;
  const ai::AiSettings settings = to_ai(*settings_found);

  // Only what waits for the pass is read, and each batch reads the days around it: the history
  // is read whole only when the classifier has to be trained afresh.
  const std::vector<store::Id> unseen = store.ai_unseen(budget_id);  // in date order
  if (unseen.empty()) return counts;

  const auto categories = store.categories(budget_id);
  const Names names = names_of(store, budget_id);
  const auto rules = store.rules(budget_id);
  const auto ai_rules = to_ai(rules);
  std::map<std::string, std::string> rule_words;
  for (const auto& r : ai_rules) rule_words[r.id] = r.text;
  std::set<store::Id> known;
  for (const auto& c : categories)
    if (!c.archived) known.insert(c.id);
  // The stamp first: whatever changes after it, the kept model is not taken at it again.
  const ClassifierStamp stamp = store.classifier_stamp(budget_id);
  std::optional<ai::Classifier> kept = kept_classifiers().take(budget_id, stamp);
  const ai::Classifier classifier =
      kept ? std::move(*kept) : train_classifier(categories, store.ai_transactions(budget_id, std::nullopt));
  Lessons lessons(store, budget_id, stamp, known);

  // Called first thing inside every unit, once the unit holds the write lock: an undo that
  // committed meanwhile is seen here, before anything is written about rows it removed.
  auto checkpoint = [&] {
    if (store.pass_generation(budget_id) != gen) throw Interrupted{PassEnd::cancelled};
    if (control.stop && control.stop()) throw Interrupted{PassEnd::stopped};
    if (std::chrono::steady_clock::now() - began > control.time_limit)
      throw Interrupted{PassEnd::timed_out};
  };

  std::set<store::Id> fresh;  // what this pass looked at and is still there
  std::size_t done = 0;
  try {
    const std::size_t batch = std::max<std::size_t>(control.batch, 1);
    for (std::size_t first = 0; first < unseen.size(); first += batch) {
      std::vector<store::Id> ids(unseen.begin() + static_cast<std::ptrdiff_t>(first),
                                 unseen.begin() + static_cast<std::ptrdiff_t>(
                                                      std::min(unseen.size(), first + batch)));
      store.atomically([&] {
        checkpoint();
        lessons.unit_begins();
        // As they are now: a person may have changed or removed some since the pass began.
        std::set<store::Id> live;
        std::optional<std::string> first_date, last_date;
        for (const auto& t : store.ai_transactions(budget_id, ids)) {
          if (t.ai_seen) continue;
          live.insert(t.id);
          if (!first_date || t.date < *first_date) first_date = t.date;
          if (!last_date || t.date > *last_date) last_date = t.date;
        }
        if (live.empty()) return;
        // The batch's days and the few either side that could hold a transfer's other side.
        const auto first_day = parse_date(*first_date), last_day = parse_date(*last_date);
        std::vector<store::Transaction> all = store.ai_transactions_between(
            budget_id, first_day ? format_date(add_days(*first_day, -6)) : *first_date,
            last_day ? format_date(add_days(*last_day, 6)) : *last_date);
        std::map<store::Id, store::Transaction*> by_id;
        std::map<store::Id, store::Transaction> before;
        for (auto& t : all) by_id[t.id] = &t, before.emplace(t.id, t);
        for (auto id = live.begin(); id != live.end();)
          id = by_id.count(*id) ? std::next(id) : live.erase(id);
        if (live.empty()) return;

        // Transfers first: a transfer is never spending, so it is never categorised.
        std::set<store::Id> in_transfer;
        link_transfers(store, budget_id, settings, names, all, by_id, live, in_transfer, counts);

        // The plan next: a payment of a planned item takes the item's category.
        plan_match(store, budget_id, by_id, live, counts);

        // Categories: rules (the user's, then learned payees), then the classifier.
        std::map<std::string, std::int64_t> hits;
        for (store::Id id : live) {
          auto& t = *by_id.at(id);
          if (t.category_id || t.transfer_id || in_transfer.count(id)) continue;
          auto tx = to_ai(t);
          auto choice = ai::choose_category(tx, ai_rules, classifier);
          auto action = ai::action_for(choice, settings);
          if (action == ai::Action::need_category) {
            store.change_transaction(budget_id, id, TransactionChange::waits(ReviewReason::category));
            ++counts.need_category;
            continue;
          }
          bool apply = action == ai::Action::apply;
          auto words = choice->rule_id.empty() ? std::string() : rule_words[choice->rule_id];
          store.record_change(budget_id, categorise_change(t, *choice, apply, names, words));
          if (!apply) {
            store.change_transaction(budget_id, id, TransactionChange::waits(ReviewReason::category));
            ++counts.proposed;
            continue;
          }
          std::optional<double> confidence;
          if (choice->source == "ai") confidence = choice->confidence;
          store.change_transaction(budget_id, id, TransactionChange::category(
                                                      id_of(choice->category_id), choice->source, confidence));
          t.category_id = id_of(choice->category_id);
          t.cat_source = choice->source;
          if (!choice->rule_id.empty()) ++hits[choice->rule_id];
          ++counts.categorised;
        }
        for (const auto& [rule_id, n] : hits)
          if (auto rid = id_of(rule_id)) store.count_rule_hits(budget_id, *rid, n);

        store.ai_mark_seen(budget_id, std::vector<store::Id>(live.begin(), live.end()));
        fresh.insert(live.begin(), live.end());
        std::set<store::Id> touched = live;
        touched.insert(in_transfer.begin(), in_transfer.end());
        lessons.unit_ends(before, store.ai_transactions(budget_id, std::vector<store::Id>(touched.begin(), touched.end())));
      });
      done = std::min(unseen.size(), first + batch);
    }
    counts.seen = static_cast<int>(fresh.size());
    if (fresh.empty()) {
      lessons.keep(classifier);
      return counts;
    }

    // Regular payments and price changes, over the history as the batches left it.
    // What the budget's history and the seeds say a regular payment's category is.
    ai::RegularHints hints;
    for (const auto& c : categories)
      if (!c.archived) hints.categories.push_back(to_ai(c));
    hints.guess = [&classifier](const ai::Transaction& t) {
      auto p = classifier.predict(t.description, t.payee, t.amount);
      return p && p->confidence >= 0.6 ? p->category_id : std::string();
    };
    store.atomically([&] {
      checkpoint();
      plan_spot(store, budget_id, fresh, counts, hints);
    });
    // Last, on what everything above settled: re-plans, unplanned spending and the day's notes.
    run_budget_pass(store, budget_id, fresh, today_local(), counts, checkpoint, batch);
    lessons.keep(classifier);
  } catch (const Interrupted& stop) {
    counts.seen = static_cast<int>(fresh.size());
    counts.end = stop.end;
    if (stop.end == PassEnd::timed_out && done < unseen.size()) record_time_out(store, budget_id, unseen.size() - done);
    // The model was taken out for this pass: kept again with what the finished units taught it,
    // or the next pass trains afresh on the whole history (most often on the budgets that are
    // slow already). Not after an undo, which takes back what the pass did.
    if (stop.end != PassEnd::cancelled) lessons.keep(classifier);
  }
  return counts;
}

void settle_category(store::Store& store, store::Id budget_id, const store::Transaction& t,
                     std::optional<store::Id> category_id) {
  if (t.review && *t.review == ReviewReason::category) store.change_transaction(budget_id, t.id, TransactionChange::waits(std::nullopt));
  for (const auto& ch : store.changes_for_target(budget_id, "transaction", id_text(t.id))) {
    if (ch.kind != ChangeKind::categorise || ch.status != ChangeStatus::proposed) continue;
    json data = json::parse(ch.data, nullptr, false);
    auto proposed = data.is_object() && data.contains("after")
                        ? optional_id(data["after"].value("category_id", json(nullptr)))
                        : std::nullopt;
    store.set_change_status(budget_id, ch.id, ChangeStatus::proposed,
                            proposed == category_id ? ChangeStatus::approved : ChangeStatus::rejected, std::nullopt);
  }
}

int apply_rule(store::Store& store, store::Id budget_id, store::Id rule_id) {
  auto rules = store.rules(budget_id);
  auto ai_rules = to_ai(rules);
  const std::string wanted = id_text(rule_id);
  const ai::Rule* self = nullptr;
  for (const auto& r : ai_rules)
    if (r.id == wanted) self = &r;
  if (!self || !self->category_id) return 0;
  const Names names = names_of(store, budget_id);
  int applied = 0;
  store.atomically([&] {
    for (const auto& t : store.ai_transactions(budget_id, std::nullopt)) {
      if (t.transfer_id || (t.cat_source && (*t.cat_source == "user" || *t.cat_source == "plan")))
        continue;
      auto tx = to_ai(t);
      if (!ai::rule_matches(*self, tx)) continue;
      const ai::Rule* deciding = ai::deciding_rule(ai_rules, tx);
      if (!deciding || deciding->id != wanted) continue;
      auto category = id_of(*self->category_id);
      if (t.category_id == category) continue;
      ai::Choice choice{*self->category_id, 1.0, "rule", self->id, self->source == "learned"};
      store.record_change(budget_id, categorise_change(t, choice, true, names, self->text));
      store.change_transaction(budget_id, t.id,
                               TransactionChange::category(category, std::string("rule"), std::nullopt));
      settle_category(store, budget_id, t, category);
      ++applied;
    }
    if (applied) store.count_rule_hits(budget_id, rule_id, applied);
  });
  return applied;
}

bool learn_from_choice(store::Store& store, store::Id budget_id, store::Id transaction_id,
                       std::optional<store::Id> before,
                       const std::optional<std::string>& before_source,
                       std::optional<store::Id> category_id) {
  auto found = store.ai_transactions(budget_id, std::vector<store::Id>{transaction_id});
  if (found.empty()) return false;
  const auto& t = found.front();
  bool learned = false;
  store.atomically([&] {
    // The user has answered: whatever waited about this transaction's category is settled.
    if (category_id) settle_category(store, budget_id, t, category_id);

    bool ai_chose = before_source && *before_source == "ai";
    if (!category_id || (!ai_chose && before) || before == category_id) return;
    auto rules = store.rules(budget_id);
    auto tx = to_ai(t);
    auto rule = ai::learn_rule(tx, id_text(*category_id), to_ai(rules));
    if (!rule) return;
    store::Id rule_id = 0;
    auto fields = from_ai(rule->rule);
    fields.source = "learned";
    if (rule->replaces) {
      rule_id = id_of(rule->rule.id).value_or(0);
      store.update_rule(budget_id, rule_id, fields);
    } else {
      rule_id = store.add_rule(budget_id, fields);
    }
    Names names = names_of(store, budget_id);
    auto text = ai::rule_learned_text(payee_of(t), names.category(category_id));
    store::NewChange ch;
    ch.kind = ChangeKind::rule_learned;
    ch.status = ChangeStatus::applied;
    ch.actor = Actor::ai;
    ch.target = "rule";
    ch.target_id = id_text(rule_id);
    json data = {{"summary", text.summary}, {"transaction", id_text(t.id)},
                 {"after", {{"category_id", id_text(*category_id)}}}};
    if (!text.reason.empty()) data["reason"] = text.reason;
    ch.data = data.dump();
    store.record_change(budget_id, ch);
    learned = true;
  });
  return learned;
}

}  // namespace ostrel::ai
