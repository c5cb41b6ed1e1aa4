// Month arithmetic: carried amounts, amounts from the plan, spending, what is left, totals and
// suggestions.
#include <gtest/gtest.h>

#include <map>

#include "household.h"

using namespace household;

namespace {
std::map<std::string, CategoryLine> lines(const MonthSummary& s) {
  std::map<std::string, CategoryLine> out;
  for (const CategoryLine& l : s.categories) out[l.category_id] = l;
  return out;
}
}  // namespace

TEST(MonthSummary, LinesOfTheCurrentMonth) {
  Household h;
  const MonthSummary s = month_summary(h.data(), {2025, 3});
  EXPECT_EQ(format_date(s.month.from), "2025-03-01");
  EXPECT_EQ(format_date(s.month.to), "2025-03-31");
  EXPECT_EQ(s.previous, (MonthKey{2025, 2}));
  EXPECT_EQ(s.next, (MonthKey{2025, 4}));
  auto l = lines(s);
  ASSERT_EQ(l.size(), 4u);  // the archived category without spending is left out
  // Groceries: 35000 set by the AI; spent 9000 - 1000 refund, the transfer ignored; the veg box
  // still to come.
  EXPECT_EQ(l["groceries"].budgeted, 35000);
  EXPECT_EQ(l["groceries"].set_by, "ai");
  EXPECT_FALSE(l["groceries"].from_plan);
  EXPECT_EQ(l["groceries"].spent, 8000);
  EXPECT_EQ(l["groceries"].planned_left, 2500);
  EXPECT_EQ(l["groceries"].left, 24500);
  EXPECT_EQ(l["groceries"].status, "ok");
  // Rent: no amount set, so the plan's; paid, so nothing left and 100 % used.
  EXPECT_TRUE(l["rent"].from_plan);
  EXPECT_EQ(l["rent"].budgeted, 90000);
  EXPECT_EQ(l["rent"].spent, 90000);
  EXPECT_EQ(l["rent"].planned_left, 0);
  EXPECT_EQ(l["rent"].left, 0);
  EXPECT_EQ(l["rent"].status, "near");
  // Water on the 3rd is not seen yet: late, still expected.
  EXPECT_EQ(l["water"].planned_left, 3000);
  EXPECT_EQ(l["water"].left, 0);
  // Income: expected from the plan, still to come.
  EXPECT_EQ(l["salary"].budgeted, 250000);
  EXPECT_EQ(l["salary"].planned_left, 250000);
  EXPECT_EQ(l["salary"].status, "income");

  const MonthTotals& t = s.totals;
  EXPECT_EQ(t.budgeted, 35000 + 90000 + 3000);
  EXPECT_EQ(t.spent, 8000 + 90000);
  EXPECT_EQ(t.planned_left, 2500 + 3000);  // the phone has no category
  EXPECT_EQ(t.income_budgeted, 250000);
  EXPECT_EQ(t.income_received, 0);
  EXPECT_EQ(t.income_planned_left, 250000);
  EXPECT_EQ(t.uncategorised_out, 1234);
}

TEST(MonthSummary, AmountsCarryOnUntilChanged) {
  Household h;
  h.amounts.push_back({"rent", {2025, 5}, 0, "user"});  // zero set on purpose is an amount
  struct Case {
    MonthKey m;
    Pence groceries;
    bool rent_from_plan;
    Pence rent;
  };
  const Case cases[] = {
      {{2024, 12}, 0, true, 0},  // before any amount or planned date: nothing
      {{2025, 1}, 30000, true, 90000},
      {{2025, 2}, 30000, true, 90000},  // carried from January
      {{2025, 3}, 35000, true, 90000},
      {{2026, 7}, 35000, false, 0},  // carried on, and rent's zero too
  };
  for (const Case& c : cases) {
    auto l = lines(month_summary(h.data(), c.m));
    EXPECT_EQ(l["groceries"].budgeted, c.groceries) << format_month_key(c.m);
    EXPECT_EQ(l["groceries"].from_plan, c.groceries == 0) << format_month_key(c.m);
    EXPECT_EQ(l["rent"].from_plan, c.rent_from_plan) << format_month_key(c.m);
    EXPECT_EQ(l["rent"].budgeted, c.rent) << format_month_key(c.m);
  }
}

TEST(MonthSummary, PastAndFutureMonths) {
  Household h;
  // February: the archived category spent, so it is listed; its rent was never seen and is too
  // old to be expected any more.
  auto feb = lines(month_summary(h.data(), {2025, 2}));
  EXPECT_EQ(feb["old"].spent, 700);
  EXPECT_EQ(feb["old"].status, "over");
  EXPECT_EQ(feb["groceries"].spent, 32050);
  EXPECT_EQ(feb["groceries"].status, "over");
  EXPECT_EQ(feb["rent"].planned_left, 0);
  // April: everything the plan holds is still to come.
  auto apr = lines(month_summary(h.data(), {2025, 4}));
  EXPECT_EQ(apr["rent"].planned_left, 90000);
  EXPECT_EQ(apr["water"].planned_left, 3000);
  EXPECT_EQ(apr["groceries"].planned_left, 0);
}

TEST(MonthSummary, Status) {
  // Spent against a 10000 amount: 90 % or more is near, above the amount over.
  struct Case {
    Pence spent;
    const char* status;
  };
  for (const Case c : {Case{8999, "ok"}, Case{9000, "near"}, Case{10000, "near"}, Case{10001, "over"}}) {
    std::vector<Category> cats{{"fun", CategoryKind::expense, false}};
    std::vector<SetAmount> amounts{{"fun", {2025, 3}, 10000, "user"}};
    std::vector<Transaction> txs{tx("2025-03-02", -c.spent, "fun")};
    BudgetData d;
    d.categories = cats;
    d.amounts = amounts;
    d.transactions = txs;
    d.today = D("2025-03-10");
    EXPECT_EQ(month_summary(d, {2025, 3}).categories[0].status, c.status) << c.spent;
  }
}

TEST(Suggestions, AverageOfThreeFullMonthsNeverBelowThePlan) {
  Household h;
  h.transactions.push_back(tx("2024-12-10", -31000, "groceries"));
  h.transactions.push_back(tx("2025-01-10", -31000, "groceries"));
  h.transactions.push_back(tx("2025-02-01", -90000, "rent"));
  h.plan.push_back(planned("broadband", -2999, "2025-01-15", "water"));  // 3000 + 2999 planned
  BudgetData d = h.data();
  d.history_from = D("2024-12-01");
  std::map<std::string, Suggestion> got;
  for (const Suggestion& s : suggest_amounts(d, {2025, 3})) got[s.category_id] = s;
  ASSERT_EQ(got.size(), 4u);  // not the archived category
  // Groceries: (31000 + 31000 + 32050) / 3 = 31350, to whole pounds.
  EXPECT_EQ(got["groceries"].current, 35000);
  EXPECT_EQ(got["groceries"].average, 31350);
  EXPECT_EQ(got["groceries"].planned, 2500);
  EXPECT_EQ(got["groceries"].suggested, 31400);
  // Rent: one payment in three months averages 30000, but the plan holds 90000.
  EXPECT_EQ(got["rent"].average, 30000);
  EXPECT_EQ(got["rent"].suggested, 90000);
  // Nothing spent, the plan's 59.99 rounds up, never down.
  EXPECT_EQ(got["water"].average, 0);
  EXPECT_EQ(got["water"].suggested, 6000);
  EXPECT_GE(got["water"].suggested, got["water"].planned);

  // A month ahead still averages the last full months before today's month.
  EXPECT_EQ(suggest_amounts(d, {2025, 6})[0].average, 31350);
  // History starting in mid-January: only February is a full month.
  d.history_from = D("2025-01-15");
  EXPECT_EQ(suggest_amounts(d, {2025, 3})[0].average, 32050);
}

TEST(Suggestions, Rounding) {
  EXPECT_EQ(round_to_pounds(31349), 31300);
  EXPECT_EQ(round_to_pounds(31350), 31400);
  EXPECT_EQ(ceil_to_pounds(5999), 6000);
  EXPECT_EQ(ceil_to_pounds(6000), 6000);
  EXPECT_EQ(ceil_to_pounds(0), 0);
}
