#pragma once
// The home page's figures for the current budget month that are plain arithmetic.
#include <span>
#include <vector>

#include "plan/month_figures.h"
#include "plan/forecast.h"
#include "plan/plan.h"

namespace ostrel::plan {

struct HomeFigures {
  BudgetMonth month;
  int days_left = 0;
  MonthTotals totals;
  Pence left = 0;     // budgeted - spent - planned_left of the spending categories; signed
  Pence per_day = 0;  // left over the days left, in whole pence; 0 when nothing is left
  Pence end_of_month_balance = 0;  // forecast of all accounts at the month's last day
  Date end_of_month_date;
  Pence lowest_balance = 0;  // the forecast's lowest point in the month, from today
  Date lowest_date;
  std::vector<DueEntry> upcoming;  // unpaid planned dates of the next 10 days, today included
};

HomeFigures home_figures(const BudgetData& data, std::span<const Account> accounts);

}  // namespace ostrel::plan
