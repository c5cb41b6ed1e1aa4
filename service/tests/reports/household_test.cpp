// The reports of a small household whose every figure is worked out by hand: budget months
// starting on the 25th, a salary, a refund, a transfer between their own accounts, an
// uncategorised payment each way, a bill budgeted by the plan, and an account emptied by a
// transfer and archived.

#include <map>

#include "fixture.h"
#include "store/sql_reports_queries.h"

namespace ostrel::test {
namespace {

class Reports : public PlanTest {
 protected:
  void SetUp() override {
    PlanTest::SetUp();
    settings(25);
    salary = category("Salary", "income");
    groceries = category("Groceries");
    eating = category("Eating out");
    bills = category("Bills");
    current = account("Current", 100000);
    savings = account("Savings", 50000, "savings");
    old = account("Old", 20000);

    spend(current, "2025-01-24", -1000, groceries);  // the month before the first
    spend(current, "2025-01-25", 250000, salary);
    spend(current, "2025-01-28", -8000, groceries);
    spend(current, "2025-02-03", -3000, eating);
    spend(current, "2025-02-10", 1500, groceries);  // a refund
    pair_as_transfer(spend(current, "2025-02-12", -50000), spend(savings, "2025-02-12", 50000));
    spend(current, "2025-02-20", -500);
    spend(old, "2025-02-24", -2000, eating);  // the last day of the month
    spend(current, "2025-02-25", 250000, salary);
    spend(current, "2025-03-01", -12000, bills);
    spend(current, "2025-03-05", -4000, groceries);
    pair_as_transfer(spend(old, "2025-03-10", -18000), spend(current, "2025-03-10", 18000));
    spend(current, "2025-03-12", 700);  // money in, not yet sorted
    EXPECT_EQ(service->patch(at("/accounts/" + old), who, {{"archived", true}}).status, 200);

    for (auto [month, id, amount] : {std::tuple{"2025-01", groceries, 10000},
                                     std::tuple{"2025-02", eating, 5000}})
      EXPECT_EQ(service->put(at(std::string("/month/") + month + "/" + id), who,
                             {{"amount", amount}}).status, 200);
    planned(planned_body("Energy", -12000, monthly("2025-01-01", 1), bills));
  }

  std::string salary, groceries, eating, bills, current, savings, old;
};

// A month's category lines by id ("" for uncategorised): spent, budgeted, count.
std::map<std::string, std::tuple<long, long, long>> lines(const json& month) {
  std::map<std::string, std::tuple<long, long, long>> out;
  for (const json& c : month["categories"])
    out[c["id"].is_null() ? "" : c["id"].get<std::string>()] = {c["spent"], c["budgeted"], c["count"]};
  return out;
}

TEST_F(Reports, MonthsAddUpByHand) {
  auto a = get("/reports/months?from=2025-01&to=2025-02");
  ASSERT_EQ(a.status, 200) << a.raw;
  const json& months = a.body["months"];
  ASSERT_EQ(months.size(), 2u);

  const json& jan = months[0];
  EXPECT_EQ(jan["month"], "2025-01");
  EXPECT_EQ(jan["from"], "2025-01-25");
  EXPECT_EQ(jan["to"], "2025-02-24");
  EXPECT_EQ(jan["income"], 250000);
  EXPECT_EQ(jan["spending"], 6500 + 5000 + 500);
  EXPECT_EQ(jan["net"], 250000 - 12000);
  using L = std::tuple<long, long, long>;
  EXPECT_EQ(lines(jan), (std::map<std::string, L>{
                            {salary, {250000, 0, 1}},
                            {groceries, {8000 - 1500, 10000, 2}},  // the refund nets out
                            {eating, {3000 + 2000, 0, 2}},         // the archived account's too
                            {bills, {0, 12000, 0}},                // budgeted by the plan
                            {"", {500, 0, 1}},
                        }));

  const json& feb = months[1];
  EXPECT_EQ(feb["from"], "2025-02-25");
  EXPECT_EQ(feb["to"], "2025-03-24");
  EXPECT_EQ(feb["income"], 250000 + 700);
  EXPECT_EQ(feb["spending"], 4000 + 12000);
  EXPECT_EQ(feb["net"], 250700 - 16000);
  EXPECT_EQ(lines(feb), (std::map<std::string, L>{
                            {salary, {250000, 0, 1}},
                            {groceries, {4000, 10000, 1}},  // January's amount carries on
                            {eating, {0, 5000, 0}},
                            {bills, {12000, 12000, 1}},
                            {"", {0, 0, 1}},  // money in only: income, not spending
                        }));

  bool named = false;
  for (const json& c : a.body["categories"])
    if (c["id"] == eating) named = c["name"] == "Eating out" && c["kind"] == "expense";
  EXPECT_TRUE(named) << a.body["categories"].dump();
}

// The reports work the months out on their own, yet never disagree with the monthly budget:
// each category's spent and budgeted, month by month, are the month page's.
TEST_F(Reports, AgreeWithTheMonthlyBudget) {
  auto report = get("/reports/months?from=2025-01&to=2025-03");
  ASSERT_EQ(report.status, 200) << report.raw;
  for (const json& month : report.body["months"]) {
    const std::string key = month["month"];
    auto page = get("/month/" + key);
    ASSERT_EQ(page.status, 200) << page.raw;
    auto reported = lines(month);
    reported.erase("");  // uncategorised: no line of the month page
    for (const json& line : page.body["categories"]) {
      const std::string id = line["category_id"];
      auto [spent, budgeted, count] = reported.contains(id) ? reported[id] : std::tuple{0L, 0L, 0L};
      EXPECT_EQ(spent, line["spent"]) << key << " " << id;
      EXPECT_EQ(budgeted, line["budgeted"]) << key << " " << id;
      reported.erase(id);
    }
    EXPECT_TRUE(reported.empty()) << key << ": lines the month page does not have";
  }
}

TEST_F(Reports, BalancesDayByDayWithTheLowestPoint) {
  auto a = get("/reports/balances?from=2025-02-11&to=2025-03-10");
  ASSERT_EQ(a.status, 200) << a.raw;
  const json& b = a.body;
  ASSERT_EQ(b["accounts"].size(), 3u);
  EXPECT_EQ(b["accounts"][2]["name"], "Old");
  EXPECT_EQ(b["accounts"][2]["archived"], true);
  // Current, Savings, Old at the end of 10 February.
  EXPECT_EQ(b["start"], (json{{"total", 409500}, {"balances", {339500, 50000, 20000}}}));
  const json expected = json::array({
      {{"date", "2025-02-12"}, {"total", 409500}, {"balances", {289500, 100000, 20000}}},
      {{"date", "2025-02-20"}, {"total", 409000}, {"balances", {289000, 100000, 20000}}},
      {{"date", "2025-02-24"}, {"total", 407000}, {"balances", {289000, 100000, 18000}}},
      {{"date", "2025-02-25"}, {"total", 657000}, {"balances", {539000, 100000, 18000}}},
      {{"date", "2025-03-01"}, {"total", 645000}, {"balances", {527000, 100000, 18000}}},
      {{"date", "2025-03-05"}, {"total", 641000}, {"balances", {523000, 100000, 18000}}},
      {{"date", "2025-03-10"}, {"total", 641000}, {"balances", {541000, 100000, 0}}},
  });
  EXPECT_EQ(b["days"], expected);
  EXPECT_EQ(b["lowest"], (json{{"date", "2025-02-24"}, {"total", 407000}}));

  // The salary on the first day lifts its end above the start: the lowest is a later day.
  auto payday = get("/reports/balances?from=2025-01-25&to=2025-01-31").body;
  EXPECT_EQ(payday["start"]["total"], 169000);
  EXPECT_EQ(payday["lowest"], (json{{"date", "2025-01-28"}, {"total", 411000}}));

  // Nothing below the start: the lowest point is the first day.
  auto quiet = get("/reports/balances?from=2025-01-01&to=2025-01-20").body;
  EXPECT_EQ(quiet["days"], json::array());
  EXPECT_EQ(quiet["lowest"], (json{{"date", "2025-01-01"}, {"total", 170000}}));
}

TEST_F(Reports, MembersMayReadThem) {
  Caller m = member("reports-member" + budget);
  EXPECT_EQ(service->get(at("/reports/months?from=2025-01&to=2025-01"), m).status, 200);
  EXPECT_EQ(service->get(at("/reports/balances?from=2025-01-01&to=2025-01-02"), m).status, 200);
}

// Each query reads an index range of transactions in the index's own order, never the whole
// table and never a sort of its own.
TEST_F(Reports, QueriesReadTheirIndexes) {
  if (service->dialect() != store::db::Dialect::sqlite) GTEST_SKIP() << "SQLite's query plans";
  auto file = service->sql();
  auto plan = [&](const char* sql) {
    auto q = file->prepare_once(std::string("EXPLAIN QUERY PLAN ") + sql);
    std::string out;
    while (q->step()) out += q->text(3) + "\n";
    return out;
  };
  const std::string sums = plan(store::reports_sql::day_category_rows);
  EXPECT_NE(sums.find("USING COVERING INDEX transactions_for_reports (budget_id=? AND date>? AND date<?)"),
            std::string::npos) << sums;
  EXPECT_EQ(sums.find("TEMP B-TREE"), std::string::npos) << sums;
  for (const char* sql : {store::reports_sql::balances_before, store::reports_sql::account_rows}) {
    const std::string p = plan(sql);
    EXPECT_NE(p.find("USING COVERING INDEX transactions_by_account (account_id=? AND date"),
              std::string::npos) << p;
    EXPECT_NE(p.find("INDEX accounts_by_budget (budget_id=?)"), std::string::npos) << p;
    EXPECT_EQ(p.find("TEMP B-TREE"), std::string::npos) << p;
  }
}

TEST(ReportRanges, BadRangesAreRefusedWithASentence) {
  Service service;
  Caller who = service.sign_in("ranges");
  const std::string budget = "/api/b/" + service.ready_budget(who);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/reports/months?from=2025-01", "Say which months to show: from and to, like 2025-01."},
      {"/reports/months?from=2025-13&to=2025-12", "The first month isn't a month: write it like 2025-01."},
      {"/reports/months?from=2025-01&to=2025", "The last month isn't a month: write it like 2025-12."},
      {"/reports/months?from=2025-02&to=2025-01", "The last month is before the first month."},
      {"/reports/months?from=2023-01&to=2026-01", "A report covers at most 36 months."},
      {"/reports/balances?to=2025-01-01", "Say which days to show: from and to, like 2025-01-31."},
      {"/reports/balances?from=2025-02-30&to=2025-03-01", "The first day isn't a date: write it like 2025-01-31."},
      {"/reports/balances?from=2025-03-01&to=2025-02-28", "The last day is before the first day."},
      {"/reports/balances?from=2022-01-01&to=2025-01-01", "A report covers at most 3 years."},
  };
  for (const auto& [path, sentence] : cases) {
    auto a = service.get(budget + path, who);
    EXPECT_EQ(a.status, 400) << path;
    EXPECT_EQ(a.body.value("error", ""), sentence) << path;
  }
  for (const char* fine : {"/reports/months?from=2023-01&to=2025-12",
                           "/reports/balances?from=2022-01-01&to=2024-12-31"})
    EXPECT_EQ(service.get(budget + fine, who).status, 200) << fine;
}

}  // namespace
}  // namespace ostrel::test
