// The budget's side of the pass: re-planning the current month, unplanned spending, notes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "ai/wiring/budget_pass.h"
#include "plan/months.h"
#include "fixture.h"

namespace ostrel::test {
namespace {

using nlohmann::json;
using namespace plan;

// The month under way (the budgets here start their months on the 1st) and a day in it.
const Date today = today_local();
const std::string day = format_date(today);
const std::string month = format_month_key(budget_month_containing(today, 1).key);

void set_amount(AiBudget& b, const std::string& category, long long pence, const std::string& key = month) {
  auto a = b.service.put(b.path("/month/" + key + "/" + b.category(category)), b.owner, {{"amount", pence}});
  ASSERT_EQ(a.status, 200) << a.raw;
}

// A category's line of the month, as the Budget page reads it.
json line(AiBudget& b, const std::string& category) {
  const json summary = b.service.get(b.path("/month/" + month), b.owner).body;
  for (const auto& l : summary["categories"])
    if (l["category_id"] == b.category(category)) return l;
  return nullptr;
}

long long budgeted(AiBudget& b, const std::string& category) { return line(b, category)["budgeted"]; }

std::map<std::string, long long> amounts(AiBudget& b, const std::vector<std::string>& names) {
  std::map<std::string, long long> out;
  for (const auto& n : names) out[n] = budgeted(b, n);
  return out;
}

Row spend(const std::string& category, long long pence) {
  return {"Current", day, -pence, "CARD PAYMENT " + category, "", category};
}

int answer(AiBudget& b, const std::string& id, const std::string& what) {
  return b.service.post(b.path("/changes/" + id + "/" + what), b.owner).status;
}

const std::vector<std::string> watched = {"Groceries", "Eating out", "Shopping", "Holidays", "Health", "Energy"};

// Groceries goes 60.00 over; flexible categories cover it cheapest first, each keeping what it
// has spent; protected Health and fixed Energy are never touched.
void overspend_groceries(AiBudget& b) {
  set_amount(b, "Groceries", 10000);
  set_amount(b, "Eating out", 3000);   // priority 40: spares 10.00
  set_amount(b, "Shopping", 5000);     // priority 100: spares 40.00
  set_amount(b, "Holidays", 3000);     // priority 200: gives what is still missing
  set_amount(b, "Health", 20000);      // protected
  set_amount(b, "Energy", 10000);      // fixed
  b.import({spend("Groceries", 16000), spend("Eating out", 2000), spend("Shopping", 1000)});
}

TEST(Replan, CoversAnOverspendInCoverOrderAndUndoRestoresExactly) {
  AiBudget b;
  overspend_groceries(b);

  auto moves = b.changes("budget_move");
  ASSERT_EQ(moves.size(), 1u);
  const json& c = moves[0];
  EXPECT_EQ(c["status"], "applied");
  EXPECT_EQ(c["actor"], "ai");
  EXPECT_EQ(c["target"], "month");
  EXPECT_EQ(c["target_id"], month);
  EXPECT_TRUE(c["data"]["summary"].is_string());
  EXPECT_TRUE(c["data"]["reason"].is_string());
  std::vector<std::tuple<long long, std::string, std::string>> got;
  for (const auto& m : c["data"]["moves"]) got.emplace_back(m["amount"], m["from"], m["to"]);
  const auto groceries = b.category("Groceries");
  EXPECT_EQ(got, (decltype(got){{1000, b.category("Eating out"), groceries},
                                {4000, b.category("Shopping"), groceries},
                                {1000, b.category("Holidays"), groceries}}));
  EXPECT_EQ(c["data"]["moves"][0]["from_name"], "Eating out");

  EXPECT_EQ(amounts(b, watched), (std::map<std::string, long long>{
                                     {"Groceries", 16000}, {"Eating out", 2000}, {"Shopping", 1000},
                                     {"Holidays", 2000}, {"Health", 20000}, {"Energy", 10000}}));
  EXPECT_EQ(line(b, "Groceries")["set_by"], "ai");
  EXPECT_EQ(line(b, "Health")["set_by"], "user");

  // Covered now: a later import does not move money for the same overspend again.
  b.import({{"Current", day, -100, "CARD PAYMENT CORNER SHOP", "", "Energy"}});
  EXPECT_EQ(b.changes("budget_move").size(), 1u);

  const auto id = c["id"].get<std::string>();
  ASSERT_EQ(answer(b, id, "undo"), 200);
  EXPECT_EQ(amounts(b, watched), (std::map<std::string, long long>{
                                     {"Groceries", 10000}, {"Eating out", 3000}, {"Shopping", 5000},
                                     {"Holidays", 3000}, {"Health", 20000}, {"Energy", 10000}}));
  EXPECT_EQ(line(b, "Groceries")["set_by"], "user");
  EXPECT_EQ(b.changes("budget_move")[0]["status"], "undone");
  EXPECT_EQ(answer(b, id, "undo"), 409);
}

TEST(Replan, UndoIsRefusedWhenALaterChangeMadeItImpossible) {
  AiBudget b;
  overspend_groceries(b);
  const auto id = b.changes("budget_move")[0]["id"].get<std::string>();
  // The user lowers Groceries below what the re-plan moved into it.
  set_amount(b, "Groceries", 1000);
  const auto before = amounts(b, watched);
  auto a = b.service.post(b.path("/changes/" + id + "/undo"), b.owner);
  EXPECT_EQ(a.status, 409);
  EXPECT_TRUE(a.body["error"].is_string());
  EXPECT_EQ(amounts(b, watched), before);
  EXPECT_EQ(b.changes("budget_move")[0]["status"], "applied");
}

TEST(Replan, ProposedWaitsThenApprovingMovesAndUndoGoesBackToThePlan) {
  AiBudget b;
  b.settings({{"ai_auto", false}});
  set_amount(b, "Eating out", 5000);
  // Transport has no amount of its own: it goes 20.00 over the plan's nothing.
  b.import({spend("Transport", 2000)});
  auto moves = b.changes("budget_move");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0]["status"], "proposed");
  EXPECT_EQ(budgeted(b, "Eating out"), 5000);
  EXPECT_TRUE(line(b, "Transport")["from_plan"]);

  // Waiting already: more spending does not propose it again.
  b.import({spend("Transport", 500)});
  ASSERT_EQ(b.changes("budget_move").size(), 1u);

  const auto id = moves[0]["id"].get<std::string>();
  ASSERT_EQ(answer(b, id, "approve"), 200);
  EXPECT_EQ(budgeted(b, "Eating out"), 3000);
  EXPECT_EQ(budgeted(b, "Transport"), 2000);
  EXPECT_EQ(line(b, "Transport")["set_by"], "ai");
  EXPECT_EQ(b.changes("budget_move")[0]["status"], "approved");
  EXPECT_EQ(answer(b, id, "approve"), 409);

  ASSERT_EQ(answer(b, id, "undo"), 200);
  EXPECT_EQ(budgeted(b, "Eating out"), 5000);
  EXPECT_TRUE(line(b, "Transport")["from_plan"]);
}

TEST(Replan, ApprovalIsRefusedWhenTheMovesNoLongerFit) {
  AiBudget b;
  b.settings({{"ai_auto", false}});
  set_amount(b, "Eating out", 5000);
  b.import({spend("Transport", 2000)});
  const auto id = b.changes("budget_move")[0]["id"].get<std::string>();
  set_amount(b, "Eating out", 1000);  // nothing left to spare
  auto a = b.service.post(b.path("/changes/" + id + "/approve"), b.owner);
  EXPECT_EQ(a.status, 409);
  EXPECT_TRUE(a.body["error"].is_string());
  EXPECT_EQ(budgeted(b, "Eating out"), 1000);
  EXPECT_EQ(b.changes("budget_move")[0]["status"], "proposed");

  // Turned down: the same overspend is not proposed again this month.
  ASSERT_EQ(answer(b, id, "reject"), 200);
  set_amount(b, "Eating out", 5000);
  b.import({spend("Transport", 300)});
  EXPECT_EQ(b.changes("budget_move").size(), 1u);
}

// A statement through the ledger's real upload and its undo, waiting for the program's pass.
std::string upload(AiBudget& b, const std::string& csv) {
  auto a = b.service.call("POST", b.path("/imports?account=" + b.accounts.at("Current") + "&name=s.csv"),
                          b.owner, csv, "text/csv");
  if (a.body.value("status", "") != "done") throw std::runtime_error("upload: " + a.raw);
  return a.body["id"].get<std::string>();
}

void settle(AiBudget& b) {
  for (int i = 0; i < 400 && b.service.get(b.path("/jobs"), b.owner).body.value("working", false); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

TEST(Replan, UndoingTheStatementTakesItsReplanBack) {
  AiBudget b;
  ASSERT_EQ(b.service.post(b.path("/rules"), b.owner,
                           {{"text", "TESCO"}, {"op", "contains"}, {"direction", "out"},
                            {"category_id", b.category("Groceries")}, {"account_id", nullptr}}).status, 201);
  set_amount(b, "Groceries", 10000);
  set_amount(b, "Eating out", 5000);
  // An ISO date: one day/month row is ambiguous whenever the day is 12 or under.
  const std::string csv = "Date,Description,Amount\n" + format_date(today) + ",CARD PAYMENT TO TESCO STORES,-130.00\n";
  const auto import = upload(b, csv);
  settle(b);
  ASSERT_EQ(b.changes("budget_move").size(), 1u);
  EXPECT_EQ(budgeted(b, "Eating out"), 2000);
  EXPECT_EQ(b.changes("unexpected").size(), 1u);

  ASSERT_EQ(b.service.post(b.path("/imports/" + import + "/undo"), b.owner).status, 200);
  settle(b);
  auto moves = b.changes("budget_move");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0]["status"], "undone");
  EXPECT_EQ(amounts(b, {"Groceries", "Eating out"}),
            (std::map<std::string, long long>{{"Groceries", 10000}, {"Eating out", 5000}}));
  EXPECT_EQ(b.changes("unexpected").size(), 0u);  // gone with the statement's transaction

  // The statement again: its overspend is re-planned afresh.
  upload(b, csv);
  settle(b);
  EXPECT_EQ(b.changes("budget_move").size(), 2u);
  EXPECT_EQ(budgeted(b, "Eating out"), 2000);
}

TEST(Replan, NothingMovesWhenItShouldNot) {
  const std::string last_month = format_date(add_days(budget_month_containing(today, 1).from, -1));
  struct Case {
    const char* name;
    bool replan;
    std::string over;  // the category that goes over
    std::string date;
  };
  for (const Case& k : {Case{"re-planning off", false, "Groceries", day},
                        Case{"a month that is over", true, "Groceries", last_month},
                        Case{"a protected category", true, "Health", day}}) {
    AiBudget b;
    b.settings({{"replan", k.replan}});
    // Set in the month of the spending, so it carries into this one as well.
    set_amount(b, "Shopping", 50000, k.date.substr(0, 7));
    b.import({{"Current", k.date, -2000, "CARD PAYMENT", "", k.over}});
    EXPECT_EQ(b.changes("budget_move").size(), 0u) << k.name;
    EXPECT_EQ(budgeted(b, "Shopping"), 50000) << k.name;
  }
}

TEST(Unexpected, PointsOutUnplannedSpendingFromTheThreshold) {
  AiBudget b;
  b.settings({{"unexpected_pence", 3000}});
  auto planned = b.service.post(
      b.path("/planned"), b.owner,
      {{"name", "Gym"}, {"amount", -4000}, {"category_id", b.category("Entertainment")},
       {"account_id", b.accounts["Current"]}, {"match", "PUREGYM"}, {"tolerance_pct", 10},
       {"active", true},
       {"schedule", {{"freq", "monthly"}, {"start", day}, {"end", nullptr}, {"day", nullptr},
                     {"last_working", false}, {"shift", "none"}}}});
  ASSERT_EQ(planned.status, 201) << planned.raw;
  auto ids = b.import({{"Current", day, -3000, "CARD PAYMENT TO CURRYS"},         // at the threshold
                       {"Current", day, -2999, "CARD PAYMENT TO ARGOS"},          // below it
                       {"Current", day, 9000, "REFUND FROM JOHN LEWIS"},          // money in
                       {"Current", day, -4000, "DD PUREGYM MEMBERSHIP"},          // the plan's
                       {"Current", day, -45000, "PAYMENT TO CREDIT CARD"},        // a transfer
                       {"Card", day, 45000, "PAYMENT RECEIVED THANK YOU"}});


  auto found = b.changes("unexpected");
  ASSERT_EQ(found.size(), 1u) << found.dump();
  const json& c = found[0];
  EXPECT_EQ(c["target_id"], ids[0]);
  EXPECT_EQ(c["status"], "applied");
  EXPECT_EQ(c["actor"], "check");
  EXPECT_EQ(c["data"]["summary"].get<std::string>().rfind("£30.00", 0), 0u) << c.dump();

  // Pointed out in the log, not waiting in Review: there is nothing to answer or undo.
  auto review = b.service.get(b.path("/review"), b.owner).body;
  for (const auto& r : review["changes"]) EXPECT_NE(r["id"], c["id"]);
  const auto id = c["id"].get<std::string>();
  EXPECT_EQ(answer(b, id, "approve"), 409);
  EXPECT_EQ(answer(b, id, "undo"), 409);
  EXPECT_EQ(b.changes("unexpected")[0]["status"], "applied");
}

Date date(const char* text) { return *parse_date(text); }

TEST(Notes, MondaysAndMonthEndsOnceEachWhenTurnedOn) {
  AiBudget b;
  b.add({{"Current", "2025-03-03", -2345, "CARD PAYMENT TO TESCO STORES 3341"}});
  const auto budget = std::stoll(b.budget);

  struct Case {
    const char* date;
    int written;
  };
  // 2025-03-10 and 2025-03-31 are Mondays; 2025-03-31 also ends the month.
  for (const Case& k : {Case{"2025-03-11", 0}, Case{"2025-03-10", 1}, Case{"2025-03-10", 0},
                        Case{"2025-03-31", 2}, Case{"2025-03-31", 0}})
    EXPECT_EQ(ai::write_notes(b.store(), budget, date(k.date)), k.written) << k.date;
  auto latest = b.store().latest_note(budget);

  auto notes = b.changes("summary");
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0]["status"], "applied");
  EXPECT_EQ(notes[0]["data"]["by"], "plain");
  EXPECT_EQ(notes[2]["data"]["note"].get<std::string>().rfind("Last week you spent £23.45.", 0), 0u)
      << notes[2].dump();

  // Home shows the latest note.
  auto home = b.service.get(b.path("/home"), b.owner).body;
  ASSERT_TRUE(home["summary"].is_object()) << home.dump();
  EXPECT_EQ(home["summary"]["by"], "plain");
  EXPECT_EQ(home["summary"]["text"], latest->text);

  // With months starting on the 25th, 24 May ends the budget month "April 2025".
  b.settings({{"month_start", 25}});
  EXPECT_EQ(ai::write_notes(b.store(), budget, date("2025-05-24")), 1);
  EXPECT_EQ(b.store().latest_note(budget)->text.rfind("April 2025 is done.", 0), 0u);

  b.settings({{"summaries", false}});
  EXPECT_EQ(ai::write_notes(b.store(), budget, date("2025-04-07")), 0);
  EXPECT_EQ(b.changes("summary").size(), 4u);
}

TEST(Notes, TheDailyCheckPostsTheDaysNotes) {
  AiBudget b;
  b.add({{"Current", "2025-03-03", -2345, "CARD PAYMENT TO TESCO STORES 3341"}});
  jobs::Worker worker;
  EXPECT_EQ(ai::DailyNotes::check(b.store(), worker, date("2025-03-18")), 0);  // a Tuesday
  EXPECT_GE(ai::DailyNotes::check(b.store(), worker, date("2025-03-17")), 1);
  worker.wait_idle();
  ASSERT_EQ(b.changes("summary").size(), 1u);
  EXPECT_EQ(b.store().latest_note(std::stoll(b.budget))->period, "2025-03-17");

  b.settings({{"summaries", false}});
  EXPECT_EQ(ai::DailyNotes::check(b.store(), worker, date("2025-03-24")), 0);
}

}  // namespace
}  // namespace ostrel::test
