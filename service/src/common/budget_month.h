#pragma once
// Budget months. A budget starts its months on a day from 1 to 28 (`month_start`); a month key
// ("2025-03") names the calendar month in which a budget month starts. With month_start 25 the
// key 2025-03 runs from 2025-03-25 to 2025-04-24; with 1 it is the calendar month.
#include <compare>
#include <string>

#include "common/date.h"

namespace ostrel {

struct MonthKey {
  int year = 1970;
  unsigned month = 1;  // 1..12
  auto operator<=>(const MonthKey&) const = default;
};

// Key -> "2025-03".
std::string format_month_key(MonthKey key);
MonthKey add_months(MonthKey key, int n);
inline MonthKey previous_month(MonthKey key) { return add_months(key, -1); }
inline MonthKey next_month(MonthKey key) { return add_months(key, 1); }
// Whole months from a to b (b - a); negative when b is earlier.
int months_between(MonthKey a, MonthKey b);

struct BudgetMonth {
  MonthKey key;
  Date from;  // first day
  Date to;    // last day
  bool contains(Date d) const { return from <= d && d <= to; }
  int length() const { return days_between(from, to) + 1; }
};

// `month_start` outside 1..28 is clamped into it; callers check it where it comes in.
BudgetMonth budget_month(MonthKey key, int month_start);
BudgetMonth budget_month_containing(Date d, int month_start);

// Days of the month still to come, counting today: the whole month before it starts, 0 after it
// has ended, 1 on its last day.
int days_left(const BudgetMonth& month, Date today);

}  // namespace ostrel
