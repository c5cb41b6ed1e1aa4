// Planned items: writing and reading them back, refusals that save nothing, deleting with
// matched payments, the due list's states, and the store's matching calls.
#include "fixture.h"

namespace ostrel::test {
namespace {

using Planned = PlanTest;

json find(const json& list, const std::string& id) {
  for (const auto& p : list)
    if (p["id"] == id) return p;
  return nullptr;
}

TEST_F(Planned, WrittenItemsReadBackWithNextDateAndLastPayment) {
  auto rent = category("Rent");
  auto current = account("Current");
  json body = planned_body("Rent", -95000,
                           {{"freq", "monthly"}, {"start", "2024-01-01"}, {"end", nullptr},
                            {"day", -1}, {"last_working", false}, {"shift", "after"}},
                           rent, current);
  body["match"] = "HOMELET";
  body["tolerance_pct"] = 2.5;
  auto id = planned(body);

  json item = find(get("/planned").body["planned"], id);
  ASSERT_TRUE(item.is_object());
  EXPECT_EQ(item["name"], "Rent");
  EXPECT_EQ(item["amount"], -95000);
  EXPECT_EQ(item["schedule"], body["schedule"]);
  EXPECT_EQ(item["category_id"], rent);
  EXPECT_EQ(item["account_id"], current);
  EXPECT_EQ(item["match"], "HOMELET");
  EXPECT_EQ(item["tolerance_pct"], 2.5);
  EXPECT_EQ(item["active"], true);
  EXPECT_EQ(item["created_by"], "user");
  ASSERT_TRUE(item["next"].is_object());
  EXPECT_GE(item["next"]["date"].get<std::string>(), day(0));
  EXPECT_LE(item["next"]["date"].get<std::string>(), day(35));
  EXPECT_TRUE(item["last_paid"].is_null());

  // A matched payment becomes the last payment.
  auto paid = spend(current, "2024-02-29", -95000, std::nullopt, "HOMELET");
  ASSERT_TRUE(store().match_to_plan(num(budget), std::stoll(paid), std::stoll(id), "2024-02-29"));
  item = find(get("/planned").body["planned"], id);
  EXPECT_EQ(item["last_paid"], (json{{"date", "2024-02-29"}, {"amount", -95000}}));

  // An update replaces every field; a schedule that has ended has no next date.
  json changed = planned_body("Rent (old flat)", -90000, once("2024-03-01"));
  changed["active"] = false;
  changed["tolerance_pct"] = 0;
  auto patched = service->patch(at("/planned/" + id), who, changed);
  ASSERT_EQ(patched.status, 200) << patched.raw;
  item = find(get("/planned").body["planned"], id);
  EXPECT_EQ(item["name"], "Rent (old flat)");
  EXPECT_EQ(item["schedule"], changed["schedule"]);
  EXPECT_TRUE(item["category_id"].is_null());
  EXPECT_TRUE(item["account_id"].is_null());
  EXPECT_EQ(item["active"], false);
  EXPECT_EQ(item["tolerance_pct"], 0);
  EXPECT_TRUE(item["next"].is_null());
}

TEST_F(Planned, BadItemsAreRefusedWithASentenceAndNothingIsSaved) {
  auto other = service->sign_in("plan-other");
  auto other_budget = service->ready_budget(other);
  auto foreign = service->post("/api/b/" + other_budget + "/categories", other,
                               {{"name", "Theirs"}, {"group_id", nullptr}, {"kind", "expense"},
                                {"flexible", true}, {"protected", false}, {"priority", 100}})
                     .body["id"];
  auto good = planned_body("Phone", -1800, monthly("2025-01-18"));
  auto keep = planned(good);

  auto with = [&](const std::string& key, const json& value) {
    json b = good;
    b[key] = value;
    return b;
  };
  auto schedule_with = [&](const std::string& key, const json& value) {
    json b = good;
    b["schedule"][key] = value;
    return b;
  };
  struct Case {
    const char* what;
    json body;
    int status;
  };
  const Case cases[] = {
      {"end before start", schedule_with("end", "2024-12-31"), 422},
      {"day 0", schedule_with("day", 0), 422},
      {"day 32", schedule_with("day", 32), 422},
      {"unknown frequency", schedule_with("freq", "daily"), 422},
      {"unknown shift", schedule_with("shift", "nearest"), 422},
      {"no first date", schedule_with("start", nullptr), 422},
      {"not a real date", schedule_with("start", "2025-02-30"), 422},
      {"no schedule", with("schedule", nullptr), 400},
      {"no name", with("name", ""), 422},
      {"amount not whole pence", with("amount", 12.5), 400},
      {"negative tolerance", with("tolerance_pct", -1), 422},
      {"another budget's category", with("category_id", foreign), 422},
      {"no such account", with("account_id", "999999"), 422},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto added = service->post(at("/planned"), who, c.body);
    EXPECT_EQ(added.status, c.status) << added.raw;
    EXPECT_TRUE(added.body["error"].is_string() && !added.body["error"].get<std::string>().empty());
    auto patched = service->patch(at("/planned/" + keep), who, c.body);
    EXPECT_EQ(patched.status, c.status) << patched.raw;
  }
  auto list = get("/planned").body["planned"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "Phone");
  EXPECT_EQ(list[0]["schedule"], good["schedule"]);

  EXPECT_EQ(service->patch(at("/planned/999999"), who, good).status, 404);
  EXPECT_EQ(service->del(at("/planned/999999"), who).status, 404);
  // Another budget's item is not found from here.
  auto theirs = service->post("/api/b/" + other_budget + "/planned", other, good).body["id"];
  EXPECT_EQ(service->del(at("/planned/" + theirs.get<std::string>()), who).status, 404);
}

TEST_F(Planned, MembersReadThePlanButOnlyManagersChangeIt) {
  auto id = planned(planned_body("Netflix", -1299, monthly("2025-01-03")));
  auto reader = member("plan-reader");
  EXPECT_EQ(service->get(at("/planned"), reader).status, 200);
  EXPECT_EQ(service->get(at("/planned/due"), reader).status, 200);
  auto body = planned_body("Spotify", -1199, monthly("2025-01-10"));
  for (const auto& a : {service->post(at("/planned"), reader, body),
                        service->patch(at("/planned/" + id), reader, body),
                        service->del(at("/planned/" + id), reader)}) {
    EXPECT_EQ(a.status, 403);
    EXPECT_EQ(a.body["error"], "Only this budget's owners and admins can change the plan.");
  }
  EXPECT_EQ(get("/planned").body["planned"].size(), 1u);
}

TEST_F(Planned, DeletingLeavesMatchedPaymentsInPlaceUnmatched) {
  auto bills = category("Bills");
  auto current = account("Current");
  auto id = planned(planned_body("Energy", -8200, monthly("2025-01-15"), bills));
  auto a = spend(current, "2025-01-15", -8200, std::nullopt, "OCTOPUS");
  auto b = spend(current, "2025-02-17", -8300, bills, "OCTOPUS");
  ASSERT_TRUE(store().match_to_plan(num(budget), std::stoll(a), std::stoll(id), "2025-01-15"));
  ASSERT_TRUE(store().match_to_plan(num(budget), std::stoll(b), std::stoll(id), "2025-02-15"));

  ASSERT_EQ(service->del(at("/planned/" + id), who).status, 200);
  EXPECT_TRUE(get("/planned").body["planned"].empty());
  auto sql = service->sql();
  auto q = sql->prepare_once("SELECT COUNT(*), COUNT(planned_id), COUNT(planned_date), "
                             "COUNT(category_id) FROM transactions WHERE id IN (?, ?)");
  q->bind_integer(1, std::stoll(a));
  q->bind_integer(2, std::stoll(b));
  ASSERT_TRUE(q->step());
  EXPECT_EQ(q->integer(0), 2);  // both payments stay
  EXPECT_EQ(q->integer(1), 0);  // neither is matched any more
  EXPECT_EQ(q->integer(2), 0);
  EXPECT_EQ(q->integer(3), 2);  // and each keeps its category
}

TEST_F(Planned, MatchingSetsTheCategoryOnlyWhenThePaymentHasNoneAndUndoingTakesOnlyThatBack) {
  auto bills = category("Bills");
  auto mine = category("Mine");
  auto current = account("Current");
  auto id = planned(planned_body("Water", -3400, monthly("2025-01-20"), bills));
  auto bare = spend(current, "2025-01-20", -3400, std::nullopt, "YORKSHIRE WATER");
  auto sorted = spend(current, "2025-02-20", -3400, mine, "YORKSHIRE WATER");

  auto unmatched = store().unmatched_payments(num(budget), "2025-01-01", "2025-02-28");
  ASSERT_EQ(unmatched.size(), 2u);
  EXPECT_EQ(unmatched[0].payee, "YORKSHIRE WATER");

  auto first = store().match_to_plan(num(budget), std::stoll(bare), std::stoll(id), "2025-01-20");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->category_set);
  EXPECT_EQ(first->category_id, std::stoll(bills));
  auto second = store().match_to_plan(num(budget), std::stoll(sorted), std::stoll(id), "2025-02-20");
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->category_set);
  EXPECT_TRUE(store().unmatched_payments(num(budget), "2025-01-01", "2025-02-28").empty());
  EXPECT_FALSE(store().match_to_plan(num(budget), 999999, std::stoll(id), "2025-01-20"));

  ASSERT_TRUE(store().unmatch_from_plan(num(budget), std::stoll(bare)));
  ASSERT_TRUE(store().unmatch_from_plan(num(budget), std::stoll(sorted)));
  EXPECT_EQ(service->query_number("SELECT category_id IS NULL AND cat_source IS NULL FROM "
                                  "transactions WHERE id = " + bare), 1);
  EXPECT_EQ(std::to_string(service->query_number("SELECT category_id FROM transactions WHERE id = " +
                                                 sorted)), mine);
  EXPECT_EQ(store().unmatched_payments(num(budget), "2025-01-01", "2025-02-28").size(), 2u);
}

TEST_F(Planned, DueListShowsThisMonthsDatesAsPaidLateOrExpected) {
  month_began_two_weeks_ago();  // late after 3 days
  auto current = account("Current");
  planned(planned_body("Late bill", -5000, once(day(-10))));
  auto paid_id = planned(planned_body("Paid bill", -2000, once(day(-8))));
  planned(planned_body("Grace bill", -1500, once(day(-2))));
  planned(planned_body("Today's bill", -1000, once(day(0))));
  planned(planned_body("Refund", 3000, once(day(5))));
  json paused = planned_body("Paused bill", -700, once(day(1)));
  paused["active"] = false;
  planned(paused);
  planned(planned_body("Last month", -900, once(day(-40))));
  auto payment = spend(current, day(-7), -2000, std::nullopt, "PAID BILL");
  ASSERT_TRUE(store().match_to_plan(num(budget), std::stoll(payment), std::stoll(paid_id), day(-8)));

  auto due = get("/planned/due");
  ASSERT_EQ(due.status, 200) << due.raw;
  EXPECT_EQ(due.body["today"], day(0));
  struct Want {
    std::string name, date;
    bool paid, late;
  };
  const std::vector<Want> want = {
      {"Late bill", day(-10), false, true},    {"Paid bill", day(-8), true, false},
      {"Grace bill", day(-2), false, false},   {"Today's bill", day(0), false, false},
      {"Refund", day(5), false, false},
  };
  const json& list = due.body["due"];
  ASSERT_EQ(list.size(), want.size()) << list.dump();
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(list[i]["name"], want[i].name);
    EXPECT_EQ(list[i]["date"], want[i].date);
    EXPECT_EQ(list[i]["late"], want[i].late);
    EXPECT_EQ(list[i]["paid_by"], want[i].paid ? json(payment) : json(nullptr));
  }
  EXPECT_EQ(list[4]["amount"], 3000);
}

}  // namespace
}  // namespace ostrel::test
