#include "budgets/budget_month.h"

#include <cstdio>

namespace ostrel::budgets {

std::chrono::year_month budget_month_of(Date day, int month_start) {
  std::chrono::year_month ym{day.year(), day.month()};
  if (static_cast<unsigned>(day.day()) < static_cast<unsigned>(month_start))
    ym -= std::chrono::months{1};
  return ym;
}

std::string month_key(std::chrono::year_month month) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u", static_cast<int>(month.year()),
                static_cast<unsigned>(month.month()));
  return buf;
}

}  // namespace ostrel::budgets
