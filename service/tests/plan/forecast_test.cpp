// The forecast and the home figures built on it.
#include <gtest/gtest.h>

#include <map>

#include "plan/home.h"
#include "household.h"

using namespace household;

namespace {

std::vector<Account> accounts() {
  return {{"sav", "Savings", "savings", 500000, false},
          {"main", "Joint current", "current", 100000, false},
          {"card", "Card", "credit", -20000, false}};
}

// The promises every forecast keeps, whatever it holds.
void expect_invariants(const Forecast& f) {
  ASSERT_FALSE(f.days.empty());
  Pence before = f.start_balance;
  Pence everything = 0;
  Pence lowest = f.days.front().balance;
  for (std::size_t i = 0; i < f.days.size(); ++i) {
    const ForecastDay& day = f.days[i];
    if (i > 0) {
      EXPECT_EQ(days_between(f.days[i - 1].date, day.date), 1);
    }
    Pence moved = 0;
    for (const ForecastItem& item : day.items) moved += item.amount;
    EXPECT_EQ(day.balance - before, moved) << format_date(day.date);
    everything += moved;
    before = day.balance;
    lowest = std::min(lowest, day.balance);
  }
  EXPECT_EQ(f.days.back().balance, f.start_balance + everything);
  EXPECT_EQ(f.days.back().date, f.to);
  EXPECT_EQ(f.lowest_balance, lowest);
  if (!f.accounts.empty()) {
    Pence ends = 0;
    for (const AccountForecast& a : f.accounts) ends += a.end;
    EXPECT_EQ(ends, f.days.back().balance);
  }
  EXPECT_EQ(f.month_ends.back().balance, f.days.back().balance);
}

Pence sum_of_kind(const Forecast& f, const std::string& kind) {
  Pence sum = 0;
  for (const ForecastDay& d : f.days)
    for (const ForecastItem& i : d.items)
      if (i.kind == kind) sum += i.amount;
  return sum;
}

}  // namespace

TEST(Forecast, MonthsAreRefusedOutsideOneToTwelve) {
  for (const char* bad : {"0", "13", "", "abc", "3.5", "-1", "100"}) {
    auto r = parse_forecast_months(bad);
    EXPECT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "How far ahead must be a whole number of months from 1 to 12.");
  }
  EXPECT_EQ(*parse_forecast_months("1"), 1);
  EXPECT_EQ(*parse_forecast_months("12"), 12);
}

TEST(Forecast, ThisMonth) {
  Household h;
  h.plan[2].account_id = "main";   // salary
  h.plan[1].account_id = "card";   // water, late
  h.plan.push_back(planned("window cleaner", -1500, "2025-03-09", nullptr, "once"));  // yesterday
  const auto accs = accounts();
  const Forecast f = build_forecast(h.data(), accs, 1);
  expect_invariants(f);

  EXPECT_EQ(f.start_balance, 580000);
  EXPECT_EQ(format_date(f.to), "2025-03-31");
  ASSERT_EQ(f.days.size(), 22u);
  EXPECT_EQ(format_date(f.days.front().date), "2025-03-10");

  // Unseen dates already past are expected tomorrow, marked late; nothing late lands today.
  std::vector<std::string> late;
  for (const ForecastItem& i : f.days[1].items)
    if (i.kind == "late") late.push_back(i.name);
  EXPECT_EQ(late, (std::vector<std::string>{"water", "window cleaner"}));
  EXPECT_EQ(sum_of_kind(f, "late"), -3000 - 1500);

  // Dates to come on their day; paid rent is not expected again.
  std::map<std::string, std::string> on;
  for (const ForecastDay& d : f.days)
    for (const ForecastItem& i : d.items)
      if (i.kind == "planned") on[i.name] = format_date(d.date);
  EXPECT_EQ(on, (std::map<std::string, std::string>{
                    {"phone", "2025-03-19"}, {"salary", "2025-03-25"}, {"veg box", "2025-03-20"}}));

  // Only groceries has budget beyond its plan: 35000 - 8000 spent - 2500 veg box, spread over
  // the 22 days left in whole pence. Rent and water come from the plan alone.
  EXPECT_EQ(sum_of_kind(f, "budget"), -24500);
  EXPECT_EQ(f.days.front().items.back().amount, -1114);  // 24500 / 22 = 1113 r 14
  EXPECT_EQ(f.days.back().items.back().amount, -1113);

  EXPECT_EQ(f.days.back().balance, 580000 - 4500 - 1599 + 250000 - 2500 - 24500);

  // Each account: its own planned items; the rest lands on the current account.
  std::map<std::string, AccountForecast> by;
  for (const AccountForecast& a : f.accounts) by[a.id] = a;
  EXPECT_EQ(by["sav"].end, 500000);
  EXPECT_EQ(by["card"].end, -20000 - 3000);
  EXPECT_EQ(by["main"].balance, 100000);
  EXPECT_EQ(by["main"].end, 100000 - 1500 - 1599 + 250000 - 2500 - 24500);
  EXPECT_EQ(by["main"].name, "Joint current");

  // The lowest point is the day before the salary.
  EXPECT_EQ(format_date(f.lowest_date), "2025-03-24");
}

TEST(Forecast, SeveralMonthsAcrossTheYearEnd) {
  std::vector<Category> cats{{"food", CategoryKind::expense, false}, {"pay", CategoryKind::income, false}};
  std::vector<SetAmount> amounts{{"food", {2024, 12}, 31000, "user"}};
  std::vector<PlanItem> plan{planned("pay", 200000, "2024-01-24", "pay"),
                             planned("netflix", -1099, "2024-01-31", "food")};
  plan[0].schedule.shift = Shift::before;
  BudgetData d;
  d.categories = cats;
  d.amounts = amounts;
  d.plan = plan;
  d.month_start = 25;
  d.late_days = 3;
  d.today = D("2024-12-30");
  const auto accs = accounts();
  const Forecast f = build_forecast(d, accs, 3);
  expect_invariants(f);
  EXPECT_EQ(format_date(f.to), "2025-03-24");
  ASSERT_EQ(f.month_ends.size(), 3u);
  EXPECT_EQ(format_month_key(f.month_ends[0].month), "2024-12");
  EXPECT_EQ(f.month_ends[0].balance, f.days[days_between(d.today, D("2025-01-24"))].balance);
  EXPECT_EQ(format_month_key(f.month_ends[2].month), "2025-02");
  // Pay on the 24th, moved before weekends: Fri 24 Jan, Mon 24 Feb, Mon 24 Mar.
  EXPECT_EQ(sum_of_kind(f, "planned"), 3 * 200000 - 3 * 1099);
  // December's pay (Tue 24 Dec) has not been seen: expected tomorrow.
  EXPECT_EQ(sum_of_kind(f, "late"), 200000);
  // Food: 31000 a month, less Netflix the plan already holds; the current month from today.
  EXPECT_EQ(sum_of_kind(f, "budget"), -3 * (31000 - 1099));
  // Spread budget lands on the current account.
  for (const ForecastDay& day : f.days)
    for (const ForecastItem& i : day.items)
      EXPECT_TRUE(i.kind != "budget" || i.account_id == "main");
}

TEST(Forecast, OneDayLeftAndNoAccounts) {
  // On the range's last day there is no tomorrow: late items land today.
  Household h;
  const std::vector<Account> none;
  const Forecast f = build_forecast(h.data(D("2025-03-31")), none, 1);
  expect_invariants(f);
  ASSERT_EQ(f.days.size(), 1u);
  EXPECT_EQ(f.start_balance, 0);
  EXPECT_TRUE(f.accounts.empty());
  // The salary, phone and veg box are unseen and still expected; the water of the 3rd, 28 days
  // back, no longer is.
  EXPECT_EQ(sum_of_kind(f, "late"), 250000 - 1599 - 2500);
}

TEST(Home, FiguresOfTheCurrentMonth) {
  Household h;
  const auto accs = accounts();
  const HomeFigures home = home_figures(h.data(), accs);
  EXPECT_EQ(home.days_left, 22);
  // 128000 budgeted - 98000 spent - 5500 planned.
  EXPECT_EQ(home.left, 24500);
  EXPECT_EQ(home.per_day, 24500 / 22);
  const Forecast f = build_forecast(h.data(), accs, 1);
  EXPECT_EQ(home.end_of_month_balance, f.days.back().balance);
  EXPECT_EQ(format_date(home.end_of_month_date), "2025-03-31");
  EXPECT_EQ(home.lowest_balance, f.lowest_balance);
  EXPECT_EQ(home.lowest_date, f.lowest_date);
  // Coming up, the 10th to the 19th: only the phone; paid and late dates are not.
  ASSERT_EQ(home.upcoming.size(), 1u);
  EXPECT_EQ(home.upcoming[0].name, "phone");

  // Over budget: nothing to spend per day.
  h.transactions.push_back(tx("2025-03-09", -40000, "groceries"));
  const HomeFigures over = home_figures(h.data(), accs);
  EXPECT_EQ(over.left, 24500 - 40000);
  EXPECT_EQ(over.per_day, 0);
}
