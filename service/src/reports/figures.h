#pragma once
// The reports' figures: pure functions over sums the store hands over.
//
//   months    per budget month: income, spending, net, and per category what was spent (money
//             in received, for an income category), what was budgeted and how many transactions
//             there were. Spent and budgeted follow the monthly budget's arithmetic, so the two
//             pages never disagree. Uncategorised money in counts as income and money out as
//             spending; transfers between the budget's own accounts never count.
//   balances  the total of all accounts and each account's balance at the end of every day
//             with a change, from the balances before the first day.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plan/month_figures.h"
#include "common/result.h"

namespace ostrel::reports {

inline constexpr int most_months = 36;
inline constexpr int most_years = 3;

// One day's transactions of one category (none: uncategorised), transfers left out.
struct DaySum {
  Date date;
  std::optional<std::string> category_id;
  Pence net = 0;
  Pence in = 0;
  std::int64_t count = 0;
};

struct CategoryMonth {
  std::optional<std::string> category_id;  // none: uncategorised
  Pence spent = 0;
  Pence budgeted = 0;
  std::int64_t count = 0;
};

struct MonthFigures {
  BudgetMonth month;
  Pence income = 0;
  Pence spending = 0;
  Pence net = 0;
  std::vector<CategoryMonth> categories;  // those with anything spent, budgeted or counted
};

struct MonthsInput {
  MonthKey from;
  MonthKey to;
  int month_start = 1;
  std::span<const plan::Category> categories;
  std::span<const plan::SetAmount> amounts;  // the latest before `from` and all after
  std::span<const plan::PlanItem> plan;
  std::span<const DaySum> sums;  // oldest first
};

std::vector<MonthFigures> month_figures(const MonthsInput& in);

struct BalanceDay {
  Date date;
  Pence total = 0;
  std::vector<Pence> balances;  // in the order of the accounts given
};

struct Balances {
  Pence start_total = 0;        // at the end of the day before the first
  std::vector<Pence> start;
  std::vector<BalanceDay> days;
  // The first day at the lowest total at a day's end; without a change on the first day its
  // end is the start.
  Date lowest_date;
  Pence lowest = 0;
};

struct AccountChange {
  Date date;
  std::string account_id;
  Pence change = 0;
};

// `accounts` with their balances before `from`; `changes` oldest first.
Balances balance_figures(Date from, std::span<const std::pair<std::string, Pence>> accounts,
                         std::span<const AccountChange> changes);

// The query's month range: both months, in order, at most `most_months` of them.
Result<std::pair<MonthKey, MonthKey>> read_month_range(
    std::optional<std::string_view> from, std::optional<std::string_view> to);
// The query's day range: both days, in order, at most `most_years` years.
Result<std::pair<Date, Date>> read_day_range(std::optional<std::string_view> from,
                                                       std::optional<std::string_view> to);

}  // namespace ostrel::reports
