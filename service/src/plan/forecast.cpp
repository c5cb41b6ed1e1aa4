#include "plan/forecast.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace ostrel::plan {

namespace {

constexpr std::string_view kBudgetItemName = "Budgeted spending";

int kind_rank(const std::string& kind) {
  if (kind == "late") return 0;
  if (kind == "planned") return 1;
  return 2;
}

}  // namespace

Result<int> parse_forecast_months(std::string_view text) {
  const char* sentence = "How far ahead must be a whole number of months from 1 to 12.";
  if (text.empty() || text.size() > 2) return Result<int>::refuse(sentence);
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return Result<int>::refuse(sentence);
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > kMaxForecastMonths) return Result<int>::refuse(sentence);
  return n;
}

std::string main_account(std::span<const Account> accounts) {
  for (const Account& a : accounts)
    if (!a.archived && a.kind == "current") return a.id;
  for (const Account& a : accounts)
    if (!a.archived) return a.id;
  return accounts.empty() ? std::string{} : accounts.front().id;
}

Forecast build_forecast(const BudgetData& data, std::span<const Account> accounts, int months) {
  months = std::clamp(months, 1, kMaxForecastMonths);
  const Date today = data.today;
  const BudgetMonth first = budget_month_containing(today, data.month_start);
  const BudgetMonth last = budget_month(add_months(first.key, months - 1), data.month_start);

  Forecast f;
  f.to = last.to;
  const int n = days_between(today, f.to) + 1;
  f.days.resize(n);
  for (int i = 0; i < n; ++i) f.days[i].date = add_days(today, i);
  auto day_index = [&](Date d) { return days_between(today, d); };

  const std::string main = main_account(accounts);
  std::unordered_set<std::string_view> known;
  for (const Account& a : accounts) known.insert(a.id);

  // The plan: dates to come on their day, unseen dates still expected tomorrow.
  const Date lookback = add_days(today, -match_window(data.late_days).after_days);
  const int tomorrow = std::min(1, n - 1);
  for (const DueEntry& e : due_dates(data.plan, lookback, f.to, today, data.late_days)) {
    if (e.paid_by) continue;
    const bool past = e.date < today;
    const std::string account =
        e.account_id && known.contains(*e.account_id) ? *e.account_id : main;
    f.days[past ? tomorrow : day_index(e.date)].items.push_back(
        ForecastItem{e.name, e.amount, past ? "late" : "planned", account, e.planned_id});
  }

  // The rest of each spending category's budget, month by month, over the days left.
  std::unordered_map<std::string_view, CategoryKind> kinds;
  for (const Category& c : data.categories) kinds[c.id] = c.kind;
  // Only this month's transactions and later ones matter; years of history need not be read
  // once per month.
  std::vector<Transaction> recent;
  for (const Transaction& t : data.transactions)
    if (t.date >= first.from) recent.push_back(t);
  BudgetData ahead = data;
  ahead.transactions = recent;
  for (int k = 0; k < months; ++k) {
    const MonthSummary summary = month_summary(ahead, add_months(first.key, k));
    Pence remaining = 0;
    for (const CategoryLine& line : summary.categories)
      if (kinds[line.category_id] == CategoryKind::expense && line.left > 0) remaining += line.left;
    if (remaining == 0) continue;
    const Date from = std::max(summary.month.from, today);
    const int spread_days = days_between(from, summary.month.to) + 1;
    const Pence each = remaining / spread_days;
    const Pence extra = remaining % spread_days;  // a penny more on the first days
    for (int i = 0; i < spread_days; ++i) {
      const Pence amount = each + (i < extra ? 1 : 0);
      if (amount == 0) continue;
      f.days[day_index(add_days(from, i))].items.push_back(
          ForecastItem{std::string(kBudgetItemName), -amount, "budget", main, {}});
    }
  }

  // Balances: all accounts together day by day, and each account at the end.
  std::unordered_map<std::string, Pence> account_end;
  for (const Account& a : accounts) {
    f.start_balance += a.balance;
    account_end[a.id] += a.balance;
  }
  Pence balance = f.start_balance;
  for (ForecastDay& day : f.days) {
    std::stable_sort(day.items.begin(), day.items.end(),
                     [](const ForecastItem& a, const ForecastItem& b) {
                       return kind_rank(a.kind) < kind_rank(b.kind);
                     });
    for (const ForecastItem& item : day.items) {
      balance += item.amount;
      if (!item.account_id.empty()) account_end[item.account_id] += item.amount;
    }
    day.balance = balance;
    if (&day == &f.days.front() || day.balance < f.lowest_balance) {
      f.lowest_balance = day.balance;
      f.lowest_date = day.date;
    }
  }
  for (int k = 0; k < months; ++k) {
    const BudgetMonth month = budget_month(add_months(first.key, k), data.month_start);
    f.month_ends.push_back(MonthEnd{month.key, f.days[day_index(month.to)].balance});
  }
  for (const Account& a : accounts)
    f.accounts.push_back(AccountForecast{a.id, a.name, a.balance, account_end[a.id]});
  return f;
}

}  // namespace ostrel::plan
