#include "plan/home.h"

namespace ostrel::plan {

HomeFigures home_figures(const BudgetData& data, std::span<const Account> accounts) {
  HomeFigures h;
  const MonthSummary summary =
      month_summary(data, budget_month_containing(data.today, data.month_start).key);
  h.month = summary.month;
  h.days_left = days_left(h.month, data.today);
  h.totals = summary.totals;
  h.left = h.totals.budgeted - h.totals.spent - h.totals.planned_left;
  h.per_day = h.left > 0 && h.days_left > 0 ? h.left / h.days_left : 0;
  const Forecast f = build_forecast(data, accounts, 1);
  h.end_of_month_balance = f.days.back().balance;
  h.end_of_month_date = f.to;
  h.lowest_balance = f.lowest_balance;
  h.lowest_date = f.lowest_date;
  h.upcoming = upcoming(data.plan, data.today, data.late_days, 10);
  return h;
}

}  // namespace ostrel::plan
