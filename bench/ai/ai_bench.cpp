// Measures the AI on synthetic households, months in order, acting as a user who corrects every
// wrong category in the first three months only:
//   - categorisation accuracy and auto-applied precision from month 4;
//   - calibration of the classifier's confidence (reliability by tenths, expected error);
//   - transfer pairs found and their precision;
//   - regular payments proposed (true and false) and price changes found;
//   - the time of one AI pass over a 1,000-transaction import.
// Usage: ai_bench [--truth FILE] [--households N] [--threshold T] [--names 1]
//   --truth reads a household written by bench/household/generate.mjs (its truth.json); without
//   it, N households (10) are made by household.h.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>

#include "ai/categorise.h"
#include "ai/normalise.h"
#include "ai/seeds.h"
#include "ai/recurring.h"
#include "ai/transfers.h"
#include "household.h"
#include "plan/bank_holidays.h"
#include "plan/matching.h"

using namespace ostrel;
using namespace ostrel::ai;
using namespace ostrel::bench;

namespace {

// The starter categories, with which are flexible (bills and income are not).
std::vector<Category> starter_categories() {
  const char* income[] = {"Salary", "Benefits", "Other income"};
  const std::pair<const char*, bool> spending[] = {
      {"Rent or mortgage", false}, {"Council tax", false}, {"Energy", false}, {"Water", false},
      {"Phone and internet", false}, {"Insurance", false}, {"Subscriptions", true}, {"Groceries", true},
      {"Transport", true}, {"Health", false}, {"Personal care", true}, {"Household", true},
      {"Childcare", false}, {"Eating out", true}, {"Takeaways", true}, {"Shopping", true},
      {"Entertainment", true}, {"Holidays", true}, {"Gifts", true}, {"Savings", true},
      {"Debt repayments", false}, {"Cash", true}, {"Fees and charges", false}, {"Other spending", true}};
  std::vector<Category> out;
  for (const char* n : income) out.push_back({std::string("c-") + n, n, true});
  for (const auto& [n, flexible] : spending) out.push_back({std::string("c-") + n, n, false, flexible});
  return out;
}

// Weekends and England and Wales bank holidays, as the service has them.
bool working_day(Date d) { return plan::is_working_day(d); }

struct Tally {
  long n = 0, right = 0;
  double rate() const { return n ? static_cast<double>(right) / static_cast<double>(n) : 0; }
};

struct Totals {
  Tally accuracy, auto_applied, by_rule, by_classifier, proposed;
  long need_category = 0;
  long transfers_true = 0, transfers_found = 0, transfers_right = 0, transfers_auto = 0, transfers_auto_right = 0;
  long series_true = 0, series_found = 0, series_false = 0, series_in_time = 0;
  long series_categorised = 0, series_category_right = 0, names_cut = 0;
  long handmade = 0, proposed_again = 0, fitted_right = 0, fitted_wrong = 0;
  long models_kept = 0, models_trained = 0;  // months whose classifier was kept and taught, or trained afresh
  long plan_payments = 0, plan_unmatched = 0, room_grown = 0;
  std::vector<std::string> names;
  long price_true = 0, price_found = 0, price_false = 0;
  std::vector<CalibrationPoint> calibration, calibration_seen, calibration_new;
  double years = 0;
};

// Budget months counted from the household's first month, from 1.
int month_number(const Labelled& r, Date first) {
  auto index = [](Date d) { return static_cast<int>(d.year()) * 12 + static_cast<int>(static_cast<unsigned>(d.month())); };
  return index(r.tx.date) - index(first) + 1;
}

// A household from generate.mjs's truth.json.
Household load_truth(const std::string& path) {
  std::ifstream in(path);
  const auto j = nlohmann::json::parse(in);
  Household h;
  for (const auto& t : j.at("transactions")) {
    Labelled r;
    r.tx.id = t.at("id").get<std::string>();
    r.tx.account_id = t.at("account").get<std::string>();
    r.tx.date = *parse_date(t.at("date").get<std::string>());
    r.tx.amount = t.at("amount").get<Pence>();
    // As the service holds it: generate.mjs's statements have no payee column; couple.mjs says
    // what the first file to bring it in gave.
    r.tx.description = t.value("statement_description", t.at("description").get<std::string>());
    r.tx.payee = t.value("statement_payee", std::string());
    if (!t.at("category").is_null()) r.truth = "c-" + t.at("category").get<std::string>();
    if (!t.at("transfer_pair").is_null()) {
      std::string other = t.at("transfer_pair").is_array() ? t.at("transfer_pair")[0].get<std::string>()
                                                           : t.at("transfer_pair").get<std::string>();
      r.transfer_id = std::min(other, r.tx.id) + "+" + std::max(other, r.tx.id);
    }
    if (t.contains("regular") && !t.at("regular").is_null()) r.series = t.at("regular").get<std::string>();
    h.rows.push_back(std::move(r));
  }
  for (const auto& r : j.at("regular_payments")) {
    h.series_names[r.at("id").get<std::string>()] = r.value("name", r.value("payee", std::string()));
    if (r.contains("freq")) h.series_freq[r.at("id").get<std::string>()] = r.at("freq").get<std::string>();
  }
  std::stable_sort(h.rows.begin(), h.rows.end(),
                   [](const Labelled& a, const Labelled& b) { return day_number(a.tx.date) < day_number(b.tx.date); });
  std::map<std::string, int> counts;
  for (const auto& r : h.rows)
    if (!r.series.empty()) ++counts[r.series];
  for (const auto& [name, n] : counts)
    if (n >= 3) h.series.insert(name);
  return h;
}

// New amounts of regular payments that lasted at least two payments: the true price changes.
std::map<std::string, std::set<Pence>> true_price_changes(const Household& h) {
  std::map<std::string, std::vector<Pence>> amounts;
  for (const auto& r : h.rows)
    if (!r.series.empty()) amounts[r.series].push_back(r.tx.amount);
  std::map<std::string, std::set<Pence>> changes;
  for (const auto& [series, a] : amounts)
    for (size_t i = 1, settled = 0; i + 1 < a.size(); ++i)
      if (a[i] != a[settled] && a[i + 1] == a[i]) changes[series].insert(a[i]), settled = i;
  return changes;
}

// A regular payment of the truth as the benchmark follows it.
struct SeriesTruth {
  std::vector<size_t> rows;  // in date order
  bool yearly = false;
  std::string name;          // how the household names it, when the truth says
  std::string category;
};

std::map<std::string, SeriesTruth> series_truth(const Household& h) {
  std::map<std::string, SeriesTruth> out;
  for (size_t i = 0; i < h.rows.size(); ++i)
    if (!h.rows[i].series.empty()) out[h.rows[i].series].rows.push_back(i);
  for (auto& [id, s] : out) {
    const auto& first = h.rows[s.rows.front()];
    s.category = first.truth;
    if (s.rows.size() >= 2)
      s.yearly = days_between(first.tx.date, h.rows[s.rows.back()].tx.date) / static_cast<int>(s.rows.size() - 1) > 300;
    auto name = h.series_names.find(id);
    s.name = name == h.series_names.end() ? std::string() : name->second;
  }
  return out;
}

plan::PlanItem item_from(const RegularPayment& p, const std::string& id) {
  plan::PlanItem item;
  item.id = id;
  item.name = p.name;
  item.amount = p.amount;
  item.match = p.match;
  item.tolerance_pct = p.tolerance_pct;
  item.account_id = p.account_id.empty() ? std::nullopt : std::optional(p.account_id);
  item.schedule.freq = *plan::parse_frequency(p.schedule.freq);
  item.schedule.start = p.schedule.start;
  item.schedule.day = p.schedule.day;
  item.schedule.last_working = p.schedule.last_working;
  item.schedule.shift = *plan::parse_shift(p.schedule.shift);
  item.created_by = "ai";
  return item;
}

KnownPlanned known_of(const plan::PlanItem& i) {
  std::vector<Date> paid;
  for (const auto& d : i.paid) paid.push_back(d.due);
  return {i.id, i.name, i.match, i.amount, i.account_id.value_or(""), i.tolerance_pct,
          std::string(plan::frequency_key(i.schedule.freq)), i.category_id.value_or(""), i.schedule.day, paid};
}

// The items as the AI matches on their payee words alone (the pass's second look).
std::vector<plan::PlanItem> by_payee_words(const std::vector<plan::PlanItem>& items) {
  std::vector<plan::PlanItem> out = items;
  for (auto& i : out) i.match = payee_word_alternatives(i.match.empty() ? i.name : i.match + " " + i.name);
  return out;
}

// Pays the items' due dates with those of `ids` (indexes into `book`) that fit, through the
// plan's own matching.
int match_to_plan(std::vector<plan::PlanItem>& items, std::vector<Transaction>& book, const std::vector<size_t>& ids) {
  std::vector<plan::Payment> payments;
  std::vector<size_t> index;
  for (size_t i : ids) {
    const Transaction& t = book[i];
    if (t.transfer || !t.planned_id.empty()) continue;
    payments.push_back({t.id, t.date, t.amount, t.payee, t.description, t.account_id});
    index.push_back(i);
  }
  auto found = plan::match_payments(items, payments, 3);
  int matched = 0;
  for (size_t k = 0; k < payments.size(); ++k)
    if (found[k]) book[index[k]].planned_id = items[found[k]->item].id, ++matched;
  return matched;
}

// The plan's matching, then the AI's on payee words for what is left; the items keep the paid dates.
int match_both(std::vector<plan::PlanItem>& items, std::vector<Transaction>& book, const std::vector<size_t>& ids) {
  int matched = match_to_plan(items, book, ids);
  auto loose = by_payee_words(items);
  matched += match_to_plan(loose, book, ids);
  for (size_t i = 0; i < items.size(); ++i) items[i].paid = loose[i].paid;
  return matched;
}

void run_household(const Household& source, const AiSettings& settings, Totals& t) {
  Household h = source;
  const Date first = h.rows.front().tx.date;
  const int months = month_number(h.rows.back(), first);
  const auto price_truth = true_price_changes(h);
  const auto truth_of_series = series_truth(h);
  const auto categories = starter_categories();
  std::vector<Rule> rules;
  std::map<std::string, std::string> assigned;  // transaction id -> category the budget holds
  std::vector<Transaction> book;                 // transactions as the budget holds them
  std::map<std::string, size_t> row_of;
  for (size_t i = 0; i < h.rows.size(); ++i) row_of[h.rows[i].tx.id] = i;
  std::vector<plan::PlanItem> plan;
  std::map<std::string, std::string> planned_series;  // planned id -> series
  std::map<std::string, int> planned_from;             // planned id -> the month it joined the plan
  std::set<std::string> false_proposals, price_seen, pairs_seen, transfer_waits;
  std::set<std::string> guessed;  // categories the classifier set by itself, never confirmed
  std::set<std::string> payees_seen;  // cleaned payees of the months before
  std::map<std::string, int> proposed_at;  // series -> payments seen when first proposed
  std::set<std::string> proposed_again;    // hand-made series the AI proposed as new
  int rule_ids = 0;
  std::optional<Classifier> kept;      // the classifier of the month before
  std::vector<Example> kept_examples;  // and what it learned from

  // The user sets up the plan first: salary, rent or mortgage and council tax, named their way,
  // with the words left empty so the name is matched.
  for (const auto& [id, s] : truth_of_series) {
    const std::string& category = s.category;
    if (category != "c-Salary" && category != "c-Rent or mortgage" && category != "c-Council tax") continue;
    if (s.rows.size() < 3 || s.yearly) continue;
    const auto& r0 = h.rows[s.rows.front()].tx;
    std::map<int, int> days;
    for (size_t k = 0; k < std::min<size_t>(6, s.rows.size()); ++k)
      ++days[static_cast<int>(static_cast<unsigned>(h.rows[s.rows[k]].tx.date.day()))];
    plan::PlanItem item;
    item.id = "h" + std::to_string(plan.size() + 1);
    item.name = s.name.empty() ? category.substr(2) : s.name;
    item.amount = r0.amount;
    item.category_id = category;
    item.tolerance_pct = 10;
    item.schedule.start = clamp_day(r0.date.year() / r0.date.month(), 1);
    item.schedule.day = std::max_element(days.begin(), days.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    item.schedule.shift = r0.amount > 0 ? plan::Shift::before : plan::Shift::after;
    if (auto f = h.series_freq.find(id); f != h.series_freq.end() && plan::parse_frequency(f->second)) {
      item.schedule.freq = *plan::parse_frequency(f->second);
      if (item.schedule.freq != plan::Frequency::monthly) item.schedule.day.reset(), item.schedule.start = r0.date;
    }
    plan.push_back(item);
    planned_series[item.id] = id;
    planned_from[item.id] = 0;
    ++t.handmade;
  }

  for (int month = 1; month <= months; ++month) {
    std::vector<Labelled*> rows;
    for (auto& r : h.rows)
      if (month_number(r, first) == month) rows.push_back(&r);
    if (rows.empty()) continue;
    const size_t first_new = book.size();
    for (auto* r : rows) book.push_back(r->tx);

    // Transfers over the new month and the last days of the one before.
    std::vector<Transaction> window;
    std::vector<size_t> window_index;
    for (size_t i = 0; i < book.size(); ++i)
      if (i >= first_new || days_between(book[i].date, rows.front()->tx.date) <= 5) window.push_back(book[i]), window_index.push_back(i);
    for (const auto& p : find_transfers(window)) {
      if (!pairs_seen.insert(p.out_id + "+" + p.in_id).second) continue;  // found again, still unanswered
      auto& out = h.rows[row_of[p.out_id]];
      auto& in = h.rows[row_of[p.in_id]];
      bool right = !out.transfer_id.empty() && out.transfer_id == in.transfer_id;
      ++t.transfers_found;
      t.transfers_right += right;
      if (p.confidence >= settings.ai_threshold) ++t.transfers_auto, t.transfers_auto_right += right;
      // Sure pairs are made; in the first months the user answers the rest; later they wait,
      // and a pair waiting as a possible transfer is not looked at as a bill.
      const bool made = p.confidence >= settings.ai_threshold || (month <= 3 && right);
      for (size_t k = 0; k < window.size(); ++k)
        if (window[k].id == p.out_id || window[k].id == p.in_id) {
          book[window_index[k]].transfer = book[window_index[k]].transfer || made;
          if (!made) transfer_waits.insert(window[k].id);
        }
    }

    // The plan's own matching of the new payments.
    std::vector<size_t> fresh;
    for (size_t i = first_new; i < book.size(); ++i) fresh.push_back(i);
    if (std::getenv("AI_BENCH_EVIDENCE_ONLY")) match_to_plan(plan, book, fresh); else match_both(plan, book, fresh);

    // Categorising, with the classifier trained on what the budget holds so far.
    std::vector<Example> examples;
    for (size_t i = 0; i < first_new; ++i) {
      auto it = assigned.find(book[i].id);
      if (it != assigned.end())
        examples.push_back({book[i].description, book[i].payee, book[i].amount, it->second, !guessed.count(book[i].id)});
    }
    // As the service keeps it between passes: the model of the month before, taught this
    // month's examples, while it learned exactly those before them and has grown by at most a
    // tenth since its calibration; trained afresh otherwise (AI_BENCH_AFRESH=1: every month).
    auto same = [](const Example& a, const Example& b) {
      return a.description == b.description && a.payee == b.payee && a.amount == b.amount &&
             a.category_id == b.category_id && a.confirmed == b.confirmed;
    };
    std::optional<Classifier> taught;
    if (kept && !std::getenv("AI_BENCH_AFRESH") && kept_examples.size() <= examples.size() &&
        std::equal(kept_examples.begin(), kept_examples.end(), examples.begin(), same) &&
        (examples.size() - kept->calibrated_on()) * 10 <= kept->calibrated_on())
      taught = kept->learned(std::vector<Example>(examples.begin() + static_cast<long>(kept_examples.size()), examples.end()));
    const Classifier classifier = taught ? *taught : Classifier::train(categories, examples);
    ++(taught ? t.models_kept : t.models_trained);
    kept = classifier;
    kept_examples = examples;
    for (size_t i = first_new; i < book.size(); ++i) {
      const Transaction& tx = book[i];
      const Labelled& r = h.rows[row_of[tx.id]];
      if (!r.transfer_id.empty() || tx.transfer || r.truth.empty()) continue;
      auto choice = choose_category(tx, rules, classifier);
      Action action = action_for(choice, settings);
      bool right = choice && choice->category_id == r.truth;
      if (month >= 4) {
        ++t.accuracy.n, t.accuracy.right += right;
        if (!choice) ++t.need_category;
        if (!choice && std::getenv("AI_BENCH_DEBUG")) std::printf("no idea: %s (%s)\n", tx.description.c_str(), r.truth.c_str());
        if (choice && choice->source == "rule") ++t.by_rule.n, t.by_rule.right += right;
        if (choice && choice->source == "ai") {
          ++t.by_classifier.n, t.by_classifier.right += right;
          t.calibration.push_back({choice->confidence, right});
          const std::string key = clean_text(tx.description, tx.payee).key;
          (payees_seen.count(key) ? t.calibration_seen : t.calibration_new).push_back({choice->confidence, right});
          if (action == Action::apply) ++t.auto_applied.n, t.auto_applied.right += right;
          if (std::getenv("AI_BENCH_DEBUG") && action == Action::apply && !right)
            std::printf("wrong: %s | %s %lld -> %s (%.3f) truth %s\n", tx.payee.c_str(), tx.description.c_str(),
                        static_cast<long long>(tx.amount), choice->category_id.c_str(), choice->confidence, r.truth.c_str());
          if (action == Action::propose) ++t.proposed.n, t.proposed.right += right;
          if (std::getenv("AI_BENCH_DEBUG") && action == Action::propose)
            std::printf("proposed: %s | %s %lld -> %s (%.3f, score %.3f) truth %s\n", tx.payee.c_str(), tx.description.c_str(),
                        static_cast<long long>(tx.amount), choice->category_id.c_str(), choice->confidence,
                        classifier.predict(tx.description, tx.payee, tx.amount)->score, r.truth.c_str());
        }
      }
      if (month <= 3) {
        // The user fixes every wrong or missing category, and the AI learns the payee.
        if (!right) {
          if (auto learned = learn_rule(tx, r.truth, rules)) {
            if (learned->replaces) {
              for (auto& rule : rules)
                if (rule.id == learned->rule.id) rule = learned->rule;
            } else {
              learned->rule.id = "r" + std::to_string(++rule_ids);
              rules.push_back(learned->rule);
            }
          }
        }
        assigned[tx.id] = r.truth;
      } else if (action == Action::apply) {
        assigned[tx.id] = choice->category_id;
        if (choice->source == "ai") guessed.insert(tx.id);
      }
    }
    for (auto& b : book) {
      auto it = assigned.find(b.id);
      b.category_id = it == assigned.end() ? std::string() : it->second;
    }
    for (size_t i = first_new; i < book.size(); ++i) payees_seen.insert(clean_text(book[i].description, book[i].payee).key);

    // Regular payments and price changes, as at the month's end. The user says yes to every
    // regular payment proposed; approving one matches every fitting payment to it.
    Date today = rows.back()->tx.date;
    auto price_change = [&](const PriceChange& c) {
      for (auto& item : plan)
        if (item.id == c.planned_id) {
          item.amount = c.new_amount;
          if (c.new_tolerance) item.tolerance_pct = *c.new_tolerance;
        }
      const std::string& series = planned_series[c.planned_id];
      auto truth = price_truth.find(series);
      bool real = c.new_tolerance || (truth != price_truth.end() && truth->second.count(c.new_amount));
      std::string key = c.planned_id + "@" + std::to_string(c.new_amount);
      if (price_seen.insert(key).second) (c.new_tolerance ? t.room_grown : real ? t.price_found : t.price_false) += 1;
      if (std::getenv("AI_BENCH_DEBUG"))
        std::printf("month %d price change: %s (%s) %lld -> %lld%s%s\n", month, c.planned_id.c_str(), series.c_str(),
                    static_cast<long long>(c.old_amount), static_cast<long long>(c.new_amount),
                    c.new_tolerance ? " with more room" : "", real ? "" : " FALSE");
      // Approved: the payments at the new amount are the item's.
      std::vector<size_t> evidence;
      for (const auto& tid : c.transaction_ids)
        for (size_t i = 0; i < book.size(); ++i)
          if (book[i].id == tid) evidence.push_back(i);
      for (auto& item : plan)
        if (item.id == c.planned_id) {
          std::vector<plan::PlanItem> one = by_payee_words({item});
          match_to_plan(one, book, evidence);
          item.paid = one[0].paid;
        }
    };
    {
      std::vector<KnownPlanned> known;
      for (const auto& item : plan) known.push_back(known_of(item));
      for (const auto& c : find_price_changes(known, book)) price_change(c);
    }

    std::vector<KnownPlanned> known;
    for (const auto& item : plan) known.push_back(known_of(item));
    RegularHints hints;
    hints.categories = categories;
    hints.guess = [&](const Transaction& tx) {
      auto p = classifier.predict(tx.description, tx.payee, tx.amount);
      return p && p->confidence >= 0.6 ? p->category_id : std::string();
    };
    std::vector<Transaction> looked_at = book;
    for (auto& b : looked_at) b.transfer = b.transfer || transfer_waits.count(b.id);
    for (const auto& p : find_regular_payments(looked_at, known, today, working_day, hints)) {
      std::map<std::string, int> votes;
      for (const auto& id : p.transaction_ids) ++votes[h.rows[row_of[id]].series];
      auto best = std::max_element(votes.begin(), votes.end(), [](auto& a, auto& b) { return a.second < b.second; });
      std::string series = best->first;
      std::string key = series.empty() ? p.match + "|" + p.account_id : series;
      if (std::getenv("AI_BENCH_DEBUG"))
        std::printf("month %d %s: %s \"%s\" (%s) %lld %s day %d%s shift %s, %zu payments, %.2f sure, category %s\n", month,
                    p.planned_id.empty() ? "proposal" : "fits the plan", p.match.c_str(), p.name.c_str(), series.c_str(),
                    static_cast<long long>(p.amount), p.schedule.freq.c_str(), p.schedule.day.value_or(0),
                    p.schedule.last_working ? " last working" : "", p.schedule.shift.c_str(), p.transaction_ids.size(),
                    p.confidence, p.category_id.c_str());
      std::vector<size_t> evidence;
      for (const auto& tid : p.transaction_ids)
        for (size_t i = 0; i < book.size(); ++i)
          if (book[i].id == tid) evidence.push_back(i);
      if (!p.planned_id.empty() && p.price_changed) {
        // The plan's already, at a new amount: a price change of that item.
        PriceChange c;
        c.planned_id = p.planned_id;
        for (const auto& item : plan)
          if (item.id == p.planned_id) c.old_amount = item.amount;
        c.new_amount = p.amount;
        c.transaction_ids = p.transaction_ids;
        price_change(c);
        continue;
      }
      if (!p.planned_id.empty()) {
        // Already the plan's: its payments are matched to the item, on its payee words; an item
        // that knew them by their category alone learns their words.
        for (size_t k = 0; k < plan.size(); ++k) {
          if (plan[k].id != p.planned_id) continue;
          if (p.new_words) plan[k].match = (plan[k].match.empty() ? plan[k].name : plan[k].match) + ", " + p.match;
          std::vector<plan::PlanItem> one = by_payee_words({plan[k]});
          match_to_plan(one, book, evidence);
          plan[k].paid = one[0].paid;
        }
        if (planned_series[p.planned_id] == series) ++t.fitted_right; else ++t.fitted_wrong;
        continue;
      }
      bool handmade = false;
      for (const auto& [pid, s] : planned_series)
        if (s == series && pid[0] == 'h') handmade = true;
      if (handmade) {
        proposed_again.insert(series);
      } else if (series.empty() || !h.series.count(series)) {
        false_proposals.insert(key);
      } else if (!proposed_at.count(series)) {
        const auto& st = truth_of_series.at(series);
        int seen = 0;
        for (size_t row : st.rows) seen += month_number(h.rows[row], first) <= month;
        proposed_at[series] = seen;
        ++t.series_found;
        t.series_in_time += seen <= (st.yearly ? 2 : 3);
        // Named as a person would, never one word cut from a longer text.
        bool cut = p.name.find(' ') == std::string::npos &&
                   std::none_of(seeds().payees.begin(), seeds().payees.end(),
                                [&](const SeedPayee& sp) { return fold(sp.text) == fold(p.name); });
        for (const auto& tid : p.transaction_ids) {
          auto clean = clean_text(h.rows[row_of[tid]].tx.description, h.rows[row_of[tid]].tx.payee);
          if (clean.payee.find(' ') == std::string::npos) cut = false;
        }
        t.names_cut += cut;
        t.names.push_back(st.name + " -> " + p.name + (p.category_id.empty() ? "" : " [" + p.category_id.substr(2) + "]"));
        t.series_categorised += !p.category_id.empty();
        t.series_category_right += p.category_id == st.category;
      }
      std::string id = "p" + std::to_string(plan.size() + 1);
      plan.push_back(item_from(p, id));
      plan.back().category_id = p.category_id.empty() ? std::nullopt : std::optional(p.category_id);
      planned_series[id] = series;
      planned_from[id] = month;
      for (size_t i : evidence) book[i].planned_id = id;
      // The rest of the history that fits it (AI_BENCH_EVIDENCE_ONLY=1: only the payments shown).
      if (std::getenv("AI_BENCH_EVIDENCE_ONLY")) continue;
      std::vector<plan::PlanItem> one{plan.back()};
      std::vector<size_t> all(book.size());
      for (size_t i = 0; i < all.size(); ++i) all[i] = i;
      match_to_plan(one, book, all);
      plan.back().paid = one[0].paid;
    }
  }
  for (const auto& r : h.rows)
    if (!r.transfer_id.empty() && r.tx.amount < 0) ++t.transfers_true;
  // Payments of series in the plan left unmatched after the item joined it: each is a false
  // "not seen" on Home and Plan.
  for (const auto& [pid, series] : planned_series) {
    if (series.empty() || !truth_of_series.count(series)) continue;
    for (size_t row : truth_of_series.at(series).rows) {
      if (month_number(h.rows[row], first) <= planned_from[pid]) continue;
      ++t.plan_payments;
      for (const auto& b : book)
        if (b.id == h.rows[row].tx.id && b.planned_id.empty()) {
          ++t.plan_unmatched;
          if (std::getenv("AI_BENCH_DEBUG"))
            std::printf("unmatched payment of %s (%s): %s %s | %s %lld\n", series.c_str(), pid.c_str(),
                        format_date(b.date).c_str(), b.payee.c_str(), b.description.c_str(), static_cast<long long>(b.amount));
        }
    }
  }
  std::set<std::string> handmade;
  for (const auto& [pid, series] : planned_series)
    if (pid[0] == 'h') handmade.insert(series);
  if (std::getenv("AI_BENCH_DEBUG"))
    for (const auto& s : h.series)
      if (!proposed_at.count(s) && !handmade.count(s)) std::printf("missed regular payment: %s\n", s.c_str());
  for (const auto& s : h.series) t.series_true += !handmade.count(s);
  t.series_false += static_cast<long>(false_proposals.size());
  t.proposed_again += static_cast<long>(proposed_again.size());
  for (const auto& [series, amounts] : price_truth)
    if (proposed_at.count(series) || handmade.count(series)) t.price_true += static_cast<long>(amounts.size());
  t.years += static_cast<double>(days_between(first, h.rows.back().tx.date) + 1) / 365.25;
}

double time_import_pass() {
  const Date from = *parse_date("2025-01-01");
  Household history = HouseholdMaker(101).make(from, 365, working_day);
  Household import = HouseholdMaker(202).make(from, 420, working_day);
  import.rows.resize(std::min<size_t>(1000, import.rows.size()));
  std::vector<Example> examples;
  for (const auto& r : history.rows)
    if (!r.truth.empty()) examples.push_back({r.tx.description, "", r.tx.amount, r.truth});
  std::vector<Transaction> txs;
  for (auto& r : import.rows) txs.push_back(r.tx);
  std::vector<Rule> rules;
  for (int i = 0; i < 40; ++i) rules.push_back({"r" + std::to_string(i), "equals", "LOCAL SHOP " + std::to_string(i), {}, Pence{-1}, {}, "c-Groceries", "learned", 0});

  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    const Classifier c = Classifier::train(starter_categories(), examples);
    auto pairs = find_transfers(txs);
    int categorised = 0;
    for (const auto& tx : txs) categorised += choose_category(tx, rules, c).has_value();
    auto regular = find_regular_payments(txs, {}, txs.back().date, working_day);
    auto changes = find_price_changes({}, txs);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, seconds);
    if (round == 0)
      std::printf("import pass: %zu transactions, %zu history, %d categorised, %zu pairs, %zu regular\n", txs.size(),
                  examples.size(), categorised, pairs.size(), regular.size());
    (void)changes;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int households = 10;
  std::string truth_file;
  bool names = false;
  AiSettings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    if (flag == "--households") households = std::atoi(argv[i + 1]);
    if (flag == "--threshold") settings.ai_threshold = std::atof(argv[i + 1]);
    if (flag == "--truth") truth_file = argv[i + 1];
    if (flag == "--names") names = std::string_view(argv[i + 1]) == "1";
  }
  Totals t;
  long rows = 0;
  if (!truth_file.empty()) {
    Household h = load_truth(truth_file);
    rows = static_cast<long>(h.rows.size());
    households = 1;
    run_household(h, settings, t);
  } else {
    for (int s = 1; s <= households; ++s) {
      Household h = HouseholdMaker(static_cast<unsigned>(s)).make(*parse_date("2025-01-01"), 365, working_day);
      rows += static_cast<long>(h.rows.size());
      run_household(h, settings, t);
    }
  }
  std::printf("households: %d%s%s (%ld transactions over %.1f years), threshold %.2f\n", households,
              truth_file.empty() ? "" : " from ", truth_file.c_str(), rows, t.years, settings.ai_threshold);
  std::printf("classifier: kept and taught in %ld months, trained afresh in %ld\n", t.models_kept, t.models_trained);
  std::printf("\n## Categories, from month 4\n");
  std::printf("accuracy (rules, learned payees and classifier together): %.1f%% of %ld\n", 100 * t.accuracy.rate(), t.accuracy.n);
  std::printf("  by rules and learned payees: %.1f%% right of %ld\n", 100 * t.by_rule.rate(), t.by_rule.n);
  std::printf("  by the classifier: %.1f%% right of %ld\n", 100 * t.by_classifier.rate(), t.by_classifier.n);
  std::printf("  no idea (need a category): %ld\n", t.need_category);
  std::printf("auto-applied precision (classifier, at or above threshold): %.1f%% of %ld (%.1f%% of classifier choices)\n",
              100 * t.auto_applied.rate(), t.auto_applied.n,
              t.by_classifier.n ? 100.0 * static_cast<double>(t.auto_applied.n) / static_cast<double>(t.by_classifier.n) : 0.0);
  std::printf("proposed into Review: %ld, %.1f%% of them right\n", t.proposed.n, 100 * t.proposed.rate());

  auto reliability = [](const char* title, const std::vector<CalibrationPoint>& points) {
    std::printf("\n## %s\n", title);
    std::printf("| confidence | n | mean confidence | right |\n|---|---|---|---|\n");
    double ece = 0;
    for (int b = 0; b < 10; ++b) {
      double lo = b / 10.0, hi = (b + 1) / 10.0, sum = 0, right = 0, n = 0;
      for (const auto& p : points)
        if (p.score >= lo && (p.score < hi || (b == 9 && p.score <= 1.0))) sum += p.score, right += p.correct, n += 1;
      if (n == 0) continue;
      ece += std::abs(sum - right) / static_cast<double>(points.size());
      std::printf("| %d–%d%% | %.0f | %.1f%% | %.1f%% |\n", b * 10, b * 10 + 10, n, 100 * sum / n, 100 * right / n);
    }
    std::printf("expected calibration error: %.1f points\n", 100 * ece);
  };
  reliability("Calibration of the classifier's confidence, from month 4", t.calibration);
  reliability("... of payees met for the first time", t.calibration_new);
  reliability("... of payees met before", t.calibration_seen);

  std::printf("\n## Transfers\n");
  std::printf("true pairs: %ld; pairs found: %ld, %ld right: recall %.1f%%, precision %.1f%%\n", t.transfers_true,
              t.transfers_found, t.transfers_right, 100.0 * static_cast<double>(t.transfers_right) / static_cast<double>(t.transfers_true),
              t.transfers_found ? 100.0 * static_cast<double>(t.transfers_right) / static_cast<double>(t.transfers_found) : 0.0);
  std::printf("made by themselves (at or above threshold): %ld, precision %.1f%%\n", t.transfers_auto,
              t.transfers_auto ? 100.0 * static_cast<double>(t.transfers_auto_right) / static_cast<double>(t.transfers_auto) : 0.0);

  std::printf("\n## Regular payments (proposals accepted as they come, checked at every month end)\n");
  auto pct = [](long a, long b) { return b ? 100.0 * static_cast<double>(a) / static_cast<double>(b) : 0.0; };
  std::printf("true regular payments not planned by hand: %ld; proposed: %ld (%.1f%%), within three payments (yearly: two): "
              "%ld (%.1f%%)\n",
              t.series_true, t.series_found, pct(t.series_found, t.series_true), t.series_in_time, pct(t.series_in_time, t.series_true));
  std::printf("false proposals: %ld (%.1f a year)\n", t.series_false, static_cast<double>(t.series_false) / t.years);
  std::printf("named: %ld cut to one word of a longer text; given a category: %ld, the right one: %ld\n", t.names_cut,
              t.series_categorised, t.series_category_right);
  std::printf("planned by hand first: %ld; proposed again as new: %ld; series matched to an item instead: %ld right, %ld wrong\n",
              t.handmade, t.proposed_again, t.fitted_right, t.fitted_wrong);
  std::printf("payments of planned series after they joined the plan: %ld, left unmatched: %ld (%.1f%%)\n", t.plan_payments,
              t.plan_unmatched, pct(t.plan_unmatched, t.plan_payments));
  std::printf("price changes: %ld of %ld found, %ld false; bills that vary given more room: %ld\n", t.price_found,
              t.price_true, t.price_false, t.room_grown);
  if (names)
    for (const auto& n : t.names) std::printf("  %s\n", n.c_str());

  std::printf("\n## Speed\n");
  double seconds = time_import_pass();
  std::printf("one AI pass over a 1,000-transaction import (train, transfers, categories, regular payments): %.0f ms\n",
              1000 * seconds);
  return 0;
}
