#include "ai/notes.h"

#include <gtest/gtest.h>

#include "test_dates.h"

namespace ostrel::ai {
namespace {

using testing::d;

TEST(Unexpected, PointsOutUnplannedSpendingAtOrAboveTheLimit) {
  std::vector<Transaction> txs(6);
  const std::pair<Pence, const char*> rows[] = {{-25000, "CURRYS PC WORLD 1234"}, {-24999, "ARGOS"}, {30000, "REFUND"},
                                                {-30000, "DD RENT"}, {-30000, "TFR TO SAVINGS"}, {-50000, ""}};
  for (size_t i = 0; i < txs.size(); ++i) {
    txs[i].id = "t" + std::to_string(i);
    txs[i].amount = rows[i].first;
    txs[i].description = rows[i].second;
  }
  txs[3].planned_id = "p-rent";
  txs[4].transfer = true;
  const auto found = find_unexpected(txs, 25000);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].transaction_id, "t0");
  EXPECT_EQ(found[0].summary, "£250.00 at Currys PC World wasn't in the plan.");
  EXPECT_EQ(found[1].summary, "£500.00 wasn't in the plan.");
}

TEST(Notes, WeeklyNoteSaysHowTheMonthIsGoing) {
  NoteFigures f;
  f.month_label = "March 2025";
  f.budgeted = 200000;
  f.spent = 135000;
  f.left = 65000;
  f.per_day = 2826;
  f.days_left = 23;
  f.spent_last_week = 41230;
  f.planned_left = 32000;
  f.over = {{"Eating out", 1240}, {"Takeaways", 500}};
  f.review_waiting = 1;
  EXPECT_EQ(weekly_note(f),
            "Last week you spent £412.30. £650.00 is left for March 2025: about £28.26 a day for the next 23 days.\n"
            "£320.00 of bills and payments still to come this month.\n"
            "Over budget: Eating out (£12.40 over) and Takeaways (£5.00 over).\n"
            "1 thing is waiting for you in Review.");

  NoteFigures over;
  over.month_label = "March 2025";
  over.budgeted = 1000;
  over.left = -4500;
  over.review_waiting = 3;
  EXPECT_EQ(weekly_note(over),
            "A quiet week: nothing spent. You're £45.00 over budget for March 2025.\n3 things are waiting for you in Review.");
}

TEST(Notes, MonthEndNoteSumsTheMonthUp) {
  NoteFigures f;
  f.month_label = "March 2025";
  f.budgeted = 200000;
  f.spent = 183000;
  f.income_received = 250000;
  EXPECT_EQ(month_end_note(f),
            "March 2025 is done. You spent £1,830.00 of the £2,000.00 budgeted: £170.00 to spare.\n"
            "Money in: £2,500.00.\nNicely done.");
  f.spent = 213000;
  f.over = {{"Groceries", 13000}};
  EXPECT_EQ(month_end_note(f),
            "March 2025 is done. You spent £2,130.00 of the £2,000.00 budgeted: £130.00 more than planned.\n"
            "Money in: £2,500.00.\nOver budget: Groceries (£130.00 over).\nWorth a look before the new month gets going.");
}

TEST(Notes, WhenNotesAreDue) {
  EXPECT_TRUE(is_weekly_note_day(d("2025-03-10")));
  EXPECT_FALSE(is_weekly_note_day(d("2025-03-09")));
  EXPECT_TRUE(is_budget_month_end(d("2025-03-31"), 1));
  EXPECT_FALSE(is_budget_month_end(d("2025-03-30"), 1));
  EXPECT_TRUE(is_budget_month_end(d("2025-03-24"), 25));
  EXPECT_TRUE(is_budget_month_end(d("2025-02-27"), 28));
  EXPECT_FALSE(is_budget_month_end(d("2025-02-28"), 28));
}

}  // namespace
}  // namespace ostrel::ai
