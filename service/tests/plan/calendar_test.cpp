// Budget months, England and Wales bank holidays and working days.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan/bank_holidays.h"
#include "plan/months.h"

using namespace ostrel;
using namespace ostrel::plan;

namespace {
Date D(const char* text) { return parse_date(text).value(); }
}  // namespace

TEST(MonthKey, ParsesAndRefusesWithASentence) {
  auto ok = parse_month_key("2025-03");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->year, 2025);
  EXPECT_EQ(ok->month, 3u);
  EXPECT_EQ(format_month_key(*ok), "2025-03");
  for (const char* bad : {"2025-3", "2025-13", "2025-00", "25-03", "2025/03", "2025-03-01", "", "abcd-ef", "0000-01"}) {
    auto r = parse_month_key(bad);
    EXPECT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "The month isn't a month: write it like 2025-03.") << bad;
  }
}

TEST(MonthKey, StepsAcrossYearEnds) {
  EXPECT_EQ(next_month({2024, 12}), (MonthKey{2025, 1}));
  EXPECT_EQ(previous_month({2025, 1}), (MonthKey{2024, 12}));
  EXPECT_EQ(add_months({2025, 3}, -15), (MonthKey{2023, 12}));
  EXPECT_EQ(months_between({2023, 11}, {2025, 2}), 15);
  EXPECT_EQ(check_month_start(0), "The budget month must start on a day from 1 to 28.");
  EXPECT_EQ(check_month_start(29), "The budget month must start on a day from 1 to 28.");
  EXPECT_EQ(check_month_start(28), "");
}

TEST(BudgetMonth, RangesAndContainingMonth) {
  struct Case {
    int start;
    MonthKey key;
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      {1, {2025, 2}, "2025-02-01", "2025-02-28"},
      {1, {2024, 2}, "2024-02-01", "2024-02-29"},
      {25, {2025, 3}, "2025-03-25", "2025-04-24"},
      {25, {2024, 12}, "2024-12-25", "2025-01-24"},
      {25, {2025, 1}, "2025-01-25", "2025-02-24"},
      {28, {2025, 1}, "2025-01-28", "2025-02-27"},
      {28, {2025, 2}, "2025-02-28", "2025-03-27"},
  };
  for (const Case& c : cases) {
    BudgetMonth m = budget_month(c.key, c.start);
    EXPECT_EQ(format_date(m.from), c.from) << c.start << " " << format_month_key(c.key);
    EXPECT_EQ(format_date(m.to), c.to) << c.start << " " << format_month_key(c.key);
    // Every day of the month maps back to it, and the neighbours do not.
    EXPECT_EQ(budget_month_containing(m.from, c.start).key, c.key);
    EXPECT_EQ(budget_month_containing(m.to, c.start).key, c.key);
    EXPECT_EQ(budget_month_containing(add_days(m.from, -1), c.start).key, previous_month(c.key));
    EXPECT_EQ(budget_month_containing(add_days(m.to, 1), c.start).key, next_month(c.key));
  }
  // Start on the 25th, across the year end: 2 January belongs to December's month.
  EXPECT_EQ(budget_month_containing(D("2025-01-02"), 25).key, (MonthKey{2024, 12}));
  EXPECT_EQ(budget_month_containing(D("2024-12-24"), 25).key, (MonthKey{2024, 11}));
}

TEST(BudgetMonth, DaysLeftCountsToday) {
  BudgetMonth m = budget_month({2025, 3}, 25);  // 25 Mar to 24 Apr, 31 days
  EXPECT_EQ(days_left(m, D("2025-03-01")), 31);
  EXPECT_EQ(days_left(m, D("2025-03-25")), 31);
  EXPECT_EQ(days_left(m, D("2025-04-24")), 1);
  EXPECT_EQ(days_left(m, D("2025-04-25")), 0);
}

TEST(Easter, KnownSundays) {
  const std::pair<int, const char*> cases[] = {
      {2000, "2000-04-23"}, {2008, "2008-03-23"}, {2011, "2011-04-24"}, {2019, "2019-04-21"},
      {2024, "2024-03-31"}, {2025, "2025-04-20"}, {2026, "2026-04-05"}, {2027, "2027-03-28"},
      {2028, "2028-04-16"}, {2029, "2029-04-01"}, {2030, "2030-04-21"}, {2038, "2038-04-25"},
  };
  for (auto& [year, date] : cases) EXPECT_EQ(format_date(easter_sunday(year)), date) << year;
}

// The published England and Wales lists, substitute days included.
TEST(BankHolidays, PublishedLists2024To2030) {
  const std::pair<int, std::vector<std::string>> cases[] = {
      {2024, {"2024-01-01", "2024-03-29", "2024-04-01", "2024-05-06", "2024-05-27", "2024-08-26", "2024-12-25", "2024-12-26"}},
      {2025, {"2025-01-01", "2025-04-18", "2025-04-21", "2025-05-05", "2025-05-26", "2025-08-25", "2025-12-25", "2025-12-26"}},
      {2026, {"2026-01-01", "2026-04-03", "2026-04-06", "2026-05-04", "2026-05-25", "2026-08-31", "2026-12-25", "2026-12-28"}},
      {2027, {"2027-01-01", "2027-03-26", "2027-03-29", "2027-05-03", "2027-05-31", "2027-08-30", "2027-12-27", "2027-12-28"}},
      {2028, {"2028-01-03", "2028-04-14", "2028-04-17", "2028-05-01", "2028-05-29", "2028-08-28", "2028-12-25", "2028-12-26"}},
      {2029, {"2029-01-01", "2029-03-30", "2029-04-02", "2029-05-07", "2029-05-28", "2029-08-27", "2029-12-25", "2029-12-26"}},
      {2030, {"2030-01-01", "2030-04-19", "2030-04-22", "2030-05-06", "2030-05-27", "2030-08-26", "2030-12-25", "2030-12-26"}},
  };
  for (auto& [year, want] : cases) {
    std::vector<std::string> got;
    for (const BankHoliday& h : bank_holidays(year)) got.push_back(format_date(h.date));
    EXPECT_EQ(got, want) << year;
  }
}

TEST(BankHolidays, SubstituteDaysAndNames) {
  // Christmas on a Sunday (2022): Boxing Day stays on Monday, Christmas moves to Tuesday.
  auto y2022 = bank_holidays(2022);
  ASSERT_GE(y2022.size(), 2u);
  EXPECT_EQ(format_date(y2022[y2022.size() - 2].date), "2022-12-26");
  EXPECT_EQ(y2022[y2022.size() - 2].name, "Boxing Day");
  EXPECT_EQ(format_date(y2022.back().date), "2022-12-27");
  EXPECT_EQ(y2022.back().name, "Christmas Day (substitute day)");
  // New Year's Day on a Sunday (2023) moves to Monday 2 January.
  EXPECT_EQ(format_date(bank_holidays(2023).front().date), "2023-01-02");
  EXPECT_EQ(bank_holidays(2028).front().name, "New Year's Day (substitute day)");
  // Christmas on a Friday (2020): Boxing Day moves to Monday 28th.
  EXPECT_EQ(format_date(bank_holidays(2020).back().date), "2020-12-28");
}

TEST(BankHolidays, PublishedExceptions) {
  struct Case {
    const char* date;
    bool holiday;
  };
  const Case cases[] = {
      {"2020-05-08", true},  {"2020-05-04", false},  // VE Day
      {"2022-06-02", true},  {"2022-06-03", true},  {"2022-05-30", false},  // Platinum Jubilee
      {"2022-09-19", true},                                                  // State funeral
      {"2023-05-08", true},  {"2023-05-01", true},                           // Coronation
      {"2012-06-04", true},  {"2012-06-05", true},  {"2012-05-28", false},
      {"2011-04-29", true},  {"1999-12-31", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_bank_holiday(D(c.date)), c.holiday) << c.date;
  EXPECT_EQ(bank_holidays(2022).size(), 10u);
}

TEST(WorkingDays, AroundHolidaysAndWeekends) {
  EXPECT_FALSE(is_working_day(D("2025-04-18")));  // Good Friday
  EXPECT_FALSE(is_working_day(D("2025-04-19")));  // Saturday
  EXPECT_TRUE(is_working_day(D("2025-04-22")));
  EXPECT_EQ(format_date(working_day_on_or_after(D("2025-04-18"))), "2025-04-22");
  EXPECT_EQ(format_date(working_day_on_or_before(D("2025-04-21"))), "2025-04-17");
  EXPECT_EQ(format_date(working_day_on_or_after(D("2027-12-25"))), "2027-12-29");
  EXPECT_EQ(format_date(last_working_day(std::chrono::year{2025} / std::chrono::May)), "2025-05-30");
  EXPECT_EQ(format_date(last_working_day(std::chrono::year{2026} / std::chrono::August)), "2026-08-28");
  EXPECT_EQ(format_date(last_working_day(std::chrono::year{2021} / std::chrono::December)), "2021-12-31");
  // April 2025: 22 weekdays less Good Friday and Easter Monday.
  EXPECT_EQ(working_days_between(D("2025-04-01"), D("2025-04-30")), 20);
  EXPECT_EQ(working_days_between(D("2025-04-30"), D("2025-04-01")), 0);
}
