#include "ai/replan.h"

#include <gtest/gtest.h>

namespace ostrel::ai {
namespace {

CategoryMonth line(std::string id, const char* protection, int priority, Pence budgeted, Pence spent,
                   Pence planned_left = 0) {
  CategoryMonth m;
  m.category.id = id;
  m.category.name = id;
  m.category.flexible = std::string(protection) == "flexible";
  m.category.protected_ = std::string(protection) == "protected";
  m.category.priority = priority;
  m.budgeted = budgeted;
  m.spent = spent;
  m.planned_left = planned_left;
  return m;
}

std::map<std::string, Pence> amounts(const std::vector<CategoryMonth>& month) {
  std::map<std::string, Pence> out;
  for (const auto& m : month) out[m.category.id] = m.budgeted;
  return out;
}

TEST(Replan, TakesFromFlexibleCategoriesInCoverOrderAndKeepsWhatTheyNeed) {
  const std::vector<CategoryMonth> month = {
      line("groceries", "fixed", 300, 40000, 46000),                // 60.00 over
      line("holidays", "flexible", 200, 50000, 0),                  // later in the cover order
      line("takeaways", "flexible", 40, 6000, 4500),                // spares 15.00
      line("subscriptions", "flexible", 100, 5000, 1000, 3500),     // spares 5.00: 35.00 still planned
      line("eating out", "flexible", 40, 8000, 8000),               // nothing to spare
      line("energy", "fixed", 300, 90000, 10000),                   // fixed: never a source
      line("health", "protected", 300, 20000, 0),                   // protected: never a source
  };
  const auto replans = plan_replans(month);
  ASSERT_EQ(replans.size(), 1u);
  const Replan& r = replans[0];
  EXPECT_EQ(r.category_id, "groceries");
  EXPECT_EQ(r.over, 6000);
  EXPECT_EQ(r.covered, 6000);
  ASSERT_EQ(r.moves.size(), 3u);
  EXPECT_EQ((std::tuple{r.moves[0].amount, r.moves[0].from}), (std::tuple{Pence{1500}, std::string("takeaways")}));
  EXPECT_EQ((std::tuple{r.moves[1].amount, r.moves[1].from}), (std::tuple{Pence{500}, std::string("subscriptions")}));
  EXPECT_EQ((std::tuple{r.moves[2].amount, r.moves[2].from}), (std::tuple{Pence{4000}, std::string("holidays")}));
  for (const auto& m : r.moves) EXPECT_EQ(m.to, "groceries");
  EXPECT_EQ(r.after.at("groceries"), 46000);
  EXPECT_EQ(r.after.at("takeaways"), 4500);
  EXPECT_EQ(r.after.count("energy"), 0u);
}

TEST(Replan, CoversWhatItCanAndNothingWhenNothingIsSpare) {
  const auto partial = plan_replans({line("rent", "fixed", 300, 90000, 95000), line("gifts", "flexible", 100, 2000, 0)});
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_EQ(partial[0].over, 5000);
  EXPECT_EQ(partial[0].covered, 2000);

  EXPECT_TRUE(plan_replans({line("rent", "fixed", 300, 90000, 95000), line("energy", "fixed", 300, 9000, 0)}).empty());
  // Only the user changes a protected category's amount, even to cover its own overspend.
  EXPECT_TRUE(plan_replans({line("rent", "protected", 300, 90000, 95000), line("gifts", "flexible", 100, 2000, 0)}).empty());
  EXPECT_TRUE(plan_replans({line("gifts", "flexible", 100, 2000, 1999)}).empty());
  // An overspent flexible category is covered, but never from itself.
  auto self = plan_replans({line("eating out", "flexible", 40, 2000, 3000), line("gifts", "flexible", 100, 5000, 0)});
  ASSERT_EQ(self.size(), 1u);
  EXPECT_EQ(self[0].moves.size(), 1u);
  EXPECT_EQ(self[0].moves[0].from, "gifts");
}

TEST(Replan, EssentialsAreCoveredFirstWhenMoneyIsShort) {
  const auto replans = plan_replans({
      line("eating out", "flexible", 40, 1000, 3000),
      line("groceries", "fixed", 300, 1000, 4000),
      line("gifts", "flexible", 100, 3000, 0),
  });
  ASSERT_EQ(replans.size(), 1u);  // gifts is spent on groceries; nothing is left for eating out
  EXPECT_EQ(replans[0].category_id, "groceries");
}

TEST(Replan, UndoRestoresTheAmountsExactlyOrRefuses) {
  const std::vector<CategoryMonth> month = {
      line("groceries", "fixed", 300, 40000, 46000),
      line("takeaways", "flexible", 40, 6000, 0),
      line("gifts", "flexible", 100, 5000, 0),
      line("eating out", "fixed", 300, 1000, 1300),
  };
  const auto replans = plan_replans(month);
  ASSERT_EQ(replans.size(), 2u);
  auto now = amounts(month);
  for (const auto& r : replans)
    for (const auto& [id, amount] : r.after) now[id] = amount;

  // Undo the first while the second (which drew on takeaways too) stands.
  const auto undo = undo_replan(replans[0], now);
  ASSERT_TRUE(undo);
  auto after_undo = now;
  for (const auto& [id, amount] : *undo) after_undo[id] = amount;
  EXPECT_EQ(after_undo.at("groceries"), 40000);
  Pence total_before = 0, total_after = 0;
  for (const auto& [id, amount] : amounts(month)) total_before += amount;
  for (const auto& [id, amount] : after_undo) total_after += amount;
  EXPECT_EQ(total_before, total_after);
  // Undoing the second as well gives back every amount as it was.
  const auto undo2 = undo_replan(replans[1], after_undo);
  ASSERT_TRUE(undo2);
  for (const auto& [id, amount] : *undo2) after_undo[id] = amount;
  EXPECT_EQ(after_undo, amounts(month));

  auto gone = now;
  gone.erase("takeaways");
  EXPECT_EQ(undo_replan(replans[0], gone).error(), "A category of this re-plan no longer exists, so it can't be undone.");
  auto lowered = now;
  lowered["groceries"] = 100;
  EXPECT_EQ(undo_replan(replans[0], lowered).error(),
            "A category's amount has been lowered since this re-plan, so it can't be undone.");
}

}  // namespace
}  // namespace ostrel::ai
