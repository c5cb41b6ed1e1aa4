// The plan's side of the AI's pass: payments matched to planned items, regular payments added
// or proposed, price changes, their answers and undo, and an import's undo taking back what
// the AI added from it alone.
#include <gtest/gtest.h>


#include <chrono>
#include <cstdio>
#include <thread>

#include "ai/wiring/pass.h"
#include "common/date.h"
#include "fixture.h"
#include "plan/bank_holidays.h"

namespace ostrel::test {
namespace {

using nlohmann::json;

// Dates relative to today, since regular payments must still be going.
std::string day(int from_today) { return format_date(add_days(today_local(), from_today)); }

json planned_body(const std::string& name, long long amount, const std::string& match,
                  const json& category_id = nullptr) {
  return {{"name", name},
          {"amount", amount},
          {"category_id", category_id},
          {"account_id", nullptr},
          {"match", match},
          {"tolerance_pct", 10},
          {"active", true},
          {"schedule",
           {{"freq", "four_weekly"},
            {"start", day(-112)},
            {"end", nullptr},
            {"day", nullptr},
            {"last_working", false},
            {"shift", "none"}}}};
}

std::string add_planned(AiBudget& b, const json& body) {
  auto a = b.service.post(b.path("/planned"), b.owner, body);
  if (a.status != 201) throw std::runtime_error("planned: " + a.raw);
  return a.body["id"].get<std::string>();
}

json planned(AiBudget& b) { return b.service.get(b.path("/planned"), b.owner).body["planned"]; }

json planned_item(AiBudget& b, const std::string& id) {
  for (const auto& p : planned(b))
    if (p["id"] == id) return p;
  return nullptr;
}

int answer(AiBudget& b, const json& change, const std::string& what) {
  return b.service.post(b.path("/changes/" + change["id"].get<std::string>() + "/" + what), b.owner).status;
}

std::string planned_of(AiBudget& b, const std::string& transaction_id) {
  auto t = b.transaction(transaction_id);
  return t.planned_id ? std::to_string(*t.planned_id) : "";
}

// Four payments, 28 days apart, ending `last` days from today.
std::vector<Row> series(const std::string& description, long long amount, int last = 0) {
  std::vector<Row> rows;
  for (int i = 3; i >= 0; --i) rows.push_back({"Current", day(last - 28 * i), amount, description});
  return rows;
}

TEST(PlanMatching, PaysTheDueDateTakesTheCategoryAndUndoes) {
  AiBudget b;
  const auto rent_category = b.category("Rent or mortgage");
  auto rent = add_planned(b, planned_body("Rent", -95000, "HOMELET", rent_category));
  auto alpha = add_planned(b, planned_body("Alpha", -10000, ""));
  auto bravo = add_planned(b, planned_body("Bravo", -10000, ""));
  auto ids = b.import({{"Current", day(-85), -95000, "DD HOMELET LTD"},
                       // 10% of £100 either way matches, the edge included, a penny more doesn't.
                       {"Current", day(-57), -11000, "DD ALPHA", "", std::nullopt, "manual"},
                       {"Current", day(-57), -11001, "DD BRAVO"}});

  auto t = b.transaction(ids[0]);
  EXPECT_EQ(planned_of(b, ids[0]), rent);
  EXPECT_EQ(t.planned_date, day(-84));
  ASSERT_TRUE(t.category_id);
  EXPECT_EQ(std::to_string(*t.category_id), rent_category);
  EXPECT_EQ(t.cat_source, "plan");
  EXPECT_EQ(planned_of(b, ids[1]), alpha);
  EXPECT_EQ(b.transaction(ids[1]).planned_date, day(-56));
  EXPECT_EQ(planned_of(b, ids[2]), "");
  // The classifier leaves a payment of the plan alone.
  for (const auto& c : b.changes("categorise")) EXPECT_NE(c["target_id"], ids[0]);

  auto matches = b.changes("match");
  ASSERT_EQ(matches.size(), 2u);
  json rent_match;
  for (const auto& c : matches)
    if (c["target_id"] == ids[0]) rent_match = c;
  ASSERT_TRUE(rent_match.is_object());
  EXPECT_EQ(rent_match["status"], "applied");
  EXPECT_EQ(rent_match["actor"], "plan");
  EXPECT_EQ(rent_match["target"], "transaction");
  EXPECT_TRUE(rent_match["confidence"].is_null());
  EXPECT_NE(rent_match["data"]["summary"].get<std::string>().find("Rent"), std::string::npos);
  EXPECT_EQ(rent_match["data"]["planned_id"], rent);
  EXPECT_EQ(rent_match["data"]["after"]["category_id"], rent_category);

  ASSERT_EQ(answer(b, rent_match, "undo"), 200);
  t = b.transaction(ids[0]);
  EXPECT_FALSE(t.planned_id);
  EXPECT_FALSE(t.planned_date);
  EXPECT_FALSE(t.category_id);  // the category came with the match
  EXPECT_EQ(answer(b, rent_match, "undo"), 409);

  // Deleting the item unmatches its payment: the match can no longer be undone.
  json alpha_match = matches[0]["target_id"] == ids[1] ? matches[0] : matches[1];
  ASSERT_EQ(b.service.del(b.path("/planned/" + alpha), b.owner).status, 200);
  auto refused = b.service.post(b.path("/changes/" + alpha_match["id"].get<std::string>() + "/undo"), b.owner);
  EXPECT_EQ(refused.status, 409);
  EXPECT_FALSE(refused.body["error"].get<std::string>().empty());
  EXPECT_EQ(b.changes("match")[0]["status"], "applied");
  (void)bravo;
}

TEST(RegularPayments, SureOnesAreAddedAndUndoTakesThemOut) {
  AiBudget b;
  b.settings({{"ai_threshold", 0.5}});
  auto gym = b.import(series("DD PUREGYM", -2999));
  auto box = b.import(series("DD MUSIC BOX", -1199));

  auto added = b.changes("planned_new");
  ASSERT_EQ(added.size(), 2u);
  json gym_change = added[1], box_change = added[0];
  EXPECT_EQ(gym_change["status"], "applied");
  EXPECT_EQ(gym_change["actor"], "ai");
  EXPECT_EQ(gym_change["target"], "planned");
  EXPECT_GT(gym_change["confidence"].get<double>(), 0.5);
  auto item = planned_item(b, gym_change["target_id"].get<std::string>());
  ASSERT_TRUE(item.is_object());
  EXPECT_EQ(item["created_by"], "ai");
  EXPECT_EQ(item["amount"], -2999);
  EXPECT_EQ(item["schedule"]["freq"], "four_weekly");
  EXPECT_EQ(item["last_paid"]["date"], day(0));
  for (const auto& id : gym) EXPECT_EQ(planned_of(b, id), item["id"]);

  ASSERT_EQ(answer(b, gym_change, "undo"), 200);
  EXPECT_TRUE(planned_item(b, item["id"]).is_null());
  for (const auto& id : gym) EXPECT_FALSE(b.transaction(id).planned_id);
  EXPECT_EQ(answer(b, gym_change, "undo"), 409);

  // An item deleted by hand: nothing left to undo, and the change stays as it was.
  ASSERT_EQ(b.service.del(b.path("/planned/" + box_change["target_id"].get<std::string>()), b.owner).status, 200);
  EXPECT_EQ(answer(b, box_change, "undo"), 409);
  EXPECT_EQ(b.changes("planned_new")[0]["status"], "applied");
  (void)box;
}

TEST(RegularPayments, UnsureOnesWaitAndATurnedDownSeriesIsNotProposedAgain) {
  AiBudget b;
  b.settings({{"ai_auto", false}});
  b.import(series("DD PUREGYM", -2999, -28));
  auto box = b.import(series("DD MUSIC BOX", -1199, -28));
  EXPECT_TRUE(planned(b).empty());
  auto proposed = b.changes("planned_new");
  ASSERT_EQ(proposed.size(), 2u);
  json gym_change = proposed[1], box_change = proposed[0];
  EXPECT_EQ(gym_change["status"], "proposed");
  EXPECT_EQ(gym_change["data"]["after"]["amount"], -2999);

  ASSERT_EQ(answer(b, gym_change, "reject"), 200);
  EXPECT_TRUE(planned(b).empty());
  ASSERT_EQ(answer(b, box_change, "approve"), 200);
  ASSERT_EQ(planned(b).size(), 1u);
  auto item = planned(b)[0];
  EXPECT_EQ(item["created_by"], "ai");
  for (const auto& id : box) EXPECT_EQ(planned_of(b, id), item["id"]);
  EXPECT_EQ(answer(b, box_change, "approve"), 409);

  // The next payments: the gym is not asked about again, the box's new payment pays its item.
  auto next = b.import({{"Current", day(0), -2999, "DD PUREGYM"}, {"Current", day(0), -1199, "DD MUSIC BOX"}});
  EXPECT_EQ(b.changes("planned_new").size(), 2u);
  EXPECT_EQ(planned_of(b, next[1]), item["id"]);

  // Undoing the approval takes out the item and every payment's match, the later one's too.
  ASSERT_EQ(answer(b, b.changes("planned_new")[0], "undo"), 200);
  EXPECT_TRUE(planned(b).empty());
  for (const auto& id : box) EXPECT_FALSE(b.transaction(id).planned_id);
  EXPECT_FALSE(b.transaction(next[1]).planned_id);
}

json due(AiBudget& b) { return b.service.get(b.path("/planned/due"), b.owner).body["due"]; }

json payments_of(AiBudget& b, const std::string& planned_id) {
  return b.service.get(b.path("/transactions?planned=" + planned_id), b.owner).body["transactions"];
}

TEST(RegularPayments, ApprovingOneMatchesEveryPaymentOfItPastAndLater) {
  AiBudget b;
  b.settings({{"ai_auto", false}});
  // Three payments bring the proposal; two more come before anyone answers it.
  b.import({{"Current", day(-140), -1199, "DD MUSIC BOX"}, {"Current", day(-112), -1199, "DD MUSIC BOX"},
            {"Current", day(-84), -1199, "DD MUSIC BOX"}});
  b.import({{"Current", day(-56), -1199, "DD MUSIC BOX"}, {"Current", day(-28), -1199, "DD MUSIC BOX"}});
  auto proposed = b.changes("planned_new");
  ASSERT_EQ(proposed.size(), 1u);
  EXPECT_EQ(proposed[0]["data"]["transactions"].size(), 3u);

  ASSERT_EQ(answer(b, proposed[0], "approve"), 200);
  ASSERT_EQ(planned(b).size(), 1u);
  const std::string id = planned(b)[0]["id"];
  EXPECT_EQ(payments_of(b, id).size(), 5u);
  // And each later one as it arrives, through the plan's matching.
  b.import({{"Current", day(0), -1199, "DD MUSIC BOX"}});
  EXPECT_EQ(payments_of(b, id).size(), 6u);
  for (const auto& d : due(b)) {
    if (d["name"] != planned(b)[0]["name"] || d["date"] > day(0)) continue;
    EXPECT_FALSE(d["paid_by"].is_null()) << d.dump();
    EXPECT_FALSE(d["late"].get<bool>()) << d.dump();
  }
  // Undone, the item goes and every payment with it, the later one too.
  ASSERT_EQ(answer(b, b.changes("planned_new")[0], "undo"), 200);
  EXPECT_TRUE(planned(b).empty());
  EXPECT_TRUE(payments_of(b, id).empty());
}

TEST(RegularPayments, WhatThePlanHoldsIsMatchedNotProposedAgain) {
  AiBudget b;
  // The landlord as the user named him; his bank writes "J SMITH RENT".
  auto rent = add_planned(b, planned_body("J Smith Landlord", -95000, "", b.category("Rent or mortgage")));
  auto ids = b.import(series("SO J SMITH RENT", -95000));
  EXPECT_TRUE(b.changes("planned_new").empty());
  auto matches = b.changes("match");
  ASSERT_EQ(matches.size(), ids.size());
  for (const auto& c : matches) {
    EXPECT_EQ(c["actor"], "ai");
    EXPECT_EQ(c["status"], "applied");
    EXPECT_NE(c["data"]["reason"].get<std::string>().find("\u201csmith\u201d"), std::string::npos) << c.dump();
  }
  for (const auto& id : ids) EXPECT_EQ(planned_of(b, id), rent);
  // The AI's match is undone like any other.
  ASSERT_EQ(answer(b, matches[0], "undo"), 200);
  EXPECT_EQ(planned_of(b, matches[0]["target_id"]), "");

  // Unsure: they wait as payments of the plan, and one date is paid once.
  AiBudget unsure;
  unsure.settings({{"ai_auto", false}});
  auto item = add_planned(unsure, planned_body("J Smith Landlord", -95000, ""));
  auto two = unsure.import({{"Current", day(-112), -95000, "SO J SMITH RENT"}, {"Current", day(-111), -95000, "SO J SMITH RENT"}});
  auto waiting = unsure.changes("match");
  ASSERT_EQ(waiting.size(), 1u);  // the other has no unpaid date left to pay
  EXPECT_EQ(waiting[0]["status"], "proposed");
  EXPECT_EQ(waiting[0]["actor"], "ai");
  const std::string first = waiting[0]["target_id"];
  const std::string twin = first == two[0] ? two[1] : two[0];
  // The other one matched by hand to that very date meanwhile: approving would pay it twice.
  ASSERT_EQ(unsure.service.patch(unsure.path("/transactions/" + twin), unsure.owner,
                                 {{"planned_id", item}, {"planned_date", waiting[0]["data"]["planned_date"]}})
                .status,
            200);
  auto refused = unsure.service.post(unsure.path("/changes/" + waiting[0]["id"].get<std::string>() + "/approve"), unsure.owner);
  EXPECT_EQ(refused.status, 409);
  EXPECT_FALSE(refused.body["error"].get<std::string>().empty());
  EXPECT_EQ(unsure.changes("match")[0]["status"], "proposed");
  EXPECT_EQ(planned_of(unsure, first), "");
  // Unmatched by hand again, the proposal can be answered.
  ASSERT_EQ(unsure.service.patch(unsure.path("/transactions/" + twin), unsure.owner, {{"planned_id", nullptr}}).status, 200);
  ASSERT_EQ(answer(unsure, waiting[0], "approve"), 200);
  EXPECT_EQ(planned_of(unsure, first), item);
  ASSERT_EQ(answer(unsure, unsure.changes("match")[0], "undo"), 200);
  EXPECT_EQ(planned_of(unsure, first), "");
}

TEST(RegularPayments, AProposalThePlanHoldsSinceCannotBeApproved) {
  AiBudget b;
  b.settings({{"ai_auto", false}});
  b.import(series("DD MUSIC BOX", -1199));
  auto proposed = b.changes("planned_new");
  ASSERT_EQ(proposed.size(), 1u);
  // Added by hand meanwhile, named the user's way.
  add_planned(b, planned_body("Music Box family", -1199, ""));
  auto refused = b.service.post(b.path("/changes/" + proposed[0]["id"].get<std::string>() + "/approve"), b.owner);
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(refused.body["error"].get<std::string>().find("Music Box family"), std::string::npos);
  EXPECT_EQ(planned(b).size(), 1u);
  EXPECT_EQ(b.changes("planned_new")[0]["status"], "proposed");
}

TEST(RegularPayments, AnItemKnownByItsCategoryLearnsTheWordsOfItsPaymentsAndGivesThemBack) {
  AiBudget b;
  b.settings({{"ai_threshold", 0.5}});
  auto ctax = add_planned(b, planned_body("Sheffield City Council", -16350, "", b.category("Council tax")));
  // The council's other export names its revenues office; the user has filed them as council tax.
  std::vector<Row> rows = series("DD SCC REVENUES", -16350);
  for (auto& r : rows) r.category = "Council tax";
  auto ids = b.import(rows);
  EXPECT_TRUE(b.changes("planned_new").empty());
  auto updates = b.changes("planned_update");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]["status"], "applied");
  EXPECT_EQ(updates[0]["data"]["after"]["match"], "Sheffield City Council, SCC REVENUES");
  EXPECT_EQ(planned_item(b, ctax)["match"], "Sheffield City Council, SCC REVENUES");
  for (const auto& id : ids) EXPECT_EQ(planned_of(b, id), ctax);

  ASSERT_EQ(answer(b, updates[0], "undo"), 200);
  EXPECT_EQ(planned_item(b, ctax)["match"], "");
  for (const auto& id : ids) EXPECT_EQ(planned_of(b, id), "");
}

// The council's bank writes its monthly debit another way every third month. Those payments are
// quarterly on their own, but they pay the very dates the item's own words leave unpaid: the
// item learns their words, and nothing is proposed beside it.
TEST(RegularPayments, TheMonthsAnItemsWordsMissAreMatchedToIt) {
  AiBudget b;
  b.settings({{"ai_threshold", 0.5}});
  const auto this_month = today_local().year() / today_local().month();
  auto on_the_15th = [&](int back) {  // the 15th of `back` months ago, or the working day after
    Date d = clamp_day(this_month - std::chrono::months{back}, 15);
    while (!plan::is_working_day(d)) d = add_days(d, 1);
    return format_date(d);
  };
  json body = planned_body("Sheffield City Council", -16350, "SHEFFIELD CITY COUNCIL");
  body["schedule"] = {{"freq", "monthly"}, {"start", format_date(clamp_day(this_month - std::chrono::months{9}, 15))},
                      {"end", nullptr}, {"day", 15}, {"last_working", false}, {"shift", "after"}};
  auto ctax = add_planned(b, body);
  std::vector<Row> own, other;
  for (int back = 8; back >= 1; --back)
    (back % 3 == 1 ? other : own).push_back({"Current", on_the_15th(back), -16350,
                                             back % 3 == 1 ? "DD SCC REVENUES" : "DD SHEFFIELD CITY COUNCIL"});
  for (const auto& id : b.import(own)) EXPECT_EQ(planned_of(b, id), ctax);
  auto ids = b.import(other);
  EXPECT_TRUE(b.changes("planned_new").empty());
  auto updates = b.changes("planned_update");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]["data"]["after"]["match"], "SHEFFIELD CITY COUNCIL, SCC REVENUES");
  for (const auto& id : ids) EXPECT_EQ(planned_of(b, id), ctax);
  ASSERT_EQ(answer(b, updates[0], "undo"), 200);
  EXPECT_EQ(planned_item(b, ctax)["match"], "SHEFFIELD CITY COUNCIL");
  for (const auto& id : ids) EXPECT_EQ(planned_of(b, id), "");
}

TEST(PriceChanges, AChangeRecordedTheOlderWayStillUndoesExactly) {
  AiBudget b;
  b.settings({{"ai_threshold", 0.5}});
  auto film = add_planned(b, planned_body("Film club", -1099, "FILMCLUB"));
  b.import({{"Current", day(-112), -1099, "DD FILMCLUB"}, {"Current", day(-84), -1099, "DD FILMCLUB"},
            {"Current", day(-56), -1299, "DD FILMCLUB"}, {"Current", day(-28), -1299, "DD FILMCLUB"}});
  auto change = b.changes("planned_update");
  ASSERT_EQ(change.size(), 1u);
  const auto id = std::stoll(change[0]["id"].get<std::string>());
  auto stored = b.store().change(std::stoll(b.budget), id);
  ASSERT_TRUE(stored);
  json undo = json::parse(*stored->undo);
  undo["before"] = -1099;  // as changes kept it before tolerances and words could change too
  undo["after"] = -1299;
  b.store().update_change(std::stoll(b.budget), id, stored->data, undo.dump());
  ASSERT_EQ(answer(b, change[0], "undo"), 200);
  EXPECT_EQ(planned_item(b, film)["amount"], -1099);
}

TEST(PriceChanges, AppliedUndoneExactlyRefusedAfterAnEditAndNeverRepeated) {
  AiBudget b;
  b.settings({{"ai_threshold", 0.5}});
  auto film = add_planned(b, planned_body("Film club", -1099, "FILMCLUB"));
  auto phone = add_planned(b, planned_body("Phone", -2000, "VODAPHONIC"));
  b.import({{"Current", day(-112), -1099, "DD FILMCLUB"}, {"Current", day(-84), -1099, "DD FILMCLUB"},
            {"Current", day(-112), -2000, "DD VODAPHONIC"}, {"Current", day(-84), -2000, "DD VODAPHONIC"}});
  auto raised = b.import({{"Current", day(-56), -1299, "DD FILMCLUB"}, {"Current", day(-28), -1299, "DD FILMCLUB"},
                          {"Current", day(-56), -2500, "DD VODAPHONIC"}, {"Current", day(-28), -2500, "DD VODAPHONIC"}});

  auto updates = b.changes("planned_update");
  ASSERT_EQ(updates.size(), 2u);
  json film_change = updates[0]["target_id"] == film ? updates[0] : updates[1];
  json phone_change = updates[0]["target_id"] == phone ? updates[0] : updates[1];
  EXPECT_EQ(film_change["status"], "applied");
  EXPECT_EQ(film_change["data"]["before"]["amount"], -1099);
  EXPECT_EQ(film_change["data"]["after"]["amount"], -1299);
  EXPECT_EQ(planned_item(b, film)["amount"], -1299);
  // The payments at the new price now pay the item.
  EXPECT_EQ(planned_of(b, raised[0]), film);
  EXPECT_EQ(planned_of(b, raised[1]), film);

  ASSERT_EQ(answer(b, film_change, "undo"), 200);
  EXPECT_EQ(planned_item(b, film)["amount"], -1099);
  EXPECT_EQ(planned_of(b, raised[0]), "");
  EXPECT_EQ(planned_of(b, raised[1]), "");
  EXPECT_EQ(answer(b, film_change, "undo"), 409);

  // Edited by hand since: the undo is refused and the user's amount stays.
  auto body = planned_body("Phone", -2600, "VODAPHONIC");
  ASSERT_EQ(b.service.patch(b.path("/planned/" + phone), b.owner, body).status, 200);
  EXPECT_EQ(answer(b, phone_change, "undo"), 409);
  EXPECT_EQ(planned_item(b, phone)["amount"], -2600);

  // A further payment at the price whose change was undone does not bring the change back.
  b.import({{"Current", day(0), -1299, "DD FILMCLUB"}});
  EXPECT_EQ(b.changes("planned_update").size(), 2u);
  EXPECT_EQ(planned_item(b, film)["amount"], -1099);
}

TEST(PriceChanges, UnsureOnesWaitAndApprovingSetsTheNewAmount) {
  AiBudget b;
  b.settings({{"ai_auto", false}});
  auto film = add_planned(b, planned_body("Film club", -1099, "FILMCLUB"));
  auto ids = b.import({{"Current", day(-112), -1099, "DD FILMCLUB"}, {"Current", day(-84), -1099, "DD FILMCLUB"},
                       {"Current", day(-56), -1299, "DD FILMCLUB"}, {"Current", day(-28), -1299, "DD FILMCLUB"}});
  auto updates = b.changes("planned_update");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]["status"], "proposed");
  EXPECT_EQ(planned_item(b, film)["amount"], -1099);
  // Plan changes are for managers.
  auto member = b.member();
  EXPECT_EQ(b.service.post(b.path("/changes/" + updates[0]["id"].get<std::string>() + "/approve"), member).status, 403);

  ASSERT_EQ(answer(b, updates[0], "approve"), 200);
  EXPECT_EQ(planned_item(b, film)["amount"], -1299);
  EXPECT_EQ(planned_of(b, ids[3]), film);
  EXPECT_EQ(answer(b, updates[0], "approve"), 409);
  ASSERT_EQ(answer(b, updates[0], "undo"), 200);
  EXPECT_EQ(planned_item(b, film)["amount"], -1099);
}

TEST(PlanPass, FailingPartWayLeavesNothingBehind) {
  AiBudget b;
  b.settings({{"ai_threshold", 0.5}});
  auto rent = add_planned(b, planned_body("Rent", -95000, "HOMELET", b.category("Rent or mortgage")));
  auto rows = series("DD PUREGYM", -2999);
  rows.push_back({"Current", day(-85), -95000, "DD HOMELET LTD"});
  auto ids = b.add(rows);
  if (b.service.dialect() == store::db::Dialect::sqlite)
    b.service.exec_sql("CREATE TRIGGER refuse_seen BEFORE UPDATE OF ai_seen ON transactions "
                       "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END");
  else
    b.service.exec_sql("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$BEGIN RAISE EXCEPTION 'refused for the test'; END$$; "
                       "CREATE TRIGGER refuse_seen BEFORE UPDATE OF ai_seen ON transactions "
                       "FOR EACH ROW EXECUTE FUNCTION refuse()");
  EXPECT_ANY_THROW(ai::run_pass(b.store(), std::stoll(b.budget)));
  EXPECT_EQ(planned(b).size(), 1u);
  EXPECT_TRUE(b.changes().empty());
  EXPECT_FALSE(b.transaction(ids.back()).planned_id);
  EXPECT_FALSE(b.transaction(ids.back()).category_id);
  b.service.exec_sql(b.service.dialect() == store::db::Dialect::sqlite
                         ? "DROP TRIGGER refuse_seen"
                         : "DROP TRIGGER refuse_seen ON transactions");
  auto counts = ai::run_pass(b.store(), std::stoll(b.budget));
  EXPECT_EQ(counts.matched, 1);
  EXPECT_EQ(counts.planned_new, 1);
  EXPECT_EQ(planned_of(b, ids.back()), rent);
}

// Statements through the ledger's real upload, so the import's undo runs as users see it.
class Statements {
 public:
  explicit Statements(AiBudget& b) : b_(b) {}
  std::string upload(const std::vector<Row>& rows) {
    std::string csv = "Date,Description,Amount\n";
    for (const auto& r : rows) {
      char line[160];
      // ISO dates: a day/month date of one row can be read either way (01/01 on New Year's Day).
      std::snprintf(line, sizeof line, "%s,%s,%lld.%02lld\n", r.date.c_str(), r.description.c_str(),
                    r.amount / 100, std::llabs(r.amount) % 100);
      csv += line;
    }
    auto a = b_.service.call("POST", b_.path("/imports?account=" + b_.accounts.at("Current") + "&name=s" +
                                             std::to_string(++count_) + ".csv"),
                             b_.owner, csv, "text/csv");
    if (a.body.value("status", "") != "done") throw std::runtime_error("upload: " + a.raw);
    settle();
    return a.body["id"].get<std::string>();
  }
  int undo(const std::string& import_id) {
    auto status = b_.service.post(b_.path("/imports/" + import_id + "/undo"), b_.owner).status;
    settle();
    return status;
  }

 private:
  void settle() {
    for (int i = 0; i < 400 && b_.service.get(b_.path("/jobs"), b_.owner).body.value("working", false); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  AiBudget& b_;
  int count_ = 0;
};

json change_about(AiBudget& b, const std::string& kind, const std::string& words) {
  for (const auto& c : b.changes(kind))
    if (c["data"]["after"]["match"] == words) return c;
  return nullptr;
}

TEST(ImportUndo, TakesBackWhatTheAiAddedFromThatImportAlone) {
  AiBudget b;
  b.settings({{"ai_threshold", 0.5}});
  Statements s(b);
  auto gym_import = s.upload(series("DD PUREGYM", -2999));
  auto box_import = s.upload(series("DD MUSIC BOX", -1199));
  b.settings({{"ai_auto", false}});
  auto club_import = s.upload(series("DD FILMCLUB", -899));
  ASSERT_EQ(planned(b).size(), 2u);
  auto gym = change_about(b, "planned_new", "PUREGYM");
  auto box = change_about(b, "planned_new", "MUSIC BOX");
  ASSERT_TRUE(gym.is_object() && box.is_object());
  ASSERT_EQ(change_about(b, "planned_new", "FILMCLUB")["status"], "proposed");

  // The box's item is edited by hand: it is the user's now and stays.
  auto box_id = box["target_id"].get<std::string>();
  auto edited = planned_body("Music box family", -1199, "MUSIC BOX");
  ASSERT_EQ(b.service.patch(b.path("/planned/" + box_id), b.owner, edited).status, 200);

  ASSERT_EQ(s.undo(gym_import), 200);
  ASSERT_EQ(s.undo(box_import), 200);
  ASSERT_EQ(s.undo(club_import), 200);
  auto left = planned(b);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["id"], box_id);
  EXPECT_EQ(change_about(b, "planned_new", "PUREGYM")["status"], "undone");
  EXPECT_EQ(change_about(b, "planned_new", "MUSIC BOX")["status"], "applied");
  auto club = change_about(b, "planned_new", "FILMCLUB");
  EXPECT_EQ(club["status"], "rejected");
  EXPECT_EQ(b.service.get(b.path("/review/count"), b.owner).body["count"], 0);

  // The same statement imported again is looked at afresh.
  s.upload(series("DD FILMCLUB", -899));
  EXPECT_EQ(change_about(b, "planned_new", "FILMCLUB")["status"], "proposed");
}

}  // namespace
}  // namespace ostrel::test
