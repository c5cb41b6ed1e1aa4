#include "plan/schedule.h"

#include <algorithm>
#include <array>
#include <utility>

#include "plan/bank_holidays.h"

namespace ostrel::plan {

namespace {

using namespace std::chrono;

constexpr std::array<std::pair<Frequency, std::string_view>, 7> kFrequencies{{
    {Frequency::once, "once"},
    {Frequency::weekly, "weekly"},
    {Frequency::fortnightly, "fortnightly"},
    {Frequency::four_weekly, "four_weekly"},
    {Frequency::monthly, "monthly"},
    {Frequency::quarterly, "quarterly"},
    {Frequency::yearly, "yearly"},
}};
constexpr std::array<std::pair<Shift, std::string_view>, 3> kShifts{
    {{Shift::none, "none"}, {Shift::before, "before"}, {Shift::after, "after"}}};

// A shifted date never moves further than this (Christmas on a Saturday, moved after: 25th to
// 29th), so looking this far either side of a range finds every date that may land in it.
constexpr int kMaxShift = 7;

int period_days(Frequency f) {
  switch (f) {
    case Frequency::weekly:
      return 7;
    case Frequency::fortnightly:
      return 14;
    case Frequency::four_weekly:
      return 28;
    default:
      return 0;
  }
}

int period_months(Frequency f) {
  switch (f) {
    case Frequency::monthly:
      return 1;
    case Frequency::quarterly:
      return 3;
    case Frequency::yearly:
      return 12;
    default:
      return 0;
  }
}

year_month add_months(year_month ym, int n) { return ym + months{n}; }

int month_index(Date d) {
  return static_cast<int>(d.year()) * 12 + static_cast<int>(static_cast<unsigned>(d.month())) - 1;
}

// The unshifted date of the schedule in month `ym`.
Date nominal_in_month(const Schedule& s, year_month ym) {
  if (s.last_working) return last_working_day(ym);
  if (s.day && *s.day == -1) return last_of_month(ym);
  return clamp_day(ym, s.day.value_or(static_cast<int>(static_cast<unsigned>(s.start.day()))));
}

Date land(const Schedule& s, Date nominal) {
  if (s.last_working && period_months(s.freq) > 0) return nominal;
  return shift_date(nominal, s.shift);
}

}  // namespace

std::optional<Frequency> parse_frequency(std::string_view key) {
  for (auto& [f, k] : kFrequencies)
    if (k == key) return f;
  return std::nullopt;
}
std::string_view frequency_key(Frequency f) {
  for (auto& [g, k] : kFrequencies)
    if (g == f) return k;
  return "monthly";
}
std::optional<Shift> parse_shift(std::string_view key) {
  if (key.empty()) return Shift::none;
  for (auto& [s, k] : kShifts)
    if (k == key) return s;
  return std::nullopt;
}
std::string_view shift_key(Shift s) {
  for (auto& [t, k] : kShifts)
    if (t == s) return k;
  return "none";
}

Result<Schedule> make_schedule(const ScheduleFields& in) {
  using R = Result<Schedule>;
  Schedule s;
  auto freq = parse_frequency(in.freq);
  if (!freq)
    return R::refuse(
        "How often isn't one of: once, weekly, fortnightly, four_weekly, monthly, quarterly or "
        "yearly.");
  s.freq = *freq;
  if (!in.start || in.start->empty()) return R::refuse("The first date is missing.");
  auto start = parse_date(*in.start);
  if (!start) return R::refuse("The first date isn't a real date.");
  s.start = *start;
  if (in.end && !in.end->empty()) {
    auto end = parse_date(*in.end);
    if (!end) return R::refuse("The end date isn't a real date.");
    if (*end < s.start) return R::refuse("The end date is before the first date.");
    s.end = end;
  }
  if (in.day && !((*in.day >= 1 && *in.day <= 31) || *in.day == -1))
    return R::refuse("The day of the month must be from 1 to 31, or the last day.");
  s.day = in.day;
  s.last_working = in.last_working;
  auto shift = parse_shift(in.shift);
  if (!shift) return R::refuse("On a weekend or bank holiday must be none, before or after.");
  s.shift = *shift;
  return s;
}

Date shift_date(Date d, Shift shift) {
  switch (shift) {
    case Shift::before:
      return working_day_on_or_before(d);
    case Shift::after:
      return working_day_on_or_after(d);
    case Shift::none:
      break;
  }
  return d;
}

std::vector<Date> schedule_dates(const Schedule& s, Date from, Date to) {
  std::vector<Date> out;
  if (to < from) return out;
  const Date look_from = add_days(from, -kMaxShift);
  const Date look_to = add_days(to, kMaxShift);
  auto consider = [&](Date nominal) {
    Date d = land(s, nominal);
    if (from <= d && d <= to) out.push_back(d);
  };
  auto past_end = [&](Date nominal) { return nominal > look_to || (s.end && nominal > *s.end); };

  if (s.freq == Frequency::once) {
    if (!past_end(s.start)) consider(s.start);
    return out;
  }
  if (int p = period_days(s.freq); p > 0) {
    int k = std::max(0, days_between(s.start, look_from) / p);
    for (Date d = add_days(s.start, k * p); !past_end(d); d = add_days(d, p)) consider(d);
    return out;
  }
  const int step = period_months(s.freq);
  const year_month first{s.start.year(), s.start.month()};
  int k = std::max(0, (month_index(look_from) - month_index(s.start)) / step);
  for (;; ++k) {
    Date nominal = nominal_in_month(s, add_months(first, k * step));
    if (past_end(nominal)) break;
    if (nominal >= s.start) consider(nominal);
  }
  return out;
}

std::optional<Date> next_date(const Schedule& s, Date day) {
  // The widest gap between dates is a year plus a shift; a start far ahead is a date too.
  Date until = add_days(std::max(day, s.start), 366 + 2 * kMaxShift);
  for (Date d : schedule_dates(s, day, until)) return d;
  return std::nullopt;
}

}  // namespace ostrel::plan
