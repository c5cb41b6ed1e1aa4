// Every route of the service, read from the program's own route table, called by nobody, by a
// stranger, and by a member, an admin and an owner of one household budget: each answers as
// its access rule says. A new route is covered the moment it is registered.
#include <gtest/gtest.h>

#include <regex>

#include "harness.h"

namespace ostrel::test {
namespace {

TEST(AccessMatrix, EveryRouteAnswersEachKindOfCallerAsItsRuleSays) {
  auto routes = route_table();
  ASSERT_GT(routes.size(), 60u);

  Service s({"--dev-login"});
  Caller stranger = s.sign_in("stranger");
  Caller member = s.sign_in("mem");
  Caller admin = s.sign_in("adm");
  Caller owner = s.sign_in("own");
  auto made = s.post("/api/households", owner, {{"name", "The Family"}});
  ASSERT_EQ(made.status, 201) << made.raw;
  std::string budget = made.body["id"];
  s.add_member(budget, "mem", "member");
  s.add_member(budget, "adm", "admin");

  const std::string no_budget = "There's no such budget.";
  for (const auto& r : routes) {
    // Captures other than the budget name nothing that exists: the access checks come first.
    auto path = std::regex_replace(r.pattern, std::regex("\\{budget\\}"), budget);
    path = std::regex_replace(path, std::regex("\\{[a-z_]+\\}"), "999999");
    std::optional<std::string> body;
    if (r.method == "POST" || r.method == "PUT" || r.method == "PATCH") body = "{}";
    auto call = [&](const Caller& who) { return s.call(r.method, path, who, body); };
    auto what = r.method + " " + r.pattern;

    auto nobody = call({});
    EXPECT_LT(nobody.status, 500) << what;
    // Open routes; calling them signed in could sign out. The provider's people pages, whose
    // access rests on the provider's own sign-in, have a matrix of their own (identity_test).
    if (r.access == "anyone") continue;
    EXPECT_EQ(nobody.status, 401) << what;

    auto other = call(stranger);
    if (!r.budget) {
      EXPECT_NE(other.status, 401) << what;
      EXPECT_LT(other.status, 500) << what;
      continue;
    }
    EXPECT_EQ(other.status, 404) << what;
    EXPECT_EQ(other.body["error"], no_budget) << what;

    for (const auto* who : {&member, &admin, &owner}) {
      auto a = call(*who);
      std::string role = who == &member ? "member" : who == &admin ? "admin" : "owner";
      EXPECT_LT(a.status, 500) << what << " as " << role;
      EXPECT_NE(a.status, 401) << what << " as " << role;
      if (a.status == 404) {
        EXPECT_NE(a.body["error"], no_budget) << what << " as " << role;
      }
      bool refused_as_member = a.status == 403;
      if (r.access == "manager" && who == &member)
        EXPECT_TRUE(refused_as_member) << what << " as member: " << a.raw;
      else
        EXPECT_FALSE(refused_as_member) << what << " as " << role << ": " << a.raw;
    }
  }
}

}  // namespace
}  // namespace ostrel::test
