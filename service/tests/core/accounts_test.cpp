// Accounts: balances and counts from transactions, editing, archiving, deleting only when empty.
#include <gtest/gtest.h>

#include "harness.h"

namespace ostrel::test {
namespace {

class Accounts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new Service({"--dev-login"}); }
  static void TearDownTestSuite() { delete service; }
  void SetUp() override {
    who = service->sign_in("acct" + std::to_string(++counter));
    budget = service->ready_budget(who);
  }
  std::string add(const json& fields) {
    auto a = service->post("/api/b/" + budget + "/accounts", who, fields);
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body.value("id", "");
  }
  json list() { return service->get("/api/b/" + budget + "/accounts", who).body["accounts"]; }
  std::string at(const std::string& id) { return "/api/b/" + budget + "/accounts/" + id; }

  static Service* service;
  static int counter;
  Caller who;
  std::string budget;
  const json current = {{"name", "Joint current"}, {"kind", "current"}, {"bank", "Northbank"},
                        {"opening_pence", -2550}, {"opening_date", "2025-03-01"}};
};
Service* Accounts::service = nullptr;
int Accounts::counter = 0;

TEST_F(Accounts, BalanceCountAndLatestDateComeFromTransactions) {
  auto id = add(current);
  auto fresh = list()[0];
  EXPECT_EQ(fresh, (json{{"id", id}, {"name", "Joint current"}, {"kind", "current"}, {"bank", "Northbank"},
                         {"balance", -2550}, {"count", 0}, {"archived", false},
                         {"opening_pence", -2550}, {"opening_date", "2025-03-01"}}));
  EXPECT_FALSE(fresh.contains("last_date"));

  service->insert_transaction(budget, id, "2025-03-04", 150000);
  service->insert_transaction(budget, id, "2025-03-20", -4599);
  service->insert_transaction(budget, id, "2025-03-09", -1);
  auto a = list()[0];
  EXPECT_EQ(a["balance"], -2550 + 150000 - 4599 - 1);
  EXPECT_EQ(a["count"], 3);
  EXPECT_EQ(a["last_date"], "2025-03-20");

  // Whoever changes transactions later (undo, moving to another account), the figures follow.
  auto other = add(current);
  service->exec_sql("UPDATE transactions SET account_id = " + other + " WHERE amount = 150000");
  service->exec_sql("DELETE FROM transactions WHERE date = '2025-03-20'");
  auto both = list();
  EXPECT_EQ(both[0]["balance"], -2550 - 1);
  EXPECT_EQ(both[0]["count"], 1);
  EXPECT_EQ(both[0]["last_date"], "2025-03-09");
  EXPECT_EQ(both[1]["balance"], -2550 + 150000);
  EXPECT_EQ(both[1]["count"], 1);
}

TEST_F(Accounts, EditingArchivingAndUnarchiving) {
  auto id = add(current);
  json changed = {{"name", "Bills"}, {"kind", "savings"}, {"bank", ""}, {"opening_pence", 0},
                  {"opening_date", "2025-04-01"}};
  EXPECT_EQ(service->patch(at(id), who, changed).status, 200);
  auto a = list()[0];
  EXPECT_EQ(a["name"], "Bills");
  EXPECT_EQ(a["kind"], "savings");
  EXPECT_EQ(a["bank"], "");
  EXPECT_EQ(a["opening_date"], "2025-04-01");

  EXPECT_EQ(service->patch(at(id), who, {{"archived", true}}).status, 200);
  EXPECT_EQ(list()[0]["archived"], true);
  EXPECT_EQ(list()[0]["name"], "Bills");  // archiving alone touches nothing else
  EXPECT_EQ(service->patch(at(id), who, {{"archived", false}}).status, 200);
  EXPECT_EQ(list()[0]["archived"], false);

  auto nothing = service->patch(at(id), who, json::object());
  EXPECT_EQ(nothing.status, 400);
  EXPECT_TRUE(nothing.body["error"].is_string());
}

TEST_F(Accounts, OnlyEmptyAccountsCanBeDeleted) {
  auto empty = add(current);
  auto used = add(current);
  service->insert_transaction(budget, used, "2025-03-02", -100);
  auto refused = service->del(at(used), who);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body["error"], "That account has transactions, so it can only be archived.");
  EXPECT_EQ(service->del(at(empty), who).status, 200);
  auto left = list();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["id"], used);
  EXPECT_EQ(service->del(at(empty), who).status, 404);
}

TEST_F(Accounts, AnotherBudgetsAccountIsNotFoundHere) {
  auto mine = add(current);
  auto other = service->sign_in("stranger");
  auto theirs = service->ready_budget(other);
  EXPECT_EQ(service->patch("/api/b/" + theirs + "/accounts/" + mine, other, {{"archived", true}}).status, 404);
  EXPECT_EQ(service->del("/api/b/" + theirs + "/accounts/" + mine, other).status, 404);
  EXPECT_EQ(list()[0]["archived"], false);
}

}  // namespace
}  // namespace ostrel::test
