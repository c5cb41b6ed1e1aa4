// Sign-in and sessions: development sign-in, bearer and cookie sessions, sign-out, the session
// list, and the authorization code exchange against a test OpenID Connect provider.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "auth/tokens.h"
#include "harness.h"
#include "test_provider.h"

namespace ostrel::test {
namespace {

// "budget_session=abc; Path=/; …" -> "abc"
std::string cookie_from(const Answer& a, const std::string& name) {
  for (const auto& c : a.all("Set-Cookie"))
    if (c.rfind(name + "=", 0) == 0) return c.substr(name.size() + 1, c.find(';') - name.size() - 1);
  return "";
}

std::string set_cookie(const Answer& a, const std::string& name) {
  for (const auto& c : a.all("Set-Cookie"))
    if (c.rfind(name + "=", 0) == 0) return c;
  return "";
}

// The hidden csrf value of the development sign-in page.
std::string csrf_of(const Answer& page) {
  const std::string mark = "name=\"csrf\" value=\"";
  auto at = page.raw.find(mark);
  if (at == std::string::npos) return "";
  at += mark.size();
  return page.raw.substr(at, page.raw.find('"', at) - at);
}

// Browser-mode development sign-in as a browser does it: the page, then its button.
Answer press_dev_sign_in(const Service& service, const std::string& query = "?return=%2F",
                         std::map<std::string, std::string> headers = {}) {
  auto page = service.get("/auth/login" + query);
  headers.emplace("Cookie", "budget_dev_login=" + cookie_from(page, "budget_dev_login"));
  headers.emplace("Origin", service.origin());
  auto form = "csrf=" + csrf_of(page) + "&return=" + (query.rfind("?return=", 0) == 0 ? query.substr(8) : "%2F");
  return service.call("POST", "/auth/login", Caller{"", "", headers}, form,
                      "application/x-www-form-urlencoded");
}

class DevSignIn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new Service({"--dev-login"}); }
  static void TearDownTestSuite() { delete service; }
  static Service* service;
};
Service* DevSignIn::service = nullptr;

TEST_F(DevSignIn, AppConfigSaysDevelopmentSignInIsOn) {
  auto a = service->get("/api/auth/app-config");
  // The service's own provider stays named beside it, for clients that do not use development sign-in.
  EXPECT_EQ(a.body, (json{{"devLogin", true}, {"issuer", service->origin()}, {"clientId", "ostrel-budget"}}));
}

TEST_F(DevSignIn, EachNameIsItsOwnPersonWithAPersonalBudget) {
  auto ann = service->sign_in("ann");
  auto bob = service->sign_in("bob");
  auto me = service->get("/api/me", ann);
  EXPECT_EQ(me.body["signedIn"], true);
  EXPECT_EQ(me.body["name"], "Ann");
  EXPECT_EQ(me.body["email"], "ann@example.com");
  EXPECT_EQ(me.body["website"], "https://ostrel.example");
  ASSERT_EQ(me.body["budgets"].size(), 1u);
  EXPECT_EQ(me.body["budgets"][0]["personal"], true);
  EXPECT_NE(service->personal_budget(ann), service->personal_budget(bob));
  // Signing in again is the same person with the same budget, not a second one.
  EXPECT_EQ(service->personal_budget(service->sign_in("ann")), service->personal_budget(ann));
}

TEST_F(DevSignIn, MeTellsNoSessionFromAnEndedOne) {
  EXPECT_EQ(service->get("/api/me").body, (json{{"signedIn", false}}));
  // App mode sends an empty bearer token when it has none.
  Caller empty{"", {}, {{"Authorization", "Bearer "}}};
  EXPECT_EQ(service->get("/api/me", empty).body, (json{{"signedIn", false}}));
  auto stale = service->get("/api/me", Caller{"not-a-session", {}, {}});
  EXPECT_EQ(stale.status, 401);
  EXPECT_TRUE(stale.body["error"].is_string());
}

TEST_F(DevSignIn, SignOutEndsTheBearerSession) {
  auto who = service->sign_in("carol");
  auto out = service->post("/auth/logout", who);
  EXPECT_EQ(out.status, 200);
  EXPECT_FALSE(out.body.contains("redirect"));  // app mode: nowhere to send a page
  EXPECT_EQ(service->get("/api/me", who).status, 401);
  EXPECT_EQ(service->get("/api/sessions", who).status, 401);
}

TEST_F(DevSignIn, SessionsListOnlyTheUsersOwnAndEndOnlyThose) {
  auto here = service->sign_in("dana");
  auto there = service->sign_in("dana");
  auto other = service->sign_in("eve");
  auto list = service->get("/api/sessions", here);
  ASSERT_EQ(list.status, 200);
  ASSERT_TRUE(list.body.is_array());
  ASSERT_EQ(list.body.size(), 2u);
  std::string other_id;
  int current = 0;
  for (const auto& s : list.body) {
    EXPECT_EQ(s["label"], "Test device");
    EXPECT_TRUE(s["last_used"].is_string());
    if (s["current"].get<bool>()) ++current;
    else other_id = s["id"];
  }
  EXPECT_EQ(current, 1);
  // Eve cannot end Dana's session; Dana can.
  EXPECT_EQ(service->del("/api/sessions/" + other_id, other).status, 404);
  EXPECT_EQ(service->get("/api/me", there).status, 200);
  EXPECT_EQ(service->del("/api/sessions/" + other_id, here).status, 200);
  EXPECT_EQ(service->get("/api/me", there).status, 401);
  EXPECT_EQ(service->get("/api/me", here).status, 200);
}

TEST_F(DevSignIn, BrowserSignInSetsTheSessionCookieAndGoesBack) {
  auto a = press_dev_sign_in(*service, "?return=%2F%23%2Fbudget%3Fmonth%3D2025-03");
  EXPECT_EQ(a.status, 303);
  EXPECT_EQ(a.header("Location"), "/#/budget?month=2025-03");
  auto cookie = set_cookie(a, "budget_session");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Lax"), std::string::npos);
  EXPECT_NE(cookie.find("Max-Age=2592000"), std::string::npos);
  EXPECT_EQ(cookie.find("Secure"), std::string::npos);  // plain http on loopback
  Caller browser{"", cookie_from(a, "budget_session"), {}};
  EXPECT_EQ(service->get("/api/me", browser).body["name"], "Dev");
  EXPECT_EQ(set_cookie(a, "budget_dev_login").find("Max-Age=0") == std::string::npos, false);

  // Sign-out in browser mode clears the cookie and names the next page.
  auto out = service->post("/auth/logout", browser);
  EXPECT_EQ(out.body["redirect"], "/");
  EXPECT_NE(set_cookie(out, "budget_session").find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(service->get("/api/me", browser).status, 401);
}

TEST_F(DevSignIn, BrowserReturnAddressStaysOnThisService) {
  for (std::string wanted : {"https%3A%2F%2Fevil.example%2F", "%2F%2Fevil.example", "%2F%5Cevil.example",
                             "javascript%3Aalert(1)", ""}) {
    auto a = press_dev_sign_in(*service, "?return=" + wanted);
    EXPECT_EQ(a.header("Location"), "/") << wanted;
  }
}

TEST_F(DevSignIn, BrowserSignInNeedsThePagesOwnButton) {
  // Sending a browser to the address signs nobody in: it shows a page with a button.
  for (std::string path : {"/auth/login?return=%2F", "/auth/signup"}) {
    auto page = service->get(path);
    EXPECT_EQ(page.status, 200) << path;
    EXPECT_EQ(set_cookie(page, "budget_session"), "") << path;
    EXPECT_NE(set_cookie(page, "budget_dev_login").find("SameSite=Strict"), std::string::npos);
    EXPECT_EQ(csrf_of(page).size(), 43u);
  }
  auto page = service->get("/auth/login");
  auto token = csrf_of(page);
  auto cookie = "budget_dev_login=" + cookie_from(page, "budget_dev_login");
  struct Case {
    std::string what, form;
    std::map<std::string, std::string> headers;
  } cases[] = {
      {"no token", "return=%2F", {{"Cookie", cookie}}},
      {"another token", "csrf=" + auth::random_token(32), {{"Cookie", cookie}}},
      {"no cookie (a post from another site)", "csrf=" + token, {}},
      {"another site's origin", "csrf=" + token, {{"Cookie", cookie}, {"Origin", "https://evil.example"}}},
  };
  for (const auto& c : cases) {
    auto a = service->call("POST", "/auth/login", Caller{"", "", c.headers}, c.form,
                           "application/x-www-form-urlencoded");
    EXPECT_EQ(a.status, 403) << c.what;
    EXPECT_EQ(set_cookie(a, "budget_session"), "") << c.what;
  }
}

TEST_F(DevSignIn, CookieSessionRefusesWritesFromAnotherSiteOrNoSite) {
  auto session = cookie_from(press_dev_sign_in(*service), "budget_session");
  for (std::string origin : {"https://evil.example", "", "null"}) {
    Caller elsewhere{"", session, {{"Origin", origin}}};
    auto a = service->post("/api/households", elsewhere, {{"name", "Trap"}});
    EXPECT_EQ(a.status, 403) << "Origin: " << origin;
    EXPECT_EQ(a.body["error"], "This request came from another site, so it was refused.");
  }
  Caller same_site{"", session, {{"Origin", service->origin()}}};
  EXPECT_EQ(service->post("/api/households", same_site, {{"name", "Ours"}}).status, 201);
  // Reads need no origin, and bearer tokens (the app) are not the browser's to send.
  EXPECT_EQ(service->get("/api/me", Caller{"", session, {}}).status, 200);
  auto app = service->sign_in("app");
  app.headers["Origin"] = "";
  EXPECT_EQ(service->post("/api/households", app, {{"name", "App"}}).status, 201);
}

// ---- the authorization code with PKCE at an OpenID Connect provider ----

class CodeExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    provider = std::make_unique<TestProvider>(Person{"user-42", "pat@example.com", "Pat Doe"});
    service = std::make_unique<Service>(std::vector<std::string>{
        "--issuer", provider->issuer() + "/", "--client-id", TestProvider::client_id});
  }
  std::unique_ptr<TestProvider> provider;
  std::unique_ptr<Service> service;
  const std::string redirect = "http://127.0.0.1:53684/callback";
};

TEST_F(CodeExchange, AppModeRedeemsTheCodeWithItsVerifier) {
  EXPECT_EQ(service->get("/api/auth/app-config").body,
            (json{{"devLogin", false}, {"issuer", provider->issuer()}, {"clientId", TestProvider::client_id}}));
  auto verifier = auth::random_token(32);
  auto code = provider->issue_code(auth::pkce_challenge(verifier), redirect);
  auto a = service->post("/api/auth/app", {},
                         {{"code", code}, {"verifier", verifier}, {"redirect_uri", redirect},
                          {"state", "s"}, {"device", "Ostrel Budget (desktop, Linux)"}});
  ASSERT_EQ(a.status, 200) << a.raw;
  Caller who{a.body["token"], {}, {}};
  auto me = service->get("/api/me", who);
  EXPECT_EQ(me.body["name"], "Pat Doe");
  EXPECT_EQ(me.body["email"], "pat@example.com");
  EXPECT_EQ(service->get("/api/sessions", who).body[0]["label"], "Ostrel Budget (desktop, Linux)");
}

TEST_F(CodeExchange, RefusedExchangesMakeNoSession) {
  auto verifier = auth::random_token(32);
  auto code = provider->issue_code(auth::pkce_challenge(verifier), redirect);
  json wrong_verifier = {{"code", code}, {"verifier", auth::random_token(32)},
                         {"redirect_uri", redirect}, {"device", "d"}};
  json unknown_code = {{"code", "made-up"}, {"verifier", verifier}, {"redirect_uri", redirect}};
  for (const auto& body : {wrong_verifier, unknown_code}) {
    auto a = service->post("/api/auth/app", {}, body);
    EXPECT_EQ(a.status, 401) << a.raw;
    EXPECT_EQ(a.body["error"], "Sign-in didn't work. Please try again.");
  }
  // Development sign-in is off on a service started without it.
  EXPECT_EQ(service->post("/api/auth/app", {}, {{"as", "dev"}}).status, 403);
  EXPECT_EQ(service->count_rows("sessions"), 0);
}

TEST_F(CodeExchange, BrowserModeRunsTheWholeFlowWithTheLoginCookie) {
  auto start = service->get("/auth/login?return=%2F%23%2Fplan");
  ASSERT_EQ(start.status, 302) << start.raw;
  auto to = start.header("Location");
  ASSERT_EQ(to.rfind(provider->issuer() + "/authorize?", 0), 0u) << to;
  auto login = cookie_from(start, "budget_login");
  EXPECT_NE(set_cookie(start, "budget_login").find("Max-Age=600"), std::string::npos);

  // The provider signs the person in and sends the browser back with code and state.
  httplib::Client idp("127.0.0.1", std::stoi(provider->issuer().substr(provider->issuer().rfind(':') + 1)));
  auto back = idp.Get(to.substr(provider->issuer().size()).c_str());
  ASSERT_TRUE(back);
  auto asked = provider->last_authorization();
  EXPECT_EQ(asked["code_challenge_method"], "S256");
  EXPECT_EQ(asked["client_id"], TestProvider::client_id);
  EXPECT_EQ(asked["redirect_uri"], service->origin() + "/auth/callback");
  auto callback = back->get_header_value("Location").substr(service->origin().size());

  // Without the login cookie, or with another state, the callback signs nobody in.
  EXPECT_EQ(service->get(callback).status, 400);
  Caller wrong_state{"", "", {{"Cookie", "budget_login=other." + login.substr(login.find('.') + 1)}}};
  EXPECT_EQ(service->get(callback, wrong_state).status, 400);

  Caller browser{"", "", {{"Cookie", "budget_login=" + login}}};
  auto done = service->get(callback, browser);
  ASSERT_EQ(done.status, 302) << done.raw;
  EXPECT_EQ(done.header("Location"), "/#/plan");
  Caller signed_in{"", cookie_from(done, "budget_session"), {}};
  EXPECT_EQ(service->get("/api/me", signed_in).body["name"], "Pat Doe");
}

// An ID token is believed only when the provider's own key signed it, as that provider, for
// this client, and it has not expired; and (in browser mode, where the service sends one) when
// it answers the service's nonce.
TEST_F(CodeExchange, IdTokensThatDoNotCheckOutAreRefused) {
  const std::pair<const char*, TestProvider::Tampering> cases[] = {
      // foreign key, audience, nonce, issuer, expired
      {"another key", {true, "", "", "", false}},
      {"another audience", {false, "someone-else", "", "", false}},
      {"another issuer", {false, "", "", "http://127.0.0.1:1", false}},
      {"expired", {false, "", "", "", true}},
  };
  for (const auto& [what, tampering] : cases) {
    auto verifier = auth::random_token(32);
    auto code = provider->issue_code(auth::pkce_challenge(verifier), redirect);
    provider->tamper(tampering);
    auto a = service->post("/api/auth/app", {},
                           {{"code", code}, {"verifier", verifier}, {"redirect_uri", redirect}});
    EXPECT_EQ(a.status, 401) << what;
    EXPECT_EQ(a.body["error"], "Sign-in didn't work. Please try again.") << what;
  }

  auto start = service->get("/auth/login");
  auto to = start.header("Location");
  EXPECT_NE(to.find("&nonce="), std::string::npos);
  httplib::Client idp("127.0.0.1", std::stoi(provider->issuer().substr(provider->issuer().rfind(':') + 1)));
  auto back = idp.Get(to.substr(provider->issuer().size()).c_str());
  provider->tamper({false, "", "not-the-one-sent", "", false});
  Caller browser{"", "", {{"Cookie", "budget_login=" + cookie_from(start, "budget_login")}}};
  auto done = service->get(back->get_header_value("Location").substr(service->origin().size()), browser);
  EXPECT_EQ(done.status, 401) << done.raw;
  EXPECT_EQ(service->count_rows("sessions"), 0);
}

// A provider that wants a client secret gets the one in the file the service was started with.
TEST(ClientSecret, TheSecretFromItsFileGoesToTheTokenEndpoint) {
  TestProvider provider(Person{"user-7", "sec@example.com", "Sec Ret"}, "kept-in-a-file");
  auto dir = temp_dir();
  const std::string redirect = "http://127.0.0.1:53684/callback";
  for (const auto& [written, status] : {std::pair{"kept-in-a-file\n", 200}, std::pair{"another-secret\n", 401}}) {
    auto file = dir / "secret";
    std::ofstream(file) << written;
    Service service({"--issuer", provider.issuer(), "--client-id", TestProvider::client_id,
                     "--client-secret-file", file.string()});
    auto verifier = auth::random_token(32);
    auto code = provider.issue_code(auth::pkce_challenge(verifier), redirect);
    auto a = service.post("/api/auth/app", {}, {{"code", code}, {"verifier", verifier}, {"redirect_uri", redirect}});
    EXPECT_EQ(a.status, status) << written << a.raw;
    EXPECT_EQ(service.count_rows("sessions"), status == 200 ? 1 : 0);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(CodeExchange, SignupAsksTheProviderForANewAccount) {
  auto start = service->get("/auth/signup");
  EXPECT_NE(start.header("Location").find("&prompt=create"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::test
