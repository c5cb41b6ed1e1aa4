// What every endpoint refuses: bad input answered with a sentence and no change, the access
// matrix of non-members and members, the transport rules (CORS, unknown paths and methods).
#include <gtest/gtest.h>

#include "harness.h"

namespace ostrel::test {
namespace {

// Sends requests that must be refused to one running service and checks both the answer and that
// nothing changed. SetUpTestSuite builds a household budget as its owner and keeps the ids of an
// account, a category and a group, from which the tests build real paths. Tests that try to write
// take snapshot() and state() first and compare them afterwards. The budget is shared by the whole
// suite and some tests add to it, so compare with values read in the same test, not with fixed
// numbers.
class Refusals : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The public origin given here is one of the two that the cross-origin test expects to be let
    // in.
    service = new Service({"--dev-login", "--public-origin", "https://budget.ostrel.example"});
    owner = new Caller(service->sign_in("owner"));
    // Ids arrive as JSON text, so they can be joined straight into paths.
    budget = service->post("/api/households", *owner, {{"name", "House"}}).body["id"];
    service->post("/api/b/" + budget + "/terms", *owner, {{"accept", true}});
    service->post("/api/b/" + budget + "/setup", *owner, {{"month_start", 1}, {"starter", true}});
    account = service->post("/api/b/" + budget + "/accounts", *owner,
                            {{"name", "Current"}, {"kind", "current"}, {"bank", ""},
                             {"opening_pence", 0}, {"opening_date", "2025-01-01"}})
                  .body["id"];
    // No category or group is posted by this function, so the first entries read here have to come
    // from the setup call with starter on. Without them there would be no real ids for the tests
    // that patch and delete.
    auto lists = service->get("/api/b/" + budget + "/categories", *owner).body;
    category = lists["categories"][0]["id"];
    group = lists["groups"][0]["id"];
  }
  static void TearDownTestSuite() {
    delete owner;
    delete service;
  }

  // Every row count the budget endpoints could change.
  static std::vector<long long> snapshot() {
    std::vector<long long> out;
    // Counts reveal added and removed rows, but not edited ones; state() covers those. Sessions
    // are counted too, so a test has to finish its sign-ins before it takes the first snapshot.
    for (auto table : {"budgets", "members", "accounts", "category_groups", "categories", "sessions"})
      out.push_back(service->count_rows(table));
    return out;
  }
  // Reads the budget, its accounts and its categories as the owner. An edit that leaves every row
  // count alone, such as a renamed account, shows up as a difference here.
  static json state() {
    auto b = "/api/b/" + budget;
    return {service->get(b, *owner).body, service->get(b + "/accounts", *owner).body,
            service->get(b + "/categories", *owner).body};
  }

  // Static because googletest makes a new fixture object for each test, while SetUpTestSuite runs
  // once and has no object to store into.
  static Service* service;
  static Caller* owner;
  static std::string budget, account, category, group;
};
Service* Refusals::service = nullptr;
Caller* Refusals::owner = nullptr;
std::string Refusals::budget, Refusals::account, Refusals::category, Refusals::group;

TEST_F(Refusals, BadInputIsAnsweredWithASentenceAndChangesNothing) {
  std::string b = "/api/b/" + budget;
  // This body and the two below lack their closing brace on purpose. A case appends one field and
  // the brace, so acct plus ,"name":42} holds name twice; the later value counts, and the answer
  // is that the name must be text. The other fields stay valid, which leaves one thing to refuse.
  std::string acct = R"({"name":"X","kind":"current","bank":"","opening_pence":0,"opening_date":"2025-01-01")";
  std::string cat = R"({"name":"X","group_id":null,"kind":"expense","flexible":true,"protected":false,"priority":100)";
  std::string settings = R"({"ai_auto":true,"ai_threshold":0.8,"replan":true,"summaries":true,"unexpected_pence":0,"late_days":3,"month_start":1)";
  struct Case {
    // An empty body means the request is sent without one, as the GET and DELETE rows do.
    std::string method, path, body;
    // 400 is for JSON that can't be read, a missing field or a wrong type; 422 is for the right
    // type with a value that isn't allowed. An opening_date of 20250101 is a number, so 400;
    // "2025-02-30" is text in the right shape but no real day, so 422. Ids in the path that match
    // nothing give 404, even when they aren't numbers, whereas an unknown group_id inside the body
    // gives 422. The 71,680-character name exceeds the size limit and gives 413.
    int status;
    std::string error;  // the sentence, or a part of it
  } cases[] = {
      {"POST", b + "/accounts", "{\"name\":", 400, "The request body isn't valid JSON."},
      {"POST", b + "/accounts", "[1,2]", 400, "The request body must be a JSON object."},
      {"POST", b + "/accounts", "{}", 400, "The account's name is missing."},
      {"POST", b + "/accounts", acct + R"(,"name":42})", 400, "The account's name must be text."},
      {"POST", b + "/accounts", acct + R"(,"name":"   "})", 422, "The account's name can't be empty."},
      {"POST", b + "/accounts", acct + R"(,"kind":"piggy"})", 422, "The account type must be \"current\""},
      {"POST", b + "/accounts", acct + R"(,"opening_pence":"12.50"})", 400, "The starting balance must be a whole number."},
      {"POST", b + "/accounts", acct + R"(,"opening_pence":12.5})", 400, "The starting balance must be a whole number."},
      {"POST", b + "/accounts", acct + R"(,"opening_pence":1e300})", 400, "must be a whole number"},
      {"POST", b + "/accounts", acct + R"(,"opening_pence":99999999999999999})", 422, "The starting balance must be between"},
      {"POST", b + "/accounts", acct + R"(,"opening_date":"2025-02-30"})", 422, "The date of the starting balance isn't a real date."},
      {"POST", b + "/accounts", acct + R"(,"opening_date":20250101})", 400, "must be a date like 2025-03-14"},
      {"POST", b + "/accounts", acct + ",\"bank\":\"" + std::string(101, 'b') + "\"}", 422, "The bank's name is too long"},
      {"POST", b + "/accounts", "{\"name\":\"" + std::string(70 * 1024, 'x') + "\"}", 413, "more than this request may carry"},
      {"PATCH", b + "/accounts/" + account, R"({"archived":"yes"})", 400, "Whether the account is archived must be true or false."},
      {"PATCH", b + "/accounts/999999", R"({"archived":true})", 404, "There's no such account."},
      {"PATCH", b + "/accounts/abc", R"({"archived":true})", 404, "There's no such account."},
      {"DELETE", b + "/accounts/0", "", 404, "There's no such account."},
      {"POST", b + "/categories", cat + R"(,"priority":0})", 422, "The cover order must be between 1 and 999."},
      {"POST", b + "/categories", cat + R"(,"kind":"saving"})", 422, "The category type must be"},
      {"POST", b + "/categories", cat + R"(,"protected":1})", 400, "Whether the category is protected must be true or false."},
      {"POST", b + "/categories", cat + R"(,"group_id":7})", 400, "The group must be an id (text) or null."},
      {"POST", b + "/categories", cat + R"(,"group_id":"999999"})", 422, "The group doesn't exist in this budget."},
      {"PATCH", b + "/categories/999999", cat + "}", 404, "There's no such category."},
      {"DELETE", b + "/categories/999999", "", 404, "There's no such category."},
      {"POST", b + "/groups", R"({"name":null})", 400, "The group's name is missing."},
      {"PATCH", b + "/groups/999999", R"({"name":"G"})", 404, "There's no such group."},
      {"PUT", b + "/settings", settings + R"(,"ai_threshold":0.3})", 422, "How sure the AI must be must be between 0.5 and 0.99."},
      {"PUT", b + "/settings", settings + R"(,"ai_threshold":"0.8"})", 400, "How sure the AI must be must be a number."},
      {"PUT", b + "/settings", settings + R"(,"late_days":15})", 422, "The days before a payment is late must be between 0 and 14."},
      {"PUT", b + "/settings", settings + R"(,"unexpected_pence":-1})", 422, "The unplanned spending amount must be between 0"},
      {"PUT", b + "/settings", settings + R"(,"month_start":29})", 422, "The day the budget month starts must be between 1 and 28."},
      {"PUT", b + "/settings", R"({"ai_auto":true})", 400, "How sure the AI must be is missing."},
      {"POST", b + "/terms", R"({"accept":"true"})", 400, "Whether you accept the terms must be true or false."},
      {"POST", b + "/setup", R"({"month_start":0,"starter":true})", 422, "between 1 and 28"},
      {"POST", "/api/households", R"({"name":""})", 422, "The name of the household budget can't be empty."},
      {"POST", "/api/households", R"({"title":"House"})", 400, "The name of the household budget is missing."},
      {"POST", "/api/households", "{\"name\":\"\xff\xfe\"}", 400, "isn't valid JSON"},
      {"POST", "/api/auth/app", R"({"as":"no spaces please"})", 422, "The development user must be"},
      {"POST", "/api/auth/app", R"({"code":"c"})", 400, "The code verifier is missing."},
      {"GET", "/api/b/999999", "", 404, "There's no such budget."},
      {"GET", "/api/b/not-an-id/accounts", "", 404, "There's no such budget."},
      {"DELETE", "/api/sessions/999999", "", 404, "There's no such session."},
  };
  // Taken once around the whole table: a row that slips through fails the comparison at the end,
  // without saying which one it was.
  auto before = snapshot();
  auto seen = state();
  for (const auto& c : cases) {
    auto a = service->call(c.method, c.path, *owner,
                           c.body.empty() ? std::nullopt : std::optional<std::string>(c.body));
    // The body is cut to 80 characters in messages, since one case carries about 70 KB.
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path << " " << c.body.substr(0, 80) << "\n" << a.raw;
    // Has to be an ASSERT: the next check reads error as a string, which would throw on any other
    // type. The object test comes first because looking up a key in an array would throw as well.
    ASSERT_TRUE(a.body.is_object() && a.body["error"].is_string()) << c.path << ": " << a.raw;
    EXPECT_NE(a.body["error"].get<std::string>().find(c.error), std::string::npos)
        << c.path << " " << c.body.substr(0, 80) << ": " << a.body["error"];
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(state(), seen);
}

TEST_F(Refusals, UnknownFieldsAreIgnored) {
  auto a = service->post("/api/b/" + budget + "/groups", *owner, {{"name", "Extra"}, {"colour", "red"}});
  EXPECT_EQ(a.status, 201);
}

// A 404 instead of a 403 keeps outsiders from learning which budget ids are in use. The sentence
// is the same one that a made-up id gets in the bad input test.
TEST_F(Refusals, EveryBudgetEndpointAnswersANonMemberAsIfTheBudgetDidNotExist) {
  // Signs in before the snapshot, which counts sessions.
  auto outsider = service->sign_in("outsider");
  std::string b = "/api/b/" + budget;
  // The account, category and group ids are real, so a refusal can't be put down to a missing
  // record.
  std::vector<std::pair<std::string, std::string>> endpoints = {
      {"GET", b}, {"GET", b + "/members"}, {"GET", b + "/accounts"}, {"GET", b + "/categories"},
      {"GET", b + "/jobs"}, {"GET", b + "/review/count"}, {"POST", b + "/terms"}, {"POST", b + "/setup"},
      {"PUT", b + "/settings"}, {"POST", b + "/accounts"}, {"PATCH", b + "/accounts/" + account},
      {"DELETE", b + "/accounts/" + account}, {"POST", b + "/categories"},
      {"PATCH", b + "/categories/" + category}, {"DELETE", b + "/categories/" + category},
      {"POST", b + "/groups"}, {"PATCH", b + "/groups/" + group}};
  auto before = snapshot();
  auto seen = state();
  for (const auto& [method, path] : endpoints) {
    // An empty object lacks the fields that creating an account needs, which would earn the owner
    // a 400. Getting 404 here shows that membership is checked before the body.
    auto a = service->call(method, path, outsider, std::string("{}"));
    EXPECT_EQ(a.status, 404) << method << " " << path;
    // Compares the whole body, so an extra field that gave something away would fail too. The
    // extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(a.body, (json{{"error", "There's no such budget."}})) << method << " " << path;
    // Without a sign-in the answer is 401, whether or not the budget exists.
    auto anonymous = service->call(method, path, {}, std::string("{}"));
    EXPECT_EQ(anonymous.status, 401) << method << " " << path;
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(state(), seen);
}

TEST_F(Refusals, MembersMayReadButNotManage) {
  auto member = service->sign_in("member");
  // Joins the budget before the snapshot, because the members table is counted as well.
  service->add_member(budget, "member", "member");
  std::string b = "/api/b/" + budget;
  // This form and the two below are complete and valid, so the role is the only ground for
  // refusing them.
  json account_form = {{"name", "Mine"}, {"kind", "cash"}, {"bank", ""}, {"opening_pence", 0},
                       {"opening_date", "2025-01-01"}};
  json category_form = {{"name", "Mine"}, {"group_id", nullptr}, {"kind", "expense"},
                        {"flexible", true}, {"protected", false}, {"priority", 100}};
  // The month start is 2 where setup stored 1, so a write that got through would alter the stored
  // value.
  json settings = {{"ai_auto", false}, {"ai_threshold", 0.9}, {"replan", false}, {"summaries", false},
                   {"unexpected_pence", 0}, {"late_days", 1}, {"month_start", 2}};
  struct Case {
    std::string method, path;
    // Null stands for no body at all and is turned into nullopt below; dumping it would send the
    // text null instead.
    json body;
    std::string error;
  } writes[] = {
      {"POST", b + "/terms", {{"accept", true}}, "Only this budget's owners and admins can accept the terms."},
      {"POST", b + "/setup", {{"month_start", 1}, {"starter", true}}, "Only this budget's owners and admins can set it up."},
      {"PUT", b + "/settings", settings, "Only this budget's owners and admins can change settings."},
      {"POST", b + "/accounts", account_form, "Only this budget's owners and admins can change accounts."},
      {"PATCH", b + "/accounts/" + account, {{"archived", true}}, "Only this budget's owners and admins can change accounts."},
      {"DELETE", b + "/accounts/" + account, nullptr, "Only this budget's owners and admins can change accounts."},
      {"POST", b + "/categories", category_form, "Only this budget's owners and admins can change categories and groups."},
      {"PATCH", b + "/categories/" + category, category_form, "Only this budget's owners and admins can change categories and groups."},
      {"DELETE", b + "/categories/" + category, nullptr, "Only this budget's owners and admins can change categories and groups."},
      {"POST", b + "/groups", {{"name", "Mine"}}, "Only this budget's owners and admins can change categories and groups."},
      {"PATCH", b + "/groups/" + group, {{"name", "Mine"}}, "Only this budget's owners and admins can change categories and groups."},
  };
  auto before = snapshot();
  auto seen = state();
  for (const auto& w : writes) {
    auto a = service->call(w.method, w.path, member,
                           w.body.is_null() ? std::nullopt : std::optional<std::string>(w.body.dump()));
    EXPECT_EQ(a.status, 403) << w.method << " " << w.path;
    // Compared in full, unlike the fragments in the bad input test, because each kind of write has
    // its own sentence.
    EXPECT_EQ(a.body["error"], w.error);
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(state(), seen);
  for (auto read : {"", "/members", "/accounts", "/categories", "/jobs", "/review/count"})
    EXPECT_EQ(service->get(b + read, member).status, 200) << read;
  // The budget itself tells the caller that managing is off, in line with the refusals above.
  EXPECT_EQ(service->get(b, member).body["can_manage"], false);
}

TEST_F(Refusals, CrossOriginCallsAreAllowedOnlyForTheAppAndThePublicOrigin) {
  // The second origin is the one passed as --public-origin; the first isn't configured by the
  // fixture, so the program has to know it by itself.
  for (std::string origin : {"ostrel://localhost", "https://budget.ostrel.example"}) {
    // Browsers send a preflight without credentials, so this caller has no bearer token, and the
    // service must answer before it asks for a sign-in.
    Caller preflight{"", "", {{"Origin", origin}, {"Access-Control-Request-Method", "PATCH"},
                              {"Access-Control-Request-Headers", "authorization, content-type"}}};
    auto a = service->call("OPTIONS", "/api/b/" + budget + "/accounts/" + account, preflight);
    EXPECT_EQ(a.status, 204);
    // The origin has to be echoed exactly; a wildcard would fail here.
    EXPECT_EQ(a.header("Access-Control-Allow-Origin"), origin);
    // The app signs its calls with a bearer token, so a browser would block them if this header
    // weren't allowed.
    EXPECT_NE(a.header("Access-Control-Allow-Headers").find("Authorization"), std::string::npos);
    EXPECT_NE(a.header("Access-Control-Allow-Methods").find("PATCH"), std::string::npos);
    EXPECT_EQ(a.header("Access-Control-Allow-Credentials"), "");  // never cookies across origins
    // The real call needs the header as well as the preflight: without it the browser withholds
    // the response from the page.
    Caller call{owner->bearer, "", {{"Origin", origin}}};
    EXPECT_EQ(service->get("/api/me", call).header("Access-Control-Allow-Origin"), origin);
  }
  // Carries the owner's valid token, so the origin alone decides. Only the header is checked, not
  // the status, since it's the browser that enforces the rule.
  Caller elsewhere{owner->bearer, "", {{"Origin", "https://evil.example"}}};
  EXPECT_EQ(service->call("OPTIONS", "/api/me", elsewhere).header("Access-Control-Allow-Origin"), "");
  EXPECT_EQ(service->get("/api/me", elsewhere).header("Access-Control-Allow-Origin"), "");
}

TEST_F(Refusals, UnknownPathsAndMethodsAnswerInJson) {
  auto nowhere = service->get("/api/nothing-here", *owner);
  EXPECT_EQ(nowhere.status, 404);
  EXPECT_TRUE(nowhere.body["error"].is_string());
  // The path exists but doesn't take PUT, hence 405 where an unknown path gives 404. Both must
  // carry an error text, so a client can read them like any other refusal.
  auto wrong = service->call("PUT", "/api/me", *owner, std::string("{}"));
  EXPECT_EQ(wrong.status, 405);
  EXPECT_TRUE(wrong.body["error"].is_string());
}

}  // namespace
}  // namespace ostrel::test
