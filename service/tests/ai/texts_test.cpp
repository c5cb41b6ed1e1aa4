#include "ai/texts.h"

#include <gtest/gtest.h>

#include "test_dates.h"

namespace ostrel::ai {
namespace {

TEST(ChangeTexts, SayWhatWasDoneOrAsked) {
  Choice ai{"c-g", 0.93, "ai", "", false};
  EXPECT_EQ(categorise_text("Tesco Stores", "Groceries", ai, true).summary, "Put Tesco Stores in Groceries.");
  EXPECT_EQ(categorise_text("Tesco Stores", "Groceries", ai, false).summary, "Tesco Stores looks like Groceries.");
  EXPECT_EQ(categorise_text("", "Groceries", ai, true).summary, "Put this payment in Groceries.");
  Choice rule{"c-g", 1.0, "rule", "r1", false};
  EXPECT_EQ(categorise_text("Tesco Stores", "Groceries", rule, true, "TESCO").reason, "Your rule for “TESCO”.");
  rule.learned = true;
  EXPECT_EQ(categorise_text("Tesco Stores", "Groceries", rule, true).reason, "You put Tesco Stores in Groceries before.");

  EXPECT_EQ(transfer_text(-25000, "Current account", "Credit card", 1, true).summary,
            "Marked £250.00 from Current account to Credit card as a transfer.");
  EXPECT_EQ(transfer_text(25000, "Current account", "Savings", 3, false).reason,
            "The same amount left one of your accounts and reached another 3 days later.");

  RegularPayment p;
  p.name = "Netflix";
  p.amount = -1099;
  p.schedule.freq = "monthly";
  p.transaction_ids = {"a", "b", "c", "d"};
  EXPECT_EQ(planned_new_text(p, false).summary, "Add Netflix, \u2212£10.99 every month, to the plan?");
  EXPECT_EQ(planned_new_text(p, true).reason, "Seen 4 times at a regular interval.");

  PriceChange c{"p1", -1099, -1299, testing::d("2025-04-14"), {"a", "b"}, 0.75, 10, std::nullopt};
  EXPECT_EQ(planned_update_text("Netflix", c, true).summary, "Netflix is now \u2212£12.99 (was \u2212£10.99).");
  PriceChange room{"p2", -19000, -13100, testing::d("2025-05-14"), {"a", "b", "c"}, 0.75, 10, 50.0};
  EXPECT_EQ(planned_update_text("E.ON Next", room, false).summary,
            "Plan E.ON Next at \u2212£131.00, give or take 50% (now \u2212£190.00, give or take 10%)?");
  EXPECT_EQ(planned_words_text("Council tax", "SCC REVENUES", 3, true).summary,
            "Payments reading \u201cSCC REVENUES\u201d are Council tax's: matched 3 payments.");

  Replan r;
  r.category_id = "g";
  r.over = 6000;
  r.covered = 4000;
  r.moves = {{1500, "t", "g"}, {2500, "h", "g"}};
  auto names = [](const std::string& id) { return id == "g" ? "Groceries" : id == "t" ? "Takeaways" : "Holidays"; };
  ChangeText moved = budget_move_text(r, names, true);
  EXPECT_EQ(moved.summary, "Moved £40.00 into Groceries from Takeaways and Holidays.");
  EXPECT_EQ(moved.reason, "Groceries went £60.00 over budget; that's all the flexible categories could spare.");

  EXPECT_EQ(rule_learned_text("Costa Coffee", "Eating out").summary, "Learned: Costa Coffee goes in Eating out.");
}

}  // namespace
}  // namespace ostrel::ai
