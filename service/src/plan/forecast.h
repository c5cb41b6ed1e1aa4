#pragma once
// The day-by-day forecast of all accounts together, from today to the end of the n-th budget
// month (1 = this month only):
//   - today's balance of every account given;
//   - every unpaid due date of the plan still to come; an unpaid date already past but still
//     expected (plan.h) is expected tomorrow instead, kind `late` (today, on the range's last day);
//   - each spending category's remaining budget (budgeted - spent - planned_left, when above
//     zero) spread evenly in whole pence over the month's days from today, kind `budget`: what
//     the plan holds is already out of that figure, so nothing is counted twice.
// Planned items with a known account land on it; the spread budget and items without an
// account land on the main current account (main_account).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plan/month_figures.h"
#include "common/result.h"

namespace ostrel::plan {

struct Account {
  std::string id;
  std::string name;
  std::string kind;  // current, savings, credit, cash, loan
  Pence balance = 0;
  bool archived = false;
};

struct ForecastItem {
  std::string name;
  Pence amount = 0;  // signed
  std::string kind;  // planned, late, budget
  std::string account_id;
  std::string planned_id;  // empty for budget
};

struct ForecastDay {
  Date date;
  Pence balance = 0;  // all accounts together at the end of the day
  std::vector<ForecastItem> items;
};

struct MonthEnd {
  MonthKey month;
  Pence balance = 0;
};

struct AccountForecast {
  std::string id;
  std::string name;
  Pence balance = 0;  // now
  Pence end = 0;      // at the end of the range
};

struct Forecast {
  Pence start_balance = 0;
  std::vector<MonthEnd> month_ends;
  Pence lowest_balance = 0;
  Date lowest_date;               // the first day with the lowest balance
  std::vector<ForecastDay> days;  // every day from today to `to`; never empty
  std::vector<AccountForecast> accounts;
  Date to;
};

constexpr int kMaxForecastMonths = 12;
// "3" -> 3; anything but a whole number from 1 to 12 is refused with a sentence.
Result<int> parse_forecast_months(std::string_view text);

// The first current account that is not archived, else the first account not archived, else
// the first account; empty when there are none.
std::string main_account(std::span<const Account> accounts);

// `months` outside 1..12 is clamped into it; check it with parse_forecast_months first.
Forecast build_forecast(const BudgetData& data, std::span<const Account> accounts, int months);

}  // namespace ostrel::plan
