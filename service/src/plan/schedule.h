#pragma once
// A planned item's schedule and the dates it falls due.
//
// Monthly, quarterly and yearly dates fall in the start's month and every 1, 3 or 12 months
// after it, on `day` (the start's day when unset; -1 the last day; a day past a short month's end
// lands on its last day), or on the month's last working day with `last_working`. Weekly,
// fortnightly and four-weekly dates count 7, 14 or 28 days from `start`. A date before `start` or
// after `end` is not a date of the schedule. A date on a weekend or bank holiday then moves by
// `shift` to the working day before or after; a last working day never needs to move.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/date.h"

namespace ostrel::plan {

enum class Frequency { once, weekly, fortnightly, four_weekly, monthly, quarterly, yearly };
enum class Shift { none, before, after };

std::optional<Frequency> parse_frequency(std::string_view key);
std::string_view frequency_key(Frequency f);
std::optional<Shift> parse_shift(std::string_view key);
std::string_view shift_key(Shift s);

struct Schedule {
  Frequency freq = Frequency::monthly;
  Date start{};
  std::optional<Date> end;
  std::optional<int> day;  // 1..31, or -1 for the last day of the month
  bool last_working = false;
  Shift shift = Shift::none;
};

// A schedule as it arrives from outside, before checking.
struct ScheduleFields {
  std::string freq;
  std::optional<std::string> start;
  std::optional<std::string> end;  // absent or empty: no end
  std::optional<int> day;
  bool last_working = false;
  std::string shift;  // empty counts as "none"
};

// Checks every field; the first problem found is the sentence.
Result<Schedule> make_schedule(const ScheduleFields& fields);

// `d` moved off a weekend or bank holiday as `shift` says.
Date shift_date(Date d, Shift shift);

// The schedule's dates from `from` to `to` (both included), in order.
std::vector<Date> schedule_dates(const Schedule& s, Date from, Date to);
// The first date on or after `day`; nullopt when the schedule has no more dates.
std::optional<Date> next_date(const Schedule& s, Date day);

}  // namespace ostrel::plan
