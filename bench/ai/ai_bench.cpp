// Measures the AI on synthetic households, months in order, acting as a user who corrects every
// wrong category in the first three months only:
//   - categorisation accuracy and auto-applied precision from month 4;
//   - calibration of the classifier's confidence (reliability by tenths, expected error);
//   - transfer pairs found and their precision;
//   - regular payments proposed (true and false) and price changes found;
//   - the time of one AI pass over a 1,000-transaction import.
// Usage: ai_bench [--truth FILE] [--households N] [--threshold T]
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
#include <set>
#include <string_view>

#include "ai/categorise.h"
#include "ai/recurring.h"
#include "ai/transfers.h"
#include "household.h"

using namespace ostrel;
using namespace ostrel::ai;
using namespace ostrel::bench;

namespace {

std::vector<Category> starter_categories() {
  const char* income[] = {"Salary", "Benefits", "Other income"};
  const char* spending[] = {"Rent or mortgage", "Council tax", "Energy", "Water", "Phone and internet", "Insurance",
                            "Subscriptions", "Groceries", "Transport", "Health", "Personal care", "Household",
                            "Childcare", "Eating out", "Takeaways", "Shopping", "Entertainment", "Holidays",
                            "Gifts", "Savings", "Debt repayments", "Cash", "Fees and charges", "Other spending"};
  std::vector<Category> out;
  for (const char* n : income) out.push_back({std::string("c-") + n, n, true});
  for (const char* n : spending) out.push_back({std::string("c-") + n, n, false});
  return out;
}

// Weekends and the England and Wales bank holidays of 2025 and 2026.
bool working_day(Date d) {
  static const std::set<int> holidays = [] {
    std::set<int> s;
    for (const char* t : {"2025-01-01", "2025-04-18", "2025-04-21", "2025-05-05", "2025-05-26", "2025-08-25",
                          "2025-12-25", "2025-12-26", "2026-01-01", "2026-04-03", "2026-04-06"})
      s.insert(day_number(*parse_date(t)));
    return s;
  }();
  return !is_weekend(d) && !holidays.count(day_number(d));
}

struct Tally {
  long n = 0, right = 0;
  double rate() const { return n ? static_cast<double>(right) / static_cast<double>(n) : 0; }
};

struct Totals {
  Tally accuracy, auto_applied, by_rule, by_classifier, proposed;
  long need_category = 0;
  long transfers_true = 0, transfers_found = 0, transfers_right = 0, transfers_auto = 0, transfers_auto_right = 0;
  long series_true = 0, series_found = 0, series_false = 0;
  long price_true = 0, price_found = 0, price_false = 0;
  std::vector<CalibrationPoint> calibration;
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
    r.tx.description = t.at("description").get<std::string>();  // the statement has no payee column
    if (!t.at("category").is_null()) r.truth = "c-" + t.at("category").get<std::string>();
    if (!t.at("transfer_pair").is_null()) {
      std::string other = t.at("transfer_pair").is_array() ? t.at("transfer_pair")[0].get<std::string>()
                                                           : t.at("transfer_pair").get<std::string>();
      r.transfer_id = std::min(other, r.tx.id) + "+" + std::max(other, r.tx.id);
    }
    if (t.contains("regular") && !t.at("regular").is_null()) r.series = t.at("regular").get<std::string>();
    h.rows.push_back(std::move(r));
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

void run_household(const Household& source, const AiSettings& settings, Totals& t) {
  Household h = source;
  const Date first = h.rows.front().tx.date;
  const int months = month_number(h.rows.back(), first);
  const auto price_truth = true_price_changes(h);
  const auto categories = starter_categories();
  std::vector<Rule> rules;
  std::map<std::string, std::string> assigned;  // transaction id -> category the budget holds
  std::vector<Transaction> book;                 // transactions as the budget holds them
  std::map<std::string, size_t> row_of;
  for (size_t i = 0; i < h.rows.size(); ++i) row_of[h.rows[i].tx.id] = i;
  std::vector<KnownPlanned> plan;
  std::set<std::string> proposed_series, false_proposals;
  std::map<std::string, std::string> planned_series;  // planned id -> series
  std::set<std::string> price_seen;
  int rule_ids = 0;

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
      auto& out = h.rows[row_of[p.out_id]];
      auto& in = h.rows[row_of[p.in_id]];
      bool right = !out.transfer_id.empty() && out.transfer_id == in.transfer_id;
      ++t.transfers_found;
      t.transfers_right += right;
      if (p.confidence >= settings.ai_threshold) ++t.transfers_auto, t.transfers_auto_right += right;
      // Sure pairs are made; in the first months the user answers the rest; later they wait.
      if (p.confidence >= settings.ai_threshold || (month <= 3 && right)) {
        for (size_t k = 0; k < window.size(); ++k)
          if (window[k].id == p.out_id || window[k].id == p.in_id) book[window_index[k]].transfer = true;
      }
    }

    // Categorising, with the classifier trained on what the budget holds so far.
    std::vector<Example> examples;
    for (size_t i = 0; i < first_new; ++i) {
      auto it = assigned.find(book[i].id);
      if (it != assigned.end()) examples.push_back({book[i].description, book[i].payee, book[i].amount, it->second});
    }
    const Classifier classifier = Classifier::train(categories, examples);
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
          if (action == Action::apply) ++t.auto_applied.n, t.auto_applied.right += right;
          if (std::getenv("AI_BENCH_DEBUG") && action == Action::apply && !right)
            std::printf("wrong: %s %lld -> %s (%.3f) truth %s\n", tx.description.c_str(), static_cast<long long>(tx.amount),
                        choice->category_id.c_str(), choice->confidence, r.truth.c_str());
          if (action == Action::propose) ++t.proposed.n, t.proposed.right += right;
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
      }
    }

    // Regular payments and price changes, as at the month's end; the user says yes to every
    // regular payment proposed, which then joins the plan.
    Date today = rows.back()->tx.date;
    for (const auto& p : find_regular_payments(book, plan, today, working_day)) {
      std::map<std::string, int> votes;
      for (const auto& id : p.transaction_ids) ++votes[h.rows[row_of[id]].series];
      auto best = std::max_element(votes.begin(), votes.end(), [](auto& a, auto& b) { return a.second < b.second; });
      std::string series = best->first;
      std::string key = series.empty() ? p.match + "|" + p.account_id : series;
      if (std::getenv("AI_BENCH_DEBUG"))
        std::printf("month %d proposal: %s (%s) %lld %s day %d%s shift %s, %zu payments, %.2f sure\n", month,
                    p.match.c_str(), series.c_str(), static_cast<long long>(p.amount), p.schedule.freq.c_str(),
                    p.schedule.day.value_or(0), p.schedule.last_working ? " last working" : "", p.schedule.shift.c_str(),
                    p.transaction_ids.size(), p.confidence);
      if (series.empty() || !h.series.count(series)) {
        false_proposals.insert(key);
      } else {
        proposed_series.insert(series);
      }
      std::string id = "p" + std::to_string(plan.size() + 1);
      plan.push_back({id, p.name, p.match, p.amount, p.account_id, p.tolerance_pct});
      planned_series[id] = series;
      for (const auto& tid : p.transaction_ids)
        for (auto& b : book)
          if (b.id == tid) b.planned_id = id;
    }
    for (const auto& c : find_price_changes(plan, book)) {
      for (auto& item : plan)
        if (item.id == c.planned_id) item.amount = c.new_amount;
      const std::string& series = planned_series[c.planned_id];
      auto truth = price_truth.find(series);
      bool real = truth != price_truth.end() && truth->second.count(c.new_amount);
      std::string key = c.planned_id + "@" + std::to_string(c.new_amount);
      if (price_seen.insert(key).second) (real ? t.price_found : t.price_false) += 1;
    }
  }
  for (const auto& r : h.rows)
    if (!r.transfer_id.empty() && r.tx.amount < 0) ++t.transfers_true;
  if (std::getenv("AI_BENCH_DEBUG"))
    for (const auto& s : h.series)
      if (!proposed_series.count(s)) std::printf("missed regular payment: %s\n", s.c_str());
  t.series_true += static_cast<long>(h.series.size());
  t.series_found += static_cast<long>(proposed_series.size());
  t.series_false += static_cast<long>(false_proposals.size());
  for (const auto& [series, amounts] : price_truth)
    if (proposed_series.count(series)) t.price_true += static_cast<long>(amounts.size());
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
  AiSettings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    if (flag == "--households") households = std::atoi(argv[i + 1]);
    if (flag == "--threshold") settings.ai_threshold = std::atof(argv[i + 1]);
    if (flag == "--truth") truth_file = argv[i + 1];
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
  std::printf("\n## Categories, from month 4\n");
  std::printf("accuracy (rules, learned payees and classifier together): %.1f%% of %ld\n", 100 * t.accuracy.rate(), t.accuracy.n);
  std::printf("  by rules and learned payees: %.1f%% right of %ld\n", 100 * t.by_rule.rate(), t.by_rule.n);
  std::printf("  by the classifier: %.1f%% right of %ld\n", 100 * t.by_classifier.rate(), t.by_classifier.n);
  std::printf("  no idea (need a category): %ld\n", t.need_category);
  std::printf("auto-applied precision (classifier, at or above threshold): %.1f%% of %ld (%.1f%% of classifier choices)\n",
              100 * t.auto_applied.rate(), t.auto_applied.n,
              t.by_classifier.n ? 100.0 * static_cast<double>(t.auto_applied.n) / static_cast<double>(t.by_classifier.n) : 0.0);
  std::printf("proposed into Review: %ld, %.1f%% of them right\n", t.proposed.n, 100 * t.proposed.rate());

  std::printf("\n## Calibration of the classifier's confidence, from month 4\n");
  std::printf("| confidence | n | mean confidence | right |\n|---|---|---|---|\n");
  double ece = 0;
  for (int b = 0; b < 10; ++b) {
    double lo = b / 10.0, hi = (b + 1) / 10.0, sum = 0, right = 0, n = 0;
    for (const auto& p : t.calibration)
      if (p.score >= lo && (p.score < hi || (b == 9 && p.score <= 1.0))) sum += p.score, right += p.correct, n += 1;
    if (n == 0) continue;
    ece += std::abs(sum - right) / static_cast<double>(t.calibration.size());
    std::printf("| %d–%d%% | %.0f | %.1f%% | %.1f%% |\n", b * 10, b * 10 + 10, n, 100 * sum / n, 100 * right / n);
  }
  std::printf("expected calibration error: %.1f points\n", 100 * ece);

  std::printf("\n## Transfers\n");
  std::printf("true pairs: %ld; pairs found: %ld, %ld right: recall %.1f%%, precision %.1f%%\n", t.transfers_true,
              t.transfers_found, t.transfers_right, 100.0 * static_cast<double>(t.transfers_right) / static_cast<double>(t.transfers_true),
              t.transfers_found ? 100.0 * static_cast<double>(t.transfers_right) / static_cast<double>(t.transfers_found) : 0.0);
  std::printf("made by themselves (at or above threshold): %ld, precision %.1f%%\n", t.transfers_auto,
              t.transfers_auto ? 100.0 * static_cast<double>(t.transfers_auto_right) / static_cast<double>(t.transfers_auto) : 0.0);

  std::printf("\n## Regular payments (proposals accepted as they come, checked at every month end)\n");
  std::printf("true regular payments: %ld; proposed: %ld (%.1f%%); false proposals: %ld (%.1f a year)\n", t.series_true,
              t.series_found, 100.0 * static_cast<double>(t.series_found) / static_cast<double>(t.series_true), t.series_false,
              static_cast<double>(t.series_false) / t.years);
  std::printf("price changes: %ld of %ld found, %ld false\n", t.price_found, t.price_true, t.price_false);

  std::printf("\n## Speed\n");
  double seconds = time_import_pass();
  std::printf("one AI pass over a 1,000-transaction import (train, transfers, categories, regular payments): %.0f ms\n",
              1000 * seconds);
  return 0;
}
