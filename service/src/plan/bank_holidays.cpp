#include "plan/bank_holidays.h"

#include <algorithm>
#include <unordered_map>

namespace ostrel::plan {

namespace {

using namespace std::chrono;

struct YMD {
  int y;
  unsigned m, d;
  Date date() const { return Date{year{y}, month{m}, day{d}}; }
};

struct MovedHoliday {
  YMD from, to;
  std::string_view name;
};
struct ExtraHoliday {
  YMD date;
  std::string_view name;
};

// Generated at build time from data/bank-holidays-exceptions.json: kMoved and kExtra.
#include "bank_holiday_exceptions.inc"

// A fixed holiday on a weekend is given the next weekday instead.
Date next_weekday(Date d) {
  while (is_weekend(d)) d = add_days(d, 1);
  return d;
}

Date nth_weekday(int y, unsigned m, weekday wd, unsigned n) {
  return Date{sys_days{year_month_weekday{year{y}, month{m}, wd[n]}}};
}
Date last_weekday(int y, unsigned m, weekday wd) {
  return Date{sys_days{year_month_weekday_last{year{y}, month{m}, wd[last]}}};
}

std::vector<BankHoliday> compute(int y) {
  std::vector<BankHoliday> out;
  auto add = [&](Date d, std::string_view name) { out.push_back({d, name}); };

  Date new_year = YMD{y, 1, 1}.date();
  if (is_weekend(new_year))
    add(next_weekday(new_year), "New Year's Day (substitute day)");
  else
    add(new_year, "New Year's Day");

  Date easter = easter_sunday(y);
  add(add_days(easter, -2), "Good Friday");
  add(add_days(easter, 1), "Easter Monday");
  if (y >= 1978) add(nth_weekday(y, 5, Monday, 1), "Early May bank holiday");
  add(last_weekday(y, 5, Monday), "Spring bank holiday");
  add(last_weekday(y, 8, Monday), "Summer bank holiday");

  // Christmas Day and Boxing Day falling on a weekend move to the next weekdays not already
  // taken: Saturday 25th gives Monday 27th and Tuesday 28th; Sunday 25th keeps Boxing Day on
  // Monday 26th and moves Christmas to Tuesday 27th.
  Date christmas = YMD{y, 12, 25}.date();
  Date boxing = YMD{y, 12, 26}.date();
  int wd = weekday_index(christmas);
  if (wd == 5) {  // Saturday
    add(add_days(christmas, 2), "Christmas Day (substitute day)");
    add(add_days(christmas, 3), "Boxing Day (substitute day)");
  } else if (wd == 6) {  // Sunday
    add(boxing, "Boxing Day");
    add(add_days(christmas, 2), "Christmas Day (substitute day)");
  } else if (wd == 4) {  // Friday: Boxing Day is a Saturday
    add(christmas, "Christmas Day");
    add(add_days(christmas, 3), "Boxing Day (substitute day)");
  } else {
    add(christmas, "Christmas Day");
    add(boxing, "Boxing Day");
  }

  for (const MovedHoliday& m : kMoved) {
    if (m.from.y != y && m.to.y != y) continue;
    std::erase_if(out, [&](const BankHoliday& h) { return h.date == m.from.date(); });
    if (m.to.y == y) add(m.to.date(), m.name);
  }
  for (const ExtraHoliday& e : kExtra)
    if (e.date.y == y) add(e.date.date(), e.name);

  std::sort(out.begin(), out.end(),
            [](const BankHoliday& a, const BankHoliday& b) { return a.date < b.date; });
  return out;
}

}  // namespace

Date easter_sunday(int y) {
  // The anonymous Gregorian computus.
  int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4;
  int f = (b + 8) / 25, g = (b - f + 1) / 3;
  int h = (19 * a + b - d - g + 15) % 30;
  int i = c / 4, k = c % 4;
  int l = (32 + 2 * e + 2 * i - h - k) % 7;
  int m = (a + 11 * h + 22 * l) / 451;
  int mon = (h + l - 7 * m + 114) / 31;
  int day_of = (h + l - 7 * m + 114) % 31 + 1;
  return YMD{y, static_cast<unsigned>(mon), static_cast<unsigned>(day_of)}.date();
}

std::vector<BankHoliday> bank_holidays(int y) { return compute(y); }

bool is_bank_holiday(Date d) {
  // Schedules and forecasts ask day by day, often across a year end: keep each year's list.
  thread_local std::unordered_map<int, std::vector<BankHoliday>> by_year;
  const int y = static_cast<int>(d.year());
  auto it = by_year.find(y);
  if (it == by_year.end()) it = by_year.emplace(y, compute(y)).first;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const BankHoliday& h) { return h.date == d; });
}

bool is_working_day(Date d) { return !is_weekend(d) && !is_bank_holiday(d); }

Date working_day_on_or_before(Date d) {
  while (!is_working_day(d)) d = add_days(d, -1);
  return d;
}

Date working_day_on_or_after(Date d) {
  while (!is_working_day(d)) d = add_days(d, 1);
  return d;
}

Date last_working_day(std::chrono::year_month ym) {
  return working_day_on_or_before(last_of_month(ym));
}

int working_days_between(Date from, Date to) {
  int count = 0;
  for (Date d = from; d <= to; d = add_days(d, 1))
    if (is_working_day(d)) ++count;
  return count;
}

}  // namespace ostrel::plan
