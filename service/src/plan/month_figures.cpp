#include "plan/month_figures.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace ostrel::plan {

namespace {

// Signed sums for one budget month, per category.
struct MonthSums {
  std::unordered_map<std::string, Pence> moved;         // net transactions
  std::unordered_map<std::string, Pence> planned;       // all due dates
  std::unordered_map<std::string, Pence> planned_left;  // unpaid, still expected
  Pence uncategorised_out = 0;
};

MonthSums sum_month(const BudgetData& data, const BudgetMonth& month, bool with_plan) {
  MonthSums sums;
  std::unordered_set<std::string_view> known;
  for (const Category& c : data.categories) known.insert(c.id);
  for (const Transaction& t : data.transactions) {
    if (t.transfer || !month.contains(t.date)) continue;
    if (t.category_id && known.contains(*t.category_id))
      sums.moved[*t.category_id] += t.amount;
    else if (t.amount < 0)
      sums.uncategorised_out -= t.amount;
  }
  if (!with_plan) return sums;
  for (const DueEntry& e : due_list(data.plan, month, data.today, data.late_days)) {
    if (!e.category_id) continue;
    sums.planned[*e.category_id] += e.amount;
    if (!e.paid_by && still_expected(e.date, data.today, data.late_days))
      sums.planned_left[*e.category_id] += e.amount;
  }
  return sums;
}

Pence get(const std::unordered_map<std::string, Pence>& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? 0 : it->second;
}

// Per category, the latest amount set in month `m` or before (a later entry wins a tie).
std::unordered_map<std::string_view, const SetAmount*> latest_amounts(const BudgetData& data,
                                                                      MonthKey m) {
  std::unordered_map<std::string_view, const SetAmount*> latest;
  for (const SetAmount& a : data.amounts) {
    if (m < a.month) continue;
    const SetAmount*& best = latest[a.category_id];
    if (!best || best->month <= a.month) best = &a;
  }
  return latest;
}

std::string status_of(CategoryKind kind, Pence budgeted, Pence used, Pence left) {
  if (kind == CategoryKind::income) return "income";
  if (left < 0) return "over";
  if (budgeted > 0 && used * 10 >= budgeted * 9) return "near";
  return "ok";
}

}  // namespace

Pence size_for(CategoryKind kind, Pence signed_sum) {
  return std::max<Pence>(0, kind == CategoryKind::income ? signed_sum : -signed_sum);
}

Pence round_to_pounds(Pence p) { return p >= 0 ? (p + 50) / 100 * 100 : -round_to_pounds(-p); }
Pence ceil_to_pounds(Pence p) { return p >= 0 ? (p + 99) / 100 * 100 : -((-p) / 100 * 100); }

MonthSummary month_summary(const BudgetData& data, MonthKey m) {
  MonthSummary out;
  out.month = budget_month(m, data.month_start);
  out.previous = previous_month(m);
  out.next = next_month(m);
  const MonthSums sums = sum_month(data, out.month, true);
  const auto latest = latest_amounts(data, m);
  out.totals.uncategorised_out = sums.uncategorised_out;

  for (const Category& c : data.categories) {
    CategoryLine line;
    line.category_id = c.id;
    line.spent = size_for(c.kind, get(sums.moved, c.id));
    if (c.archived && line.spent == 0) continue;
    line.planned_left = size_for(c.kind, get(sums.planned_left, c.id));
    if (auto it = latest.find(c.id); it != latest.end()) {
      const SetAmount* set = it->second;
      line.budgeted = set->amount;
      line.set_by = set->set_by;
    } else {
      line.budgeted = size_for(c.kind, get(sums.planned, c.id));
      line.from_plan = true;
    }
    line.left = line.budgeted - line.spent - line.planned_left;
    line.status = status_of(c.kind, line.budgeted, line.spent + line.planned_left, line.left);

    MonthTotals& t = out.totals;
    if (c.kind == CategoryKind::income) {
      t.income_budgeted += line.budgeted;
      t.income_received += line.spent;
      t.income_planned_left += line.planned_left;
    } else {
      t.budgeted += line.budgeted;
      t.spent += line.spent;
      t.planned_left += line.planned_left;
    }
    out.categories.push_back(std::move(line));
  }
  return out;
}

std::vector<Suggestion> suggest_amounts(const BudgetData& data, MonthKey m) {
  const MonthKey current = budget_month_containing(data.today, data.month_start).key;
  const MonthKey before = std::min(m, current);

  std::optional<Date> history_from = data.history_from;
  if (!history_from)
    for (const Transaction& t : data.transactions)
      if (!history_from || t.date < *history_from) history_from = t.date;

  // Spending per category over the full months the budget has history for.
  std::unordered_map<std::string, Pence> total;
  int counted = 0;
  for (int back = 1; back <= 3; ++back) {
    BudgetMonth month = budget_month(add_months(before, -back), data.month_start);
    if (!history_from || month.from < *history_from) continue;
    ++counted;
    MonthSums sums = sum_month(data, month, false);
    for (const Category& c : data.categories)
      total[c.id] += size_for(c.kind, get(sums.moved, c.id));
  }

  const MonthSummary summary = month_summary(data, m);
  const MonthSums this_month = sum_month(data, summary.month, true);
  std::vector<Suggestion> out;
  for (const Category& c : data.categories) {
    if (c.archived) continue;
    Suggestion s;
    s.category_id = c.id;
    for (const CategoryLine& line : summary.categories)
      if (line.category_id == c.id) s.current = line.budgeted;
    s.average = counted ? get(total, c.id) / counted : 0;
    s.planned = size_for(c.kind, get(this_month.planned, c.id));
    s.suggested = std::max(round_to_pounds(s.average), ceil_to_pounds(s.planned));
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace ostrel::plan
