#pragma once
// Which budget month a day falls in. A budget month is named by the calendar month in which it
// starts: with a month start of 25, 2025-03-25 to 2025-04-24 is "2025-03".
#include <string>

#include "common/date.h"

namespace ostrel::budgets {

std::chrono::year_month budget_month_of(Date day, int month_start);
// "2025-03"
std::string month_key(std::chrono::year_month month);

}  // namespace ostrel::budgets
