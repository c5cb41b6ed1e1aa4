// The limits every route keeps: addresses hold no control characters, money fields share one
// upper limit (so no total can overflow), a payment's due date is a real date or nothing
// changes, and a member throws away only their own imports.
#include <gtest/gtest.h>

#include <fstream>

#include "common/date.h"
#include "harness.h"

namespace ostrel::test {
namespace {

class Limits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dist = temp_dir();
    std::ofstream(dist / "index.html") << "<!doctype html><title>start</title>";
    service = new Service({"--dev-login", "--client-dist", dist.string()});
    owner = new Caller(service->sign_in("owner"));
    budget = service->post("/api/households", *owner, {{"name", "House"}}).body["id"];
    service->post(b() + "/terms", *owner, {{"accept", true}});
    service->post(b() + "/setup", *owner, {{"month_start", 1}, {"starter", true}});
    account = service->post(b() + "/accounts", *owner,
                            {{"name", "Current"}, {"kind", "current"}, {"bank", ""},
                             {"opening_pence", 0}, {"opening_date", "2025-01-01"}}).body["id"];
    auto cats = service->get(b() + "/categories", *owner).body["categories"];
    for (const auto& c : cats)
      if (c["kind"] == "expense" && categories.size() < 2) categories.push_back(c["id"]);
  }
  static void TearDownTestSuite() {
    delete owner;
    delete service;
    std::filesystem::remove_all(dist);
  }
  static std::string b() { return "/api/b/" + budget; }

  static std::filesystem::path dist;
  static Service* service;
  static Caller* owner;
  static std::string budget, account;
  static std::vector<std::string> categories;
};
std::filesystem::path Limits::dist;
Service* Limits::service = nullptr;
Caller* Limits::owner = nullptr;
std::string Limits::budget, Limits::account;
std::vector<std::string> Limits::categories;

TEST_F(Limits, AddressesWithControlCharactersAreRefused) {
  ASSERT_EQ(service->get("/index.html").status, 200);
  for (std::string path : std::vector<std::string>{"/index.html%00.csv", "/index.html%00", "/%0aindex.html", "/api/me%7f",
                           "/api/b/" + budget + "%00/accounts", "/id/sign-in%09"}) {
    auto a = service->get(path, *owner);
    EXPECT_EQ(a.status, 400) << path;
    EXPECT_EQ(a.header("Content-Type").rfind("application/json", 0), 0u) << path << ": " << a.raw;
    EXPECT_EQ(a.raw.find("<title>start"), std::string::npos) << path;
  }
}

TEST_F(Limits, EveryMoneyFieldSharesOneLimit) {
  const long long most = largest_pence;
  const std::string month = b() + "/month/2025-03/";
  struct Case {
    std::string method, path;
    json body;
  } cases[] = {
      {"POST", b() + "/transactions", {{"account_id", account}, {"date", "2025-03-01"}, {"amount", -most}}},
      {"POST", b() + "/accounts", {{"name", "Big"}, {"kind", "savings"}, {"bank", ""}, {"opening_pence", most},
                                   {"opening_date", "2025-01-01"}}},
      {"POST", b() + "/planned", {{"name", "Big bill"}, {"amount", -most}, {"category_id", nullptr},
                                  {"account_id", nullptr}, {"match_text", ""},
                                  {"schedule", {{"freq", "monthly"}, {"start", "2025-01-01"}, {"day", 1}}}}},
      {"PUT", month + categories[0], {{"amount", most}}},
      {"PUT", b() + "/settings", {{"ai_auto", true}, {"ai_threshold", 0.8}, {"replan", true}, {"summaries", true},
                                  {"unexpected_pence", most}, {"late_days", 3}, {"month_start", 1}}},
  };
  for (const auto& c : cases) {
    auto over = c.body;
    for (auto& [key, value] : over.items())
      if (value.is_number_integer() && (value.get<long long>() == most || value.get<long long>() == -most))
        value = value.get<long long>() > 0 ? most + 1 : -most - 1;
    auto refused = service->call(c.method, c.path, *owner, over.dump());
    EXPECT_EQ(refused.status, 422) << c.method << " " << c.path << ": " << refused.raw;
    auto at_most = service->call(c.method, c.path, *owner, c.body.dump());
    EXPECT_LT(at_most.status, 300) << c.method << " " << c.path << ": " << at_most.raw;
  }
  // The largest 64-bit amount is refused in a sentence, not stored.
  auto huge = service->put(month + categories[1], *owner, {{"amount", 9223372036854775807LL}});
  EXPECT_EQ(huge.status, 422);
  EXPECT_NE(huge.raw.find("at most"), std::string::npos) << huge.raw;

  // Two categories at the limit: the month's total is their sum, not a wrapped number.
  ASSERT_EQ(service->put(month + categories[1], *owner, {{"amount", most}}).status, 200);
  auto figures = service->get(b() + "/month/2025-03", *owner);
  ASSERT_EQ(figures.status, 200) << figures.raw;
  EXPECT_GE(figures.body["totals"]["budgeted"].get<long long>(), 2 * most) << figures.raw;
  EXPECT_EQ(service->get(b() + "/home", *owner).status, 200);
  EXPECT_EQ(service->get(b() + "/forecast", *owner).status, 200);
}

TEST_F(Limits, ABadDueDateIsRefusedAndTheLinkStays) {
  auto planned = service->post(b() + "/planned", *owner,
                               {{"name", "Rent"}, {"amount", -65000}, {"category_id", nullptr},
                                {"account_id", nullptr}, {"match_text", ""},
                                {"schedule", {{"freq", "monthly"}, {"start", "2025-01-01"}, {"day", 1}}}});
  ASSERT_EQ(planned.status, 201) << planned.raw;
  std::string id = service->post(b() + "/transactions", *owner,
                                 {{"account_id", account}, {"date", "2025-03-01"}, {"amount", -65000}})
                       .body["id"];
  std::string path = b() + "/transactions/" + id;
  ASSERT_EQ(service->patch(path, *owner, {{"planned_id", planned.body["id"]}, {"planned_date", "2025-03-01"}}).status,
            200);
  auto linked = service->get(path, *owner).body["transaction"];
  ASSERT_EQ(linked["planned_date"], "2025-03-01");
  for (json bad : {json("2025-02-30"), json("soon"), json(20250301), json("")}) {
    auto a = service->patch(path, *owner, {{"planned_date", bad}});
    EXPECT_GE(a.status, 400) << bad;
    EXPECT_LT(a.status, 500) << bad;
    EXPECT_EQ(service->get(path, *owner).body["transaction"], linked) << bad;
  }
  // A good date alone moves the date; a null planned item unlinks.
  EXPECT_EQ(service->patch(path, *owner, {{"planned_date", "2025-02-28"}}).status, 200);
  EXPECT_EQ(service->get(path, *owner).body["transaction"]["planned_date"], "2025-02-28");
  EXPECT_EQ(service->patch(path, *owner, {{"planned_id", nullptr}}).status, 200);
  EXPECT_TRUE(service->get(path, *owner).body["transaction"]["planned_id"].is_null());
  // Unlinked, a due date alone has nothing to be the date of.
  EXPECT_EQ(service->patch(path, *owner, {{"planned_date", "2025-03-01"}}).status, 422);
}

TEST_F(Limits, AMemberThrowsAwayOnlyTheirOwnImports) {
  auto member = service->sign_in("member");
  auto admin = service->sign_in("admin");
  service->add_member(budget, "member", "member");
  service->add_member(budget, "admin", "admin");
  // No headings: the import waits for its columns, and may be thrown away.
  const std::string file = "03/01/2025,-12.50,TESCO STORES\n06/01/2025,-3.20,COSTA COFFEE\n";
  auto upload = [&](const Caller& who) {
    auto a = service->call("POST", b() + "/imports?account=" + account + "&name=s.csv", who, file, "text/csv");
    EXPECT_EQ(a.body["status"], "mapping") << a.raw;
    return a.body["id"].get<std::string>();
  };
  struct Case {
    std::string what;
    const Caller* imported_by;
    const Caller* thrown_by;
    int status;
  } cases[] = {
      {"a member, another's import", owner, &member, 403},
      {"a member, their own", &member, &member, 200},
      {"an admin, a member's import", &member, &admin, 200},
      {"the owner, a member's import", &member, owner, 200},
  };
  for (const auto& c : cases) {
    auto id = upload(*c.imported_by);
    auto a = service->post(b() + "/imports/" + id + "/discard", *c.thrown_by);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.raw;
    auto now = service->get(b() + "/imports/" + id, *owner).body["import"]["status"];
    EXPECT_EQ(now, c.status == 200 ? "discarded" : "mapping") << c.what;
  }
}

}  // namespace
}  // namespace ostrel::test
