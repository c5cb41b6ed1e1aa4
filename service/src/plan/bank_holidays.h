#pragma once
// England and Wales bank holidays for any year, and working days. The usual rules (fixed days
// with weekend substitution, Easter, the May and August Mondays) are computed; the few years the
// government moved or added a day come from data/bank-holidays-exceptions.json, compiled in.
#include <chrono>
#include <string_view>
#include <vector>

#include "common/date.h"

namespace ostrel::plan {

struct BankHoliday {
  Date date;
  std::string_view name;
};

// Easter Sunday in the Gregorian calendar.
Date easter_sunday(int year);
// The year's bank holidays in date order.
std::vector<BankHoliday> bank_holidays(int year);

bool is_bank_holiday(Date d);
// Neither a weekend day nor a bank holiday.
bool is_working_day(Date d);
// `d` itself when it is a working day, else the nearest working day before (after) it.
Date working_day_on_or_before(Date d);
Date working_day_on_or_after(Date d);
Date last_working_day(std::chrono::year_month ym);
// Working days from `from` to `to`, both counted; 0 when `to` is before `from`.
int working_days_between(Date from, Date to);

}  // namespace ostrel::plan
