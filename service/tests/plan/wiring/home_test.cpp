// The home summary of an empty budget and of one with accounts, a plan, amounts, changes and
// a note.
#include <map>

#include "fixture.h"

namespace ostrel::test {
namespace {

using Home = PlanTest;

TEST_F(Home, AnEmptyBudgetSaysSoAndStillAnswersEveryMember) {
  auto h = get("/home");
  ASSERT_EQ(h.status, 200) << h.raw;
  const json& b = h.body;
  EXPECT_EQ(b["empty"], true);
  EXPECT_EQ(b["setup"], (json{{"accounts", false}, {"imported", false}, {"planned", false},
                              {"amounts", false}}));
  EXPECT_EQ(b["month"], service->get(at(""), who).body["month"]);
  EXPECT_LE(b["from"].get<std::string>(), day(0));
  EXPECT_GE(b["to"].get<std::string>(), day(0));
  EXPECT_GE(b["days_left"].get<int>(), 1);
  EXPECT_EQ(b["working"], false);
  EXPECT_EQ(b["review"], 0);
  EXPECT_EQ(b["balance"], 0);
  EXPECT_EQ(b["end_of_month"]["date"], b["to"]);
  for (const char* list : {"alerts", "top", "accounts", "upcoming", "recent"}) {
    EXPECT_TRUE(b[list].is_array()) << list;
    EXPECT_TRUE(b[list].empty()) << list;
  }
  EXPECT_TRUE(b["summary"].is_null());
  for (const char* figure : {"left", "per_day", "budgeted", "spent", "planned_left",
                             "income_received", "income_planned_left"})
    EXPECT_EQ(b["totals"][figure], 0) << figure;
}

TEST_F(Home, AFilledBudgetShowsItsMonthPlanAlertsChangesAndNote) {
  month_began_two_weeks_ago();
  auto groceries = category("Groceries");
  auto bills = category("Bills");
  auto current = account("Current", 20000);
  account("Old account", 0);
  auto old = service->get(at("/accounts"), who).body["accounts"][1]["id"].get<std::string>();
  ASSERT_EQ(service->patch(at("/accounts/" + old), who, {{"archived", true}}).status, 200);
  auto card = account("Card", -5000, "credit");

  const json month = get("/home").body["month"];
  ASSERT_EQ(service->put(at("/month/" + month.get<std::string>() + "/" + groceries), who,
                         {{"amount", 10000}}).status, 200);
  spend(current, day(-1), -12500, groceries);           // over budget by 25.00
  planned(planned_body("Energy", -30000, once(day(4)), bills));   // coming up, and low ahead
  planned(planned_body("Insurance", -1650, once(day(12))));        // beyond the next 10 days
  planned(planned_body("Phone", -1800, once(day(-6)), bills));     // late
  store::NewChange change;
  change.kind = ChangeKind::categorise;
  change.status = ChangeStatus::proposed;
  change.actor = Actor::ai;
  change.confidence = 0.6;
  change.target = "transaction";
  change.target_id = "1";
  change.data = R"({"summary":"Tesco → Groceries"})";
  auto change_id = store().record_change(num(budget), change);
  store().record_note(num(budget), {"weekly", day(0), "A quiet week.\nWell done.", ""});

  auto h = get("/home");
  ASSERT_EQ(h.status, 200) << h.raw;
  const json& b = h.body;
  EXPECT_EQ(b["empty"], false);
  EXPECT_EQ(b["setup"], (json{{"accounts", true}, {"imported", false}, {"planned", true},
                              {"amounts", true}}));
  EXPECT_EQ(b["review"], 1);

  // Archived accounts without money are left out; the card's debt counts.
  EXPECT_EQ(b["accounts"], (json::array({{{"name", "Current"}, {"kind", "current"}, {"balance", 7500}},
                                         {{"name", "Card"}, {"kind", "credit"}, {"balance", -5000}}})));
  EXPECT_EQ(b["balance"], 2500);
  (void)card;

  EXPECT_EQ(b["totals"]["budgeted"], 10000 + 30000 + 1800);  // bills from the plan
  EXPECT_EQ(b["totals"]["spent"], 12500);
  EXPECT_EQ(b["totals"]["planned_left"], 30000 + 1800);
  EXPECT_EQ(b["totals"]["left"], -2500);
  EXPECT_EQ(b["totals"]["per_day"], 0);

  ASSERT_FALSE(b["top"].empty());
  EXPECT_EQ(b["top"][0]["name"], "Bills");
  EXPECT_EQ(b["top"][1], (json{{"name", "Groceries"}, {"budgeted", 10000}, {"spent", 12500},
                               {"planned_left", 0}, {"left", -2500}}));

  EXPECT_EQ(b["upcoming"], (json::array({{{"date", day(4)}, {"name", "Energy"}, {"amount", -30000}}})));

  std::map<std::string, json> alerts;
  for (const auto& a : b["alerts"]) alerts[a["kind"]] = a;
  EXPECT_EQ(alerts["over"]["text"], "Groceries is £25.00 over budget this month.");
  EXPECT_EQ(alerts["over"]["link"], "#/budget");
  EXPECT_EQ(alerts["late"]["link"], "#/plan");
  EXPECT_NE(alerts["late"]["text"].get<std::string>().find("Phone (−£18.00) was due on"),
            std::string::npos);
  EXPECT_EQ(alerts["low"]["link"], "#/forecast?months=1");
  EXPECT_EQ(alerts["review"]["text"], "1 thing is waiting for your answer in Review.");
  EXPECT_EQ(alerts["review"]["link"], "#/review");
  EXPECT_LT(b["end_of_month"]["balance"].get<long long>(), 0);

  ASSERT_EQ(b["recent"].size(), 1u);
  const json& r = b["recent"][0];
  EXPECT_EQ(r["id"], std::to_string(change_id));
  EXPECT_EQ(r["kind"], "categorise");
  EXPECT_EQ(r["status"], "proposed");
  EXPECT_EQ(r["actor"], "ai");
  EXPECT_EQ(r["confidence"], 0.6);
  EXPECT_EQ(r["target"], "transaction");
  EXPECT_EQ(r["target_id"], "1");
  EXPECT_EQ(r["data"]["summary"], "Tesco → Groceries");
  EXPECT_TRUE(r["at"].is_string());

  EXPECT_EQ(b["summary"]["text"], "A quiet week.\nWell done.");
  EXPECT_EQ(b["summary"]["kind"], "weekly");
  EXPECT_EQ(b["summary"]["by"], "plain");
}

}  // namespace
}  // namespace ostrel::test
