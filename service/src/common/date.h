#pragma once
// Calendar dates and money as the whole service uses them: dates are plain calendar days
// (never times), money is a signed count of pence.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

using Date = std::chrono::year_month_day;
using Pence = std::int64_t;
// The largest sum of money any one field may hold, either way (GBP 1,000,000,000.00): typed, set as
// a budget or read from a statement. Millions of such amounts still add up far inside 64 bits,
// so no total anywhere can overflow.
inline constexpr Pence largest_pence = 100'000'000'000;

// "2025-03-14" -> date; nullopt for anything that is not a real calendar day in that form.
std::optional<Date> parse_date(std::string_view text);
// Date -> "2025-03-14".
std::string format_date(Date d);

// Days since 1970-01-01 and back, for arithmetic.
inline int day_number(Date d) { return std::chrono::sys_days{d}.time_since_epoch().count(); }
inline Date from_day_number(int n) { return Date{std::chrono::sys_days{std::chrono::days{n}}}; }
inline Date add_days(Date d, int n) { return Date{std::chrono::sys_days{d} + std::chrono::days{n}}; }
inline int days_between(Date from, Date to) { return day_number(to) - day_number(from); }

// 0 = Monday ... 6 = Sunday.
inline int weekday_index(Date d) {
  return static_cast<int>(std::chrono::weekday{std::chrono::sys_days{d}}.iso_encoding()) - 1;
}
inline bool is_weekend(Date d) { return weekday_index(d) >= 5; }

// Last day of the month of `ym`.
inline Date last_of_month(std::chrono::year_month ym) {
  return Date{std::chrono::year_month_day_last{ym.year(), std::chrono::month_day_last{ym.month()}}};
}
// A day of a month, clamped to the month's last day (31 in February lands on the 28th or 29th).
Date clamp_day(std::chrono::year_month ym, int day);

// Today's date in the machine's local time zone.
Date today_local();

}  // namespace ostrel
