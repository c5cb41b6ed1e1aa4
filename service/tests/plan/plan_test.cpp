// Due dates of the plan: paid, late, still expected, coming up.
#include <gtest/gtest.h>

#include <vector>

#include "plan/plan.h"

using namespace ostrel;
using namespace ostrel::plan;

namespace {
Date D(const char* text) { return parse_date(text).value(); }

PlanItem monthly(const char* id, Pence amount, const char* start) {
  PlanItem p;
  p.id = id;
  p.name = id;
  p.amount = amount;
  p.schedule.freq = Frequency::monthly;
  p.schedule.start = D(start);
  return p;
}
}  // namespace

TEST(Plan, DueListPaidAndLate) {
  std::vector<PlanItem> items{monthly("rent", -90000, "2025-01-01"), monthly("water", -3000, "2025-01-03"),
                              monthly("salary", 250000, "2025-01-25"), monthly("gym", -2500, "2025-01-05")};
  items[0].paid.push_back({D("2025-03-01"), "t1", D("2025-02-28"), -90000});
  items[3].active = false;  // paused items have no due dates
  const BudgetMonth march = budget_month({2025, 3}, 1);
  struct Want {
    const char* date;
    const char* id;
    bool paid;
    bool late;
  };
  auto check = [&](Date today, int late_days, std::vector<Want> want) {
    auto due = due_list(items, march, today, late_days);
    ASSERT_EQ(due.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(format_date(due[i].date), want[i].date);
      EXPECT_EQ(due[i].planned_id, want[i].id);
      EXPECT_EQ(due[i].paid_by.has_value(), want[i].paid);
      EXPECT_EQ(due[i].late, want[i].late) << want[i].id << " " << format_date(today);
    }
  };
  // Water due on the 3rd: with 3 late days it is late from the 7th, not on the 6th.
  check(D("2025-03-06"), 3, {{"2025-03-01", "rent", true, false}, {"2025-03-03", "water", false, false}, {"2025-03-25", "salary", false, false}});
  check(D("2025-03-07"), 3, {{"2025-03-01", "rent", true, false}, {"2025-03-03", "water", false, true}, {"2025-03-25", "salary", false, false}});
  check(D("2025-03-04"), 0, {{"2025-03-01", "rent", true, false}, {"2025-03-03", "water", false, true}, {"2025-03-25", "salary", false, false}});
  EXPECT_EQ(due_list(items, march, D("2025-03-06"), 3)[0].paid_by.value(), "t1");
}

TEST(Plan, StillExpectedFollowsTheMatchWindow) {
  const MatchWindow w = match_window(3);
  Date today = D("2025-03-31");
  EXPECT_TRUE(still_expected(add_days(today, -w.after_days), today, 3));
  EXPECT_FALSE(still_expected(add_days(today, -w.after_days - 1), today, 3));
  EXPECT_TRUE(still_expected(add_days(today, 40), today, 3));
}

TEST(Plan, UpcomingNextAndLastPaid) {
  std::vector<PlanItem> items{monthly("rent", -90000, "2025-01-01"), monthly("phone", -1599, "2025-01-19"),
                              monthly("salary", 250000, "2025-01-20")};
  items[1].paid.push_back({D("2025-02-19"), "t1", D("2025-02-19"), -1599});
  items[1].paid.push_back({D("2025-01-19"), "t0", D("2025-01-20"), -1500});
  // 10 days from 10 March: the 10th to the 19th; the 20th is outside.
  auto up = upcoming(items, D("2025-03-10"), 3);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].planned_id, "phone");
  EXPECT_EQ(format_date(up[0].date), "2025-03-19");
  // Paid dates drop out.
  items[1].paid.push_back({D("2025-03-19"), "t2", D("2025-03-18"), -1599});
  EXPECT_TRUE(upcoming(items, D("2025-03-10"), 3).empty());

  EXPECT_EQ(format_date(next_due(items[0], D("2025-03-02")).value()), "2025-04-01");
  EXPECT_EQ(format_date(next_due(items[0], D("2025-04-01")).value()), "2025-04-01");
  EXPECT_EQ(last_paid(items[1])->transaction_id, "t2");
  EXPECT_FALSE(last_paid(items[0]));
}
