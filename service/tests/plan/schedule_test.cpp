// Checking schedules and the dates they fall due.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan/schedule.h"

using namespace ostrel;
using namespace ostrel::plan;

namespace {
Date D(const char* text) { return parse_date(text).value(); }

Schedule S(const char* freq, const char* start, std::optional<int> day = std::nullopt,
           const char* shift = "none", bool last_working = false, const char* end = nullptr) {
  ScheduleFields f;
  f.freq = freq;
  f.start = start;
  if (end) f.end = end;
  f.day = day;
  f.shift = shift;
  f.last_working = last_working;
  auto r = make_schedule(f);
  EXPECT_TRUE(r) << r.error();
  return r.value();
}

std::vector<std::string> dates(const Schedule& s, const char* from, const char* to) {
  std::vector<std::string> out;
  for (Date d : schedule_dates(s, D(from), D(to))) out.push_back(format_date(d));
  return out;
}
}  // namespace

TEST(Schedule, RefusesBadFieldsWithSentences) {
  struct Case {
    ScheduleFields fields;
    const char* sentence;
  };
  auto base = [] {
    ScheduleFields f;
    f.freq = "monthly";
    f.start = "2025-03-15";
    return f;
  };
  std::vector<Case> cases;
  {
    auto f = base();
    f.freq = "daily";
    cases.push_back({f, "How often isn't one of: once, weekly, fortnightly, four_weekly, monthly, quarterly or yearly."});
  }
  {
    auto f = base();
    f.start.reset();
    cases.push_back({f, "The first date is missing."});
  }
  {
    auto f = base();
    f.start = "2025-02-30";
    cases.push_back({f, "The first date isn't a real date."});
  }
  {
    auto f = base();
    f.end = "2025-03-14";
    cases.push_back({f, "The end date is before the first date."});
  }
  {
    auto f = base();
    f.end = "soon";
    cases.push_back({f, "The end date isn't a real date."});
  }
  for (int day : {0, 32, -2}) {
    auto f = base();
    f.day = day;
    cases.push_back({f, "The day of the month must be from 1 to 31, or the last day."});
  }
  {
    auto f = base();
    f.shift = "nearest";
    cases.push_back({f, "On a weekend or bank holiday must be none, before or after."});
  }
  for (const Case& c : cases) {
    auto r = make_schedule(c.fields);
    EXPECT_FALSE(r) << c.sentence;
    EXPECT_EQ(r.error(), c.sentence);
  }
  // An empty end means no end; an empty shift means none; end on the start day is allowed.
  auto f = base();
  f.end = "";
  EXPECT_TRUE(make_schedule(f));
  f.end = "2025-03-15";
  EXPECT_TRUE(make_schedule(f));
}

TEST(Schedule, DatesForEveryFrequency) {
  struct Case {
    const char* what;
    Schedule s;
    const char* from;
    const char* to;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"once", S("once", "2025-03-15"), "2025-01-01", "2025-12-31", {"2025-03-15"}},
      {"once outside the range", S("once", "2025-03-15"), "2025-03-16", "2025-12-31", {}},
      {"weekly from the start, range mid-way", S("weekly", "2025-01-06"), "2025-03-01", "2025-03-20",
       {"2025-03-03", "2025-03-10", "2025-03-17"}},
      {"fortnightly", S("fortnightly", "2025-01-03"), "2025-01-01", "2025-02-28",
       {"2025-01-03", "2025-01-17", "2025-01-31", "2025-02-14", "2025-02-28"}},
      {"four weekly", S("four_weekly", "2025-01-10"), "2025-01-01", "2025-04-30",
       {"2025-01-10", "2025-02-07", "2025-03-07", "2025-04-04"}},
      {"weekly never before the start", S("weekly", "2025-03-12"), "2025-03-01", "2025-03-20",
       {"2025-03-12", "2025-03-19"}},
      {"monthly on the start's day", S("monthly", "2025-01-15"), "2025-01-01", "2025-04-30",
       {"2025-01-15", "2025-02-15", "2025-03-15", "2025-04-15"}},
      {"31st in short months", S("monthly", "2025-01-31"), "2025-01-01", "2025-05-31",
       {"2025-01-31", "2025-02-28", "2025-03-31", "2025-04-30", "2025-05-31"}},
      {"31st in a leap February", S("monthly", "2024-01-10", 31), "2024-02-01", "2024-02-29", {"2024-02-29"}},
      {"day before the start's day skips the first month", S("monthly", "2025-03-15", 1),
       "2025-03-01", "2025-05-31", {"2025-04-01", "2025-05-01"}},
      {"last day", S("monthly", "2025-01-05", -1), "2025-01-01", "2025-03-31",
       {"2025-01-31", "2025-02-28", "2025-03-31"}},
      {"quarterly", S("quarterly", "2025-01-15", 1), "2025-01-01", "2025-12-31",
       {"2025-04-01", "2025-07-01", "2025-10-01"}},
      {"yearly from 29 February", S("yearly", "2024-02-29"), "2024-01-01", "2028-12-31",
       {"2024-02-29", "2025-02-28", "2026-02-28", "2027-02-28", "2028-02-29"}},
      {"end stops the dates", S("monthly", "2025-01-20", std::nullopt, "none", false, "2025-03-20"),
       "2025-01-01", "2025-12-31", {"2025-01-20", "2025-02-20", "2025-03-20"}},
      {"last working day, August bank holiday 2026", S("monthly", "2026-07-01", 5, "after", true),
       "2026-07-01", "2026-09-30", {"2026-07-31", "2026-08-28", "2026-09-30"}},
  };
  for (const Case& c : cases) EXPECT_EQ(dates(c.s, c.from, c.to), c.want) << c.what;
}

TEST(Schedule, ShiftsOverWeekendsAndBankHolidays) {
  struct Case {
    const char* what;
    Schedule s;
    const char* from;
    const char* to;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // 25 Dec 2027 is a Saturday: 27th and 28th are the substitute holidays.
      {"Christmas, after", S("yearly", "2027-12-25", std::nullopt, "after"), "2027-12-01", "2027-12-31", {"2027-12-29"}},
      {"Christmas, before", S("yearly", "2027-12-25", std::nullopt, "before"), "2027-12-01", "2027-12-31", {"2027-12-24"}},
      {"Christmas, stays", S("yearly", "2027-12-25"), "2027-12-01", "2027-12-31", {"2027-12-25"}},
      // Easter 2025: Good Friday 18 Apr and Easter Monday 21 Apr.
      {"Good Friday, after", S("monthly", "2025-03-18", std::nullopt, "after"), "2025-04-01", "2025-04-30", {"2025-04-22"}},
      {"Good Friday, before", S("monthly", "2025-03-18", std::nullopt, "before"), "2025-04-01", "2025-04-30", {"2025-04-17"}},
      {"Easter Monday, before", S("monthly", "2025-03-21", std::nullopt, "before"), "2025-04-01", "2025-04-30", {"2025-04-17"}},
      {"weekend, after", S("weekly", "2025-03-01", std::nullopt, "after"), "2025-03-01", "2025-03-14", {"2025-03-03", "2025-03-10"}},
      // A date moved out of the range is not in it; one moved into it is.
      {"moved into the range", S("monthly", "2025-05-31", std::nullopt, "before"), "2025-05-30", "2025-05-30", {"2025-05-30"}},
      {"moved out of the range", S("monthly", "2025-05-31", std::nullopt, "before"), "2025-05-31", "2025-06-01", {}},
      {"moved across the year end", S("yearly", "2022-12-31", std::nullopt, "after"), "2023-01-01", "2023-01-31", {"2023-01-03"}},
  };
  for (const Case& c : cases) EXPECT_EQ(dates(c.s, c.from, c.to), c.want) << c.what;
}

TEST(Schedule, NextDate) {
  Schedule monthly = S("monthly", "2025-01-31");
  EXPECT_EQ(format_date(next_date(monthly, D("2025-02-01")).value()), "2025-02-28");
  EXPECT_EQ(format_date(next_date(monthly, D("2025-02-28")).value()), "2025-02-28");
  EXPECT_EQ(format_date(next_date(monthly, D("2020-06-01")).value()), "2025-01-31");  // starts later
  EXPECT_EQ(format_date(next_date(S("yearly", "2024-06-10"), D("2024-06-11")).value()), "2025-06-10");
  EXPECT_FALSE(next_date(S("once", "2025-03-15"), D("2025-03-16")));
  EXPECT_FALSE(next_date(S("monthly", "2025-01-15", std::nullopt, "none", false, "2025-03-31"), D("2025-03-16")));
}
