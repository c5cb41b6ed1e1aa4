// Budgets, households and roles; terms and first-run setup; settings; the status endpoints.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "harness.h"
#include "store/embedded.h"

namespace ostrel::test {
namespace {

class Budgets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new Service({"--dev-login"}); }
  static void TearDownTestSuite() { delete service; }
  static Service* service;
  static std::string path(const std::string& id, const std::string& rest = "") {
    return "/api/b/" + id + rest;
  }
};
Service* Budgets::service = nullptr;

std::tm local_today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}

TEST_F(Budgets, ANewPersonalBudgetWaitsForTermsAndSetup) {
  auto who = service->sign_in("fay");
  auto id = service->personal_budget(who);
  auto b = service->get(path(id), who);
  ASSERT_EQ(b.status, 200);
  EXPECT_EQ(b.body["id"], id);
  EXPECT_EQ(b.body["personal"], true);
  EXPECT_EQ(b.body["role"], "owner");
  EXPECT_EQ(b.body["can_manage"], true);
  EXPECT_EQ(b.body["terms"], false);
  EXPECT_EQ(b.body["set_up"], false);
  EXPECT_EQ(b.body["ai"], true);  // the AI's passes are wired into the default build
  EXPECT_FALSE(b.body.contains("manage_url"));
  EXPECT_EQ(b.body["settings"], (json{{"ai_auto", true}, {"ai_threshold", 0.8}, {"replan", true},
                                      {"summaries", true}, {"unexpected_pence", 5000},
                                      {"late_days", 3}, {"month_start", 1}}));
  auto tm = local_today();
  char today[16], month[8];
  std::strftime(today, sizeof today, "%Y-%m-%d", &tm);
  std::strftime(month, sizeof month, "%Y-%m", &tm);
  EXPECT_EQ(b.body["today"], today);
  EXPECT_EQ(b.body["month"], month);
}

TEST_F(Budgets, TermsMustBeAcceptedBeforeSetup) {
  auto who = service->sign_in("gus");
  auto id = service->personal_budget(who);
  EXPECT_EQ(service->post(path(id, "/setup"), who, {{"month_start", 1}, {"starter", false}}).status, 409);
  auto refused = service->post(path(id, "/terms"), who, {{"accept", false}});
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body["error"], "Please tick the box to accept the terms first.");
  EXPECT_EQ(service->get(path(id), who).body["terms"], false);
  EXPECT_EQ(service->post(path(id, "/terms"), who, {{"accept", true}}).status, 200);
  EXPECT_EQ(service->get(path(id), who).body["terms"], true);
}

TEST_F(Budgets, SetupWithTheStarterSetMakesItsGroupsAndCategoriesOnce) {
  auto who = service->sign_in("hal");
  auto id = service->personal_budget(who);
  service->post(path(id, "/terms"), who, {{"accept", true}});
  auto done = service->post(path(id, "/setup"), who, {{"month_start", 28}, {"starter", true}});
  ASSERT_EQ(done.status, 200) << done.raw;

  auto starter = json::parse(store::starter_categories_json());
  auto lists = service->get(path(id, "/categories"), who).body;
  ASSERT_EQ(lists["groups"].size(), starter["groups"].size());
  std::size_t expected = 0;
  for (std::size_t g = 0; g < starter["groups"].size(); ++g) {
    EXPECT_EQ(lists["groups"][g]["name"], starter["groups"][g]["name"]);
    expected += starter["groups"][g]["categories"].size();
  }
  ASSERT_EQ(lists["categories"].size(), expected);
  const auto& first = starter["groups"][0]["categories"][0];
  EXPECT_EQ(lists["categories"][0]["name"], first["name"]);
  EXPECT_EQ(lists["categories"][0]["group_id"], lists["groups"][0]["id"]);
  EXPECT_EQ(lists["categories"][0]["priority"], first["priority"]);

  auto b = service->get(path(id), who).body;
  EXPECT_EQ(b["set_up"], true);
  EXPECT_EQ(b["settings"]["month_start"], 28);
  // Month keys name the budget month by the calendar month it starts in.
  auto tm = local_today();
  if (tm.tm_mday < 28) {
    tm.tm_mon -= 1;
    std::mktime(&tm);
  }
  char month[8];
  std::strftime(month, sizeof month, "%Y-%m", &tm);
  EXPECT_EQ(b["month"], month);

  EXPECT_EQ(service->post(path(id, "/setup"), who, {{"month_start", 1}, {"starter", true}}).status, 409);
  EXPECT_EQ(service->get(path(id, "/categories"), who).body["categories"].size(), expected);
}

TEST_F(Budgets, SetupWithoutTheStarterSetLeavesNoCategories) {
  auto who = service->sign_in("ida");
  auto id = service->ready_budget(who, false);
  EXPECT_EQ(service->get(path(id), who).body["set_up"], true);
  EXPECT_EQ(service->get(path(id, "/categories"), who).body,
            (json{{"categories", json::array()}, {"groups", json::array()}}));
}

TEST_F(Budgets, HouseholdsAreMadeByTheirOwnerAndListedAfterThePersonalBudget) {
  auto who = service->sign_in("jo");
  auto made = service->post("/api/households", who, {{"name", "  Our house  "}});
  ASSERT_EQ(made.status, 201);
  auto id = made.body["id"].get<std::string>();
  auto me = service->get("/api/me", who).body;
  ASSERT_EQ(me["budgets"].size(), 2u);
  EXPECT_EQ(me["budgets"][0]["personal"], true);
  EXPECT_EQ(me["budgets"][1], (json{{"id", id}, {"name", "Our house"}, {"personal", false}}));
  auto b = service->get(path(id), who).body;
  EXPECT_EQ(b["personal"], false);
  EXPECT_EQ(b["role"], "owner");

  service->sign_in("kim");
  service->add_member(id, "kim", "member");
  auto members = service->get(path(id, "/members"), who).body["members"];
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0], (json{{"name", "Jo"}, {"email", "jo@example.com"}, {"you", true}, {"role", "owner"}}));
  EXPECT_EQ(members[1]["role"], "member");
  EXPECT_EQ(members[1]["you"], false);
}

TEST_F(Budgets, RolesDecideCanManage) {
  auto owner = service->sign_in("lea");
  auto id = service->post("/api/households", owner, {{"name", "Flat"}}).body["id"].get<std::string>();
  for (auto [name, role, manages] : {std::tuple{"max", "admin", true}, std::tuple{"ned", "member", false}}) {
    auto who = service->sign_in(name);
    service->add_member(id, name, role);
    auto b = service->get(path(id), who).body;
    EXPECT_EQ(b["role"], role);
    EXPECT_EQ(b["can_manage"], manages) << role;
  }
}

TEST_F(Budgets, SettingsAreWrittenWholeAndReadBack) {
  auto who = service->sign_in("ola");
  auto id = service->ready_budget(who);
  json settings = {{"ai_auto", false}, {"ai_threshold", 0.93}, {"replan", false}, {"summaries", false},
                   {"unexpected_pence", 0}, {"late_days", 14}, {"month_start", 25}};
  auto put = service->put(path(id, "/settings"), who, settings);
  ASSERT_EQ(put.status, 200) << put.raw;
  EXPECT_EQ(service->get(path(id), who).body["settings"], settings);
}

TEST_F(Budgets, StatusEndpointsAnswerFromTheWorkerAndTheReviewQueue) {
  auto who = service->sign_in("pam");
  auto id = service->ready_budget(who);
  EXPECT_EQ(service->get(path(id, "/jobs"), who).body, (json{{"working", false}}));
  EXPECT_EQ(service->get(path(id, "/review/count"), who).body, (json{{"count", 0}}));
  auto account = service->post(path(id, "/accounts"), who,
                               {{"name", "Current"}, {"kind", "current"}, {"bank", ""},
                                {"opening_pence", 0}, {"opening_date", "2025-01-01"}})
                     .body["id"].get<std::string>();
  service->insert_transaction(id, account, "2025-01-02", -500);
  service->insert_transaction(id, account, "2025-01-03", -700);
  service->exec_sql("UPDATE transactions SET review = 'category' WHERE budget_id = " + id);
  service->exec_sql("INSERT INTO changes (budget_id, kind, status, actor, at, target, target_id, data) "
                    "SELECT " + id + ", 'categorise', 'proposed', 'ai', '2025-01-03T00:00:00Z', "
                    "'transaction', CAST(MIN(id) AS TEXT), " + service->bytes("") +
                    " FROM transactions WHERE budget_id = " + id);
  // One proposal plus one flagged transaction that no proposal covers.
  EXPECT_EQ(service->get(path(id, "/review/count"), who).body, (json{{"count", 2}}));
}

}  // namespace
}  // namespace ostrel::test
