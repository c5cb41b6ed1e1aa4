// Budget months over HTTP: amounts that carry on, the plan's amounts, what counts as spending,
// refusals, suggestions' promise and the forecast's sums.
#include "fixture.h"

namespace ostrel::test {
namespace {

using Months = PlanTest;

json line_of(const json& month, const std::string& category) {
  for (const auto& l : month["categories"])
    if (l["category_id"] == category) return l;
  return nullptr;
}

TEST_F(Months, AmountsCarryOnUntilChangedAndUnsetOnesComeFromThePlan) {
  auto groceries = category("Groceries");
  auto rent = category("Rent");
  auto salary = category("Salary", "income");
  planned(planned_body("Rent", -95000, monthly("2024-01-01"), rent));
  planned(planned_body("Salary", 250000, monthly("2024-01-25"), salary));
  ASSERT_EQ(service->put(at("/month/2025-01/" + groceries), who, {{"amount", 30000}}).status, 200);

  auto march = get("/month/2025-03");
  ASSERT_EQ(march.status, 200) << march.raw;
  EXPECT_EQ(march.body["from"], "2025-03-01");
  EXPECT_EQ(march.body["to"], "2025-03-31");
  EXPECT_EQ(march.body["previous"], "2025-02");
  EXPECT_EQ(march.body["next"], "2025-04");
  auto g = line_of(march.body, groceries);
  EXPECT_EQ(g["budgeted"], 30000);
  EXPECT_EQ(g["from_plan"], false);
  EXPECT_EQ(g["set_by"], "user");
  auto r = line_of(march.body, rent);
  EXPECT_EQ(r["budgeted"], 95000);
  EXPECT_EQ(r["from_plan"], true);
  auto s = line_of(march.body, salary);
  EXPECT_EQ(s["budgeted"], 250000);
  EXPECT_EQ(s["status"], "income");
  EXPECT_EQ(march.body["totals"]["income_budgeted"], 250000);
  EXPECT_EQ(march.body["totals"]["budgeted"], 30000 + 95000);
  // Before any amount was set, groceries had none.
  EXPECT_EQ(line_of(get("/month/2024-12").body, groceries)["budgeted"], 0);

  // Zero is an amount too, and it carries on from its month only.
  ASSERT_EQ(service->put(at("/month/2025-03/" + groceries), who, {{"amount", 0}}).status, 200);
  EXPECT_EQ(line_of(get("/month/2025-02").body, groceries)["budgeted"], 30000);
  auto june = line_of(get("/month/2025-06").body, groceries);
  EXPECT_EQ(june["budgeted"], 0);
  EXPECT_EQ(june["from_plan"], false);
}

TEST_F(Months, SpendingNetsRefundsAndNeverCountsTransfers) {
  auto groceries = category("Groceries");
  auto salary = category("Salary", "income");
  auto current = account("Current");
  auto savings = account("Savings", 0, "savings");
  ASSERT_EQ(service->put(at("/month/2025-03/" + groceries), who, {{"amount", 2000}}).status, 200);
  spend(current, "2025-03-03", -1200, groceries);
  spend(current, "2025-03-09", -800, groceries);
  spend(current, "2025-03-12", 300, groceries);  // a refund
  spend(current, "2025-02-28", -5000, groceries);  // last month
  spend(current, "2025-03-25", 250000, salary);
  spend(current, "2025-03-14", -999);  // no category
  spend(current, "2025-03-15", 500);   // money in without a category is not spending
  auto out = spend(current, "2025-03-26", -30000);
  auto in = spend(savings, "2025-03-26", 30000);
  pair_as_transfer(out, in);

  auto m = get("/month/2025-03").body;
  auto g = line_of(m, groceries);
  EXPECT_EQ(g["spent"], 1700);
  EXPECT_EQ(g["left"], 300);
  EXPECT_EQ(g["status"], "ok");
  EXPECT_EQ(m["totals"]["spent"], 1700);
  EXPECT_EQ(m["totals"]["income_received"], 250000);
  EXPECT_EQ(m["totals"]["uncategorised_out"], 999);

  ASSERT_EQ(service->put(at("/month/2025-03/" + groceries), who, {{"amount", 1800}}).status, 200);
  EXPECT_EQ(line_of(get("/month/2025-03").body, groceries)["status"], "near");
  ASSERT_EQ(service->put(at("/month/2025-03/" + groceries), who, {{"amount", 1000}}).status, 200);
  g = line_of(get("/month/2025-03").body, groceries);
  EXPECT_EQ(g["left"], -700);
  EXPECT_EQ(g["status"], "over");
}

TEST_F(Months, BadMonthsAndAmountsAreRefusedAndChangeNothing) {
  auto groceries = category("Groceries");
  ASSERT_EQ(service->put(at("/month/2025-03/" + groceries), who, {{"amount", 2500}}).status, 200);
  for (const char* key : {"2025-13", "2025-00", "2025-3", "25-03", "2025-03-01", "March"}) {
    SCOPED_TRACE(key);
    for (const auto& a : {get(std::string("/month/") + key),
                          get(std::string("/month/") + key + "/suggest"),
                          service->put(at(std::string("/month/") + key + "/" + groceries), who,
                                       {{"amount", 100}})}) {
      EXPECT_EQ(a.status, 400);
      EXPECT_TRUE(a.body["error"].is_string());
    }
  }
  struct Case {
    const char* what;
    std::string category;
    json body;
    int status;
  };
  auto other = service->sign_in("months-other");
  auto other_budget = service->ready_budget(other);
  auto theirs = service->post("/api/b/" + other_budget + "/categories", other,
                              {{"name", "Theirs"}, {"group_id", nullptr}, {"kind", "expense"},
                               {"flexible", true}, {"protected", false}, {"priority", 100}})
                    .body["id"].get<std::string>();
  const Case cases[] = {
      {"negative", groceries, {{"amount", -1}}, 422},
      {"pounds, not pence", groceries, {{"amount", 12.5}}, 422},
      {"text", groceries, {{"amount", "12"}}, 422},
      {"missing", groceries, json::object(), 422},
      {"no such category", "999999", {{"amount", 100}}, 404},
      {"another budget's category", theirs, {{"amount", 100}}, 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = service->put(at("/month/2025-03/" + c.category), who, c.body);
    EXPECT_EQ(a.status, c.status) << a.raw;
    EXPECT_TRUE(a.body["error"].is_string());
  }
  auto reader = member("months-reader");
  auto refused = service->put(at("/month/2025-03/" + groceries), reader, {{"amount", 1}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(service->get(at("/month/2025-03"), reader).status, 200);
  EXPECT_EQ(line_of(get("/month/2025-03").body, groceries)["budgeted"], 2500);
  EXPECT_EQ(line_of(service->get("/api/b/" + other_budget + "/month/2025-03", other).body,
                    theirs)["budgeted"], 0);
}

TEST_F(Months, SuggestionsAverageTheMonthsWithHistoryAndNeverFallBelowThePlan) {
  auto groceries = category("Groceries");
  auto rent = category("Rent");
  auto fuel = category("Fuel");
  auto current = account("Current");
  // Calendar months; history starts two months back, so only two months are averaged.
  const Date t = today();
  auto in_month = [&](int back, unsigned d = 10) {
    const std::chrono::year_month ym =
        std::chrono::year_month{t.year(), t.month()} - std::chrono::months{back};
    return format_date(Date{ym.year(), ym.month(), std::chrono::day{d}});
  };
  spend(current, in_month(2, 1), -10000, groceries);
  spend(current, in_month(1), -20001, groceries);
  spend(current, in_month(1), -4000, rent);
  spend(current, in_month(2), -1234, fuel);
  planned(planned_body("Rent", -95050, monthly(in_month(3)), rent));

  char key[32];  // room for any year the type holds, so the text is never cut
  std::snprintf(key, sizeof key, "%04d-%02u", static_cast<int>(t.year()),
                static_cast<unsigned>(t.month()));
  auto a = get(std::string("/month/") + key + "/suggest");
  ASSERT_EQ(a.status, 200) << a.raw;
  std::map<std::string, json> by;
  for (const auto& s : a.body["suggestions"]) by[s["category_id"]] = s;
  EXPECT_EQ(by[groceries]["average"], 15000);  // (10000 + 20001) / 2
  EXPECT_EQ(by[groceries]["suggested"], 15000);
  EXPECT_EQ(by[rent]["planned"], 95050);
  EXPECT_EQ(by[rent]["suggested"], 95100);  // never less than the plan: up to the pound
  EXPECT_EQ(by[rent]["current"], 95050);    // nothing set: the plan's amount
  EXPECT_EQ(by[fuel]["average"], 617);
  EXPECT_EQ(by[fuel]["suggested"], 600);
  for (const auto& [id, s] : by) EXPECT_GE(s["suggested"], s["planned"]) << id;
}

TEST_F(Months, ForecastDaysAddUpFromTodaysBalance) {
  auto groceries = category("Groceries");
  auto current = account("Current", 50000);
  auto savings = account("Savings", 200000, "savings");
  planned(planned_body("Rent", -95000, monthly(day(3)), nullptr, current));
  planned(planned_body("Interest", 150, monthly(day(20)), nullptr, savings));
  planned(planned_body("Unseen bill", -2500, once(day(-5))));
  char key[32];  // room for any year the type holds, so the text is never cut
  std::snprintf(key, sizeof key, "%04d-%02u", static_cast<int>(today().year()),
                static_cast<unsigned>(today().month()));
  ASSERT_EQ(service->put(at(std::string("/month/") + key + "/" + groceries), who,
                         {{"amount", 40000}}).status, 200);

  for (int months : {1, 3, 12}) {
    SCOPED_TRACE(months);
    auto a = get("/forecast?months=" + std::to_string(months));
    ASSERT_EQ(a.status, 200) << a.raw;
    const json& f = a.body;
    EXPECT_EQ(f["start_balance"], 250000);
    const json& days = f["days"];
    ASSERT_FALSE(days.empty());
    EXPECT_EQ(days[0]["date"], day(0));
    EXPECT_EQ(days.back()["date"], f["to"]);
    long long balance = f["start_balance"], lowest = days[0]["balance"], items_total = 0;
    std::string lowest_date = days[0]["date"];
    bool late_tomorrow = false;
    for (std::size_t i = 0; i < days.size(); ++i) {
      long long sum = 0;
      for (const auto& item : days[i]["items"]) {
        sum += item["amount"].get<long long>();
        if (item["kind"] == "late") late_tomorrow = late_tomorrow || (i == 1 && item["name"] == "Unseen bill");
      }
      balance += sum;
      items_total += sum;
      EXPECT_EQ(days[i]["balance"], balance) << days[i]["date"];
      if (i > 0) {
        EXPECT_EQ(days[i]["date"], day(static_cast<int>(i)));
      }
      if (balance < lowest) lowest = balance, lowest_date = days[i]["date"];
    }
    EXPECT_EQ(days.back()["balance"], 250000 + items_total);
    EXPECT_EQ(f["lowest"]["balance"], lowest);
    EXPECT_EQ(f["lowest"]["date"], lowest_date);
    EXPECT_TRUE(late_tomorrow);
    EXPECT_EQ(f["month_ends"].size(), static_cast<std::size_t>(months));
    EXPECT_EQ(f["month_ends"].back()["balance"], days.back()["balance"]);
    long long ends = 0;
    for (const auto& acc : f["accounts"]) ends += acc["end"].get<long long>();
    EXPECT_EQ(ends, days.back()["balance"]);
    EXPECT_EQ(f["account_names"][current], "Current");
  }
  EXPECT_EQ(get("/forecast").body["month_ends"].size(), 3u);
  for (const char* bad : {"0", "13", "x", "1.5", "-1", ""}) {
    auto a = get(std::string("/forecast?months=") + bad);
    EXPECT_EQ(a.status, 400) << bad;
    EXPECT_EQ(a.body["error"], "How far ahead must be a whole number of months from 1 to 12.");
  }
}

}  // namespace
}  // namespace ostrel::test
