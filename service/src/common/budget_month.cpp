#include "common/budget_month.h"

#include <algorithm>
#include <cstdio>

namespace ostrel {

namespace {
int clamp_start(int month_start) { return std::clamp(month_start, 1, 28); }
}  // namespace

std::string format_month_key(MonthKey key) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u", key.year, key.month);
  return buf;
}

MonthKey add_months(MonthKey key, int n) {
  int index = key.year * 12 + static_cast<int>(key.month) - 1 + n;
  return MonthKey{index / 12, static_cast<unsigned>(index % 12) + 1};
}

int months_between(MonthKey a, MonthKey b) {
  return (b.year - a.year) * 12 + static_cast<int>(b.month) - static_cast<int>(a.month);
}

BudgetMonth budget_month(MonthKey key, int month_start) {
  using namespace std::chrono;
  auto first_day = [&](MonthKey k) {
    return Date{year{k.year}, month{k.month}, day{static_cast<unsigned>(clamp_start(month_start))}};
  };
  return BudgetMonth{key, first_day(key), add_days(first_day(next_month(key)), -1)};
}

BudgetMonth budget_month_containing(Date d, int month_start) {
  MonthKey key{static_cast<int>(d.year()), static_cast<unsigned>(d.month())};
  if (static_cast<int>(static_cast<unsigned>(d.day())) < clamp_start(month_start))
    key = previous_month(key);
  return budget_month(key, month_start);
}

int days_left(const BudgetMonth& month, Date today) {
  if (today < month.from) return month.length();
  if (today > month.to) return 0;
  return days_between(today, month.to) + 1;
}

}  // namespace ostrel
