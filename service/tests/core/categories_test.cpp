// Categories and groups: order, protection, removing (archives when used), names.
#include <gtest/gtest.h>

#include "harness.h"

namespace ostrel::test {
namespace {

class Categories : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new Service({"--dev-login"}); }
  static void TearDownTestSuite() { delete service; }
  void SetUp() override {
    who = service->sign_in("cat" + std::to_string(++counter));
    budget = service->ready_budget(who);
  }
  std::string base() const { return "/api/b/" + budget; }
  std::string group(const std::string& name) {
    auto a = service->post(base() + "/groups", who, {{"name", name}});
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body.value("id", "");
  }
  json body(const std::string& name, const json& group_id = nullptr) const {
    return {{"name", name}, {"group_id", group_id}, {"kind", "expense"},
            {"flexible", true}, {"protected", false}, {"priority", 100}};
  }
  std::string category(const json& fields) {
    auto a = service->post(base() + "/categories", who, fields);
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body.value("id", "");
  }
  json lists() const { return service->get(base() + "/categories", who).body; }

  static Service* service;
  static int counter;
  Caller who;
  std::string budget;
};
Service* Categories::service = nullptr;
int Categories::counter = 0;

TEST_F(Categories, ListedByGroupOrderWithUngroupedLast) {
  auto bills = group("Bills");
  auto fun = group("Fun");
  category(body("Loose change"));
  category(body("Cinema", fun));
  category(body("Rent", bills));
  auto l = lists();
  EXPECT_EQ(l["groups"], (json{{{"id", bills}, {"name", "Bills"}}, {{"id", fun}, {"name", "Fun"}}}));
  std::vector<std::string> names;
  for (const auto& c : l["categories"]) names.push_back(c["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Rent", "Cinema", "Loose change"}));
  EXPECT_EQ(l["categories"][2]["group_id"], nullptr);
}

TEST_F(Categories, EditingKeepsEveryFieldAndProtectionWinsOverFlexible) {
  auto g = group("Home");
  auto id = category(body("Energy"));
  json changed = {{"name", "Gas and electric"}, {"group_id", g}, {"kind", "expense"},
                  {"flexible", true}, {"protected", true}, {"priority", 300}};
  ASSERT_EQ(service->patch(base() + "/categories/" + id, who, changed).status, 200);
  EXPECT_EQ(lists()["categories"][0],
            (json{{"id", id}, {"name", "Gas and electric"}, {"group_id", g}, {"kind", "expense"},
                  {"archived", false}, {"flexible", false}, {"protected", true}, {"priority", 300}}));
}

TEST_F(Categories, RemovingArchivesACategoryWithTransactions) {
  auto used = category(body("Takeaways"));
  auto unused = category(body("Hobbies"));
  auto account = service->post(base() + "/accounts", who,
                               {{"name", "Card"}, {"kind", "credit"}, {"bank", ""}, {"opening_pence", 0},
                                {"opening_date", "2025-01-01"}})
                     .body["id"].get<std::string>();
  service->insert_transaction(budget, account, "2025-01-05", -1299, used);

  EXPECT_EQ(service->del(base() + "/categories/" + used, who).body, (json{{"archived", true}}));
  EXPECT_EQ(service->del(base() + "/categories/" + unused, who).body, (json{{"archived", false}}));
  auto l = lists()["categories"];
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0]["id"], used);
  EXPECT_EQ(l[0]["archived"], true);
  EXPECT_EQ(service->del(base() + "/categories/" + unused, who).status, 404);
}

TEST_F(Categories, NamesAreUniqueIgnoringCase) {
  category(body("Groceries"));
  auto again = service->post(base() + "/categories", who, body("groceries"));
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body["error"], "There is already a category called groceries.");
  auto other = category(body("Fuel"));
  EXPECT_EQ(service->patch(base() + "/categories/" + other, who, body("GROCERIES")).status, 409);
  EXPECT_EQ(service->patch(base() + "/categories/" + other, who, body("fuel")).status, 200);  // its own name

  group("Car");
  auto g2 = group("Pets");
  EXPECT_EQ(service->post(base() + "/groups", who, {{"name", "car"}}).status, 409);
  EXPECT_EQ(service->patch(base() + "/groups/" + g2, who, {{"name", "CAR"}}).status, 409);
  EXPECT_EQ(service->patch(base() + "/groups/" + g2, who, {{"name", "Animals"}}).status, 200);
  EXPECT_EQ(lists()["groups"][1]["name"], "Animals");
}

TEST_F(Categories, AGroupOfAnotherBudgetCannotBeUsed) {
  auto other = service->sign_in("neighbour");
  auto theirs = service->ready_budget(other);
  auto their_group = service->post("/api/b/" + theirs + "/groups", other, {{"name", "Theirs"}})
                         .body["id"].get<std::string>();
  auto a = service->post(base() + "/categories", who, body("Sneaky", their_group));
  EXPECT_EQ(a.status, 422);
  EXPECT_EQ(a.body["error"], "The group doesn't exist in this budget.");
  auto id = category(body("Honest"));
  EXPECT_EQ(service->patch(base() + "/categories/" + id, who, body("Honest", their_group)).status, 422);
  EXPECT_EQ(service->patch(base() + "/groups/" + their_group, who, {{"name", "Mine"}}).status, 404);
  EXPECT_EQ(lists()["categories"].size(), 1u);
}

}  // namespace
}  // namespace ostrel::test
