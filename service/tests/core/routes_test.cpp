// The service's route table, as the wiring builds it: every route the client calls is there,
// each once, with its access rule. A route file whose routes are not registered shows here by
// name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app.h"

namespace ostrel::test {
namespace {

std::string line(const http::Router::Entry& e) {
  constexpr const char* access[] = {"anyone", "signed_in", "member", "manager"};
  return e.method + " " + e.pattern + " " + access[static_cast<int>(e.access)];
}

// METHOD pattern access, one per route.
const std::set<std::string> expected = {
    "GET /.well-known/openid-configuration anyone",
    "GET /id/jwks anyone",
    "GET /id/style.css anyone",
    "GET /id/authorize anyone",
    "POST /id/token anyone",
    "GET /id/userinfo anyone",
    "POST /id/userinfo anyone",
    "GET /id/end-session anyone",
    "GET /id/sign-in anyone",
    "POST /id/sign-in anyone",
    "GET /id/create-account anyone",
    "POST /id/create-account anyone",
    "POST /id/sign-out anyone",
    "GET /id/account anyone",
    "POST /id/account/password anyone",
    "GET /id/forgot anyone",
    "POST /id/forgot anyone",
    "GET /id/reset anyone",
    "POST /id/reset anyone",
    "GET /id/people/{budget} anyone",
    "POST /id/people/{budget}/invite anyone",
    "POST /id/people/{budget}/withdraw anyone",
    "POST /id/people/{budget}/role anyone",
    "POST /id/people/{budget}/remove anyone",
    "POST /id/people/{budget}/reset-code anyone",
    "GET /id/join/{code} anyone",
    "POST /id/join/{code} anyone",
    "GET /api/auth/app-config anyone",
    "POST /api/auth/app anyone",
    "POST /auth/logout anyone",
    "GET /auth/login anyone",
    "POST /auth/login anyone",
    "GET /auth/signup anyone",
    "GET /auth/callback anyone",
    "GET /api/sessions signed_in",
    "DELETE /api/sessions/{session} signed_in",
    "GET /api/me anyone",
    "POST /api/households signed_in",
    "GET /api/b/{budget} member",
    "GET /api/b/{budget}/members member",
    "POST /api/b/{budget}/terms manager",
    "POST /api/b/{budget}/setup manager",
    "PUT /api/b/{budget}/settings manager",
    "GET /api/b/{budget}/jobs member",
    "GET /api/b/{budget}/review/count member",
    "GET /api/b/{budget}/accounts member",
    "POST /api/b/{budget}/accounts manager",
    "PATCH /api/b/{budget}/accounts/{account} manager",
    "DELETE /api/b/{budget}/accounts/{account} manager",
    "GET /api/b/{budget}/categories member",
    "POST /api/b/{budget}/categories manager",
    "PATCH /api/b/{budget}/categories/{category} manager",
    "DELETE /api/b/{budget}/categories/{category} manager",
    "POST /api/b/{budget}/groups manager",
    "PATCH /api/b/{budget}/groups/{group} manager",
    "GET /api/b/{budget}/transactions member",
    "POST /api/b/{budget}/transactions member",
    "GET /api/b/{budget}/transactions/{transaction} member",
    "PATCH /api/b/{budget}/transactions/{transaction} member",
    "DELETE /api/b/{budget}/transactions/{transaction} member",
    "GET /api/b/{budget}/export.csv member",
    "POST /api/b/{budget}/imports member",
    "GET /api/b/{budget}/imports member",
    "GET /api/b/{budget}/imports/{import} member",
    "POST /api/b/{budget}/imports/{import}/mapping member",
    "POST /api/b/{budget}/imports/{import}/accept member",
    "POST /api/b/{budget}/imports/{import}/columns member",
    "POST /api/b/{budget}/imports/{import}/account member",
    "POST /api/b/{budget}/imports/{import}/discard member",
    "POST /api/b/{budget}/imports/{import}/undo member",
    "GET /api/b/{budget}/planned member",
    "GET /api/b/{budget}/planned/due member",
    "POST /api/b/{budget}/planned manager",
    "PATCH /api/b/{budget}/planned/{planned} manager",
    "DELETE /api/b/{budget}/planned/{planned} manager",
    "GET /api/b/{budget}/month/{month} member",
    "GET /api/b/{budget}/month/{month}/suggest member",
    "PUT /api/b/{budget}/month/{month}/{category} manager",
    "GET /api/b/{budget}/forecast member",
    "GET /api/b/{budget}/home member",
    "GET /api/b/{budget}/changes member",
    "POST /api/b/{budget}/changes/{id}/approve member",
    "POST /api/b/{budget}/changes/{id}/reject member",
    "POST /api/b/{budget}/changes/{id}/undo member",
    "GET /api/b/{budget}/review member",
    "POST /api/b/{budget}/review/approve-all member",
    "GET /api/b/{budget}/rules member",
    "POST /api/b/{budget}/rules member",
    "PATCH /api/b/{budget}/rules/{id} member",
    "DELETE /api/b/{budget}/rules/{id} member",
    "POST /api/b/{budget}/rules/{id}/apply member",
    "GET /api/b/{budget}/reports/months member",
    "GET /api/b/{budget}/reports/balances member",
};

TEST(RouteTable, HoldsEveryRouteOnceWithItsAccess) {
  std::set<std::string> seen;
  for (const auto& e : app::routes().table()) {
    EXPECT_TRUE(seen.insert(line(e)).second) << "registered twice: " << line(e);
  }
  for (const auto& want : expected) EXPECT_TRUE(seen.count(want)) << "missing: " << want;
  for (const auto& got : seen) EXPECT_TRUE(expected.count(got)) << "not in this list: " << got;
}

// The audit table of service/README.md is this table: regenerate it with
// OSTREL_WRITE_ROUTE_TABLE=1 core_routes_test after adding a route.
TEST(RouteTable, TheServiceReadmeSaysWhoMayCallEachRoute) {
  constexpr const char* who[] = {"anyone (the route checks what it needs itself)", "signed in",
                                 "a member of the budget", "the budget's owners and admins"};
  std::string table = "| Method | Route | Who may call it |\n|---|---|---|\n";
  for (const auto& e : app::routes().table())
    table += "| " + e.method + " | `" + e.pattern + "` | " + who[static_cast<int>(e.access)] + " |\n";
  std::ifstream in(OSTREL_SERVICE_README);
  std::stringstream text;
  text << in.rdbuf();
  std::string readme = text.str();
  const std::string begin = "<!-- route table: generated by core_routes_test -->\n", end = "<!-- end of route table -->";
  auto from = readme.find(begin), to = readme.find(end);
  ASSERT_NE(from, std::string::npos) << "service/README.md has no route table";
  ASSERT_NE(to, std::string::npos);
  from += begin.size();
  if (std::getenv("OSTREL_WRITE_ROUTE_TABLE")) {
    readme.replace(from, to - from, table);
    std::ofstream(OSTREL_SERVICE_README) << readme;
    return;
  }
  EXPECT_EQ(readme.substr(from, to - from), table)
      << "service/README.md's route table is out of date: run OSTREL_WRITE_ROUTE_TABLE=1 core_routes_test";
}

}  // namespace
}  // namespace ostrel::test
