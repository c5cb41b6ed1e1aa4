// The built-in provider, end to end against the real program: a person creates an account and
// signs in through its pages exactly as the desktop's sign-in window or a browser would, the
// client redeems the code, and every refusal leaves nothing behind.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "auth/jwt.h"
#include "auth/oidc.h"
#include "auth/tokens.h"
#include "harness.h"

namespace ostrel::test {
namespace {

constexpr const char* desktop_callback = "http://127.0.0.1:53684/callback";

// A browser of one: keeps cookies, never follows redirects, posts forms.
class Browser {
 public:
  explicit Browser(const Service& s) : s_(s) {}

  struct Page {
    int status = 0;
    std::string location;
    std::string body;
    std::string csrf() const {
      std::smatch m;
      std::regex re("name=\"csrf\" value=\"([^\"]+)\"");
      return std::regex_search(body, m, re) ? m[1].str() : "";
    }
  };

  Page get(const std::string& path) { return send("GET", path, ""); }
  Page post(const std::string& path, httplib::Params form, bool with_csrf = true) {
    if (with_csrf) form.emplace("csrf", csrf_);
    return send("POST", path, httplib::detail::params_to_query_str(form));
  }
  // Opens a page to pick up its CSRF token, as a person would before filling it in.
  Page open(const std::string& path) {
    auto p = get(path);
    if (auto token = p.csrf(); !token.empty()) csrf_ = token;
    return p;
  }
  void forget(const std::string& name) { cookies_.erase(name); }
  bool has(const std::string& name) const { return cookies_.count(name) > 0; }

 private:
  Page send(const std::string& method, const std::string& path, const std::string& body) {
    httplib::Client client("127.0.0.1", s_.port());
    client.set_read_timeout(20, 0);
    httplib::Request req;
    req.method = method;
    req.path = path;
    std::string jar;
    for (const auto& [k, v] : cookies_) jar += (jar.empty() ? "" : "; ") + k + "=" + v;
    if (!jar.empty()) req.set_header("Cookie", jar);
    if (method == "POST") {
      req.body = body;
      req.set_header("Content-Type", "application/x-www-form-urlencoded");
      req.set_header("Origin", s_.origin());
    }
    auto res = client.send(req);
    Page out;
    if (!res) return out;
    out.status = res->status;
    out.location = res->get_header_value("Location");
    out.body = res->body;
    for (std::size_t i = 0, n = res->get_header_value_count("Set-Cookie"); i < n; ++i) {
      auto c = res->get_header_value("Set-Cookie", i);
      auto eq = c.find('=');
      auto semi = c.find(';');
      auto name = c.substr(0, eq);
      auto value = c.substr(eq + 1, semi - eq - 1);
      if (c.find("Max-Age=0") != std::string::npos) cookies_.erase(name);
      else cookies_[name] = value;
    }
    return out;
  }
  const Service& s_;
  std::map<std::string, std::string> cookies_;
  std::string csrf_;
};

struct Pkce {
  std::string verifier = auth::random_token(32);
  std::string state = auth::random_token(16);
  std::string challenge() const { return auth::pkce_challenge(verifier); }
  std::string authorize(const std::string& redirect = desktop_callback,
                        const std::string& extra = "") const {
    return "/id/authorize?client_id=ostrel-budget&redirect_uri=" + auth::url_encode(redirect) +
           "&response_type=code&scope=openid%20profile%20email%20offline_access&code_challenge=" +
           challenge() + "&code_challenge_method=S256&state=" + state + extra;
  }
};

std::string query_value(const std::string& url, const std::string& key) {
  std::smatch m;
  std::regex re("[?&]" + key + "=([^&]*)");
  return std::regex_search(url, m, re) ? httplib::detail::decode_url(m[1].str(), true) : "";
}

// Creates an account through the pages (when `create`) or signs in, and follows the flow to the
// callback; the callback address, or what stopped it.
std::string through_pages(Browser& b, const Pkce& p, const std::string& email, bool create,
                          const std::string& password = "correct horse battery") {
  auto page = b.open(p.authorize(desktop_callback, create ? "&prompt=create" : ""));
  if (page.status == 302) return page.location;  // still signed in at the provider
  if (page.status != 200) return "page " + std::to_string(page.status);
  auto form = create ? b.post("/id/create-account", {{"name", "Sam Taylor"}, {"email", email},
                                                     {"password", password},
                                                     {"continue", p.authorize()}})
                     : b.post("/id/sign-in", {{"email", email}, {"password", password},
                                              {"continue", p.authorize()}});
  if (form.status != 303) return "form " + std::to_string(form.status) + ": " + form.body;
  auto back = b.get(form.location);
  return back.status == 302 ? back.location : "authorize " + std::to_string(back.status);
}

bool signs_in(const Service& s, const std::string& email, const std::string& password) {
  Browser b(s);
  return through_pages(b, Pkce{}, email, false, password).rfind(std::string(desktop_callback) + "?code=", 0) == 0;
}

Answer redeem(const Service& s, const std::string& code, const Pkce& p,
              const std::string& redirect = desktop_callback) {
  return s.post("/api/auth/app", {}, {{"code", code}, {"verifier", p.verifier},
                                      {"redirect_uri", redirect}, {"state", p.state},
                                      {"device", "Ostrel Budget (desktop, Linux)"}});
}

// A new account's app session, as the desktop program holds one.
Caller app_session(const Service& s, Browser& b, const std::string& email, bool create = true) {
  Pkce p;
  auto code = query_value(through_pages(b, p, email, create), "code");
  return Caller{redeem(s, code, p).body.value("token", ""), {}, {}};
}

class BuiltIn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new Service(std::vector<std::string>{}); }
  static void TearDownTestSuite() { delete service; }
  static Service* service;

  static Answer exchange(const std::string& code, const Pkce& p,
                         const std::string& redirect = desktop_callback) {
    return redeem(*service, code, p, redirect);
  }
};
Service* BuiltIn::service = nullptr;

TEST_F(BuiltIn, NamesItselfTheIssuerAndPublishesItsKeys) {
  auto config = service->get("/api/auth/app-config");
  EXPECT_EQ(config.body["issuer"], service->origin());
  EXPECT_EQ(config.body["clientId"], "ostrel-budget");
  EXPECT_EQ(config.body["devLogin"], false);
  auto doc = service->get("/.well-known/openid-configuration");
  EXPECT_EQ(doc.body["issuer"], service->origin());
  EXPECT_EQ(doc.body["authorization_endpoint"], service->origin() + "/id/authorize");
  EXPECT_EQ(doc.body["code_challenge_methods_supported"], json::array({"S256"}));
  auto keys = service->get("/id/jwks");
  ASSERT_EQ(keys.body["keys"].size(), 1u);
  EXPECT_EQ(keys.body["keys"][0]["kty"], "RSA");
  EXPECT_FALSE(keys.body["keys"][0].contains("d"));  // never the private part
}

TEST_F(BuiltIn, ItsPagesRunNoScriptUnderAStrictPolicyOfTheirOwn) {
  for (const char* path : {"/id/sign-in", "/id/create-account", "/id/forgot", "/id/reset"}) {
    auto page = service->get(path);
    EXPECT_EQ(page.status, 200) << path;
    auto policy = page.header("Content-Security-Policy");
    for (const char* rule : {"default-src 'none'", "style-src 'self'", "frame-ancestors 'none'", "base-uri 'none'"})
      EXPECT_NE(policy.find(rule), std::string::npos) << path << ": " << policy;
    EXPECT_EQ(policy.find("script-src"), std::string::npos) << path;
    EXPECT_EQ(page.raw.find("<script"), std::string::npos) << path;
    EXPECT_NE(page.raw.find("name=\"csrf\""), std::string::npos) << path;
  }
}

TEST_F(BuiltIn, CreateAccountThenSignInFromTheDesktopWindowAndOutAgain) {
  Browser window(*service);
  Pkce p;
  auto callback = through_pages(window, p, "sam@example.com", true);
  ASSERT_EQ(callback.rfind(std::string(desktop_callback) + "?code=", 0), 0u) << callback;
  EXPECT_EQ(query_value(callback, "state"), p.state);
  auto code = query_value(callback, "code");

  auto token = exchange(code, p);
  ASSERT_EQ(token.status, 200) << token.raw;
  Caller sam{token.body["token"].get<std::string>(), {}, {}};
  auto me = service->get("/api/me", sam);
  EXPECT_EQ(me.body["name"], "Sam Taylor");
  EXPECT_EQ(me.body["email"], "sam@example.com");
  auto sessions = service->get("/api/sessions", sam);
  ASSERT_EQ(sessions.body.size(), 1u);
  EXPECT_EQ(sessions.body[0]["label"], "Ostrel Budget (desktop, Linux)");

  // The code is good once.
  EXPECT_EQ(exchange(code, p).status, 401);

  // Still signed in at the provider: the next authorization needs no password.
  Pkce again;
  auto quick = window.get(again.authorize());
  EXPECT_EQ(quick.status, 302);
  EXPECT_NE(quick.location.find("code="), std::string::npos);

  // Signing out ends the session here and the provider sign-in it came from.
  service->post("/auth/logout", sam);
  EXPECT_EQ(service->get("/api/me", sam).status, 401);
  auto after = window.get(Pkce{}.authorize());
  EXPECT_EQ(after.status, 200) << after.location;  // the sign-in page, not a code
  EXPECT_NE(after.body.find("Sign in"), std::string::npos);

  // And signing in with the password works.
  Pkce third;
  auto back = through_pages(window, third, "SAM@example.com", false);
  ASSERT_EQ(back.rfind(std::string(desktop_callback) + "?code=", 0), 0u) << back;
  EXPECT_EQ(exchange(query_value(back, "code"), third).status, 200);
}

TEST_F(BuiltIn, RefusesBadInputWithASentenceAndChangesNothing) {
  Browser b(*service);
  auto users = service->count_rows("users");
  auto logins = service->count_rows("logins");
  Pkce p;
  b.open(p.authorize(desktop_callback, "&prompt=create"));
  struct Case {
    const char* what;
    httplib::Params form;
    int status;
    const char* sentence;
  };
  const Case cases[] = {
      {"short password", {{"name", "A"}, {"email", "a@example.com"}, {"password", "short"}}, 422,
       "at least 10 characters"},
      {"common password", {{"name", "A"}, {"email", "a@example.com"}, {"password", "Password123"}}, 422,
       "commonest"},
      {"no e-mail", {{"name", "A"}, {"email", "nobody"}, {"password", "a fine long password"}}, 422,
       "e-mail address"},
      {"taken e-mail", {{"name", "A"}, {"email", "taken@example.com"}, {"password", "a fine long password"}},
       409, "already an account"},
  };
  // One account to collide with.
  Browser other(*service);
  ASSERT_EQ(through_pages(other, Pkce{}, "taken@example.com", true).find("?code="),
            std::string(desktop_callback).size());
  users = service->count_rows("users");
  logins = service->count_rows("logins");
  for (const auto& c : cases) {
    auto form = c.form;
    form.emplace("continue", p.authorize());
    auto page = b.post("/id/create-account", form);
    EXPECT_EQ(page.status, c.status) << c.what;
    EXPECT_NE(page.body.find(c.sentence), std::string::npos) << c.what << ": " << page.body;
  }
  // A form without its CSRF token does nothing.
  auto forged = b.post("/id/create-account", {{"name", "F"}, {"email", "f@example.com"},
                                             {"password", "a fine long password"}}, false);
  EXPECT_EQ(forged.status, 403);
  EXPECT_EQ(service->count_rows("users"), users);
  EXPECT_EQ(service->count_rows("logins"), logins);

  // Authorization requests: an unknown redirect address stops on a page, never a redirect.
  auto unknown = b.get(p.authorize("https://evil.example/callback"));
  EXPECT_EQ(unknown.status, 400);
  EXPECT_TRUE(unknown.location.empty());
  // PKCE must be S256.
  auto plain = b.get("/id/authorize?client_id=ostrel-budget&redirect_uri=" +
                     auth::url_encode(desktop_callback) +
                     "&response_type=code&scope=openid&code_challenge=abc&code_challenge_method=plain&state=s");
  EXPECT_EQ(plain.status, 302);
  EXPECT_EQ(query_value(plain.location, "error"), "invalid_request");

  // A code with the wrong verifier or redirect address makes no session, and is spent.
  Pkce q;
  auto callback = through_pages(other, q, "taken@example.com", false);
  auto code = query_value(callback, "code");
  auto sessions = service->count_rows("sessions");
  Pkce wrong;
  wrong.state = q.state;
  EXPECT_EQ(exchange(code, wrong).status, 401);
  EXPECT_EQ(exchange(code, q).status, 401);
  Pkce r;
  auto code2 = query_value(through_pages(other, r, "taken@example.com", false), "code");
  EXPECT_EQ(exchange(code2, r, service->origin() + "/auth/callback").status, 401);
  EXPECT_EQ(service->count_rows("sessions"), sessions);
}

TEST_F(BuiltIn, WrongPasswordsAreSlowedPerAccount) {
  Browser owner(*service);
  ASSERT_NE(through_pages(owner, Pkce{}, "slow@example.com", true).find("?code="), std::string::npos);
  Browser b(*service);
  Pkce p;
  b.open(p.authorize());
  int last = 0;
  std::string body;
  for (int i = 0; i < 7; ++i) {
    auto page = b.post("/id/sign-in", {{"email", "slow@example.com"}, {"password", "not the password"},
                                      {"continue", p.authorize()}});
    last = page.status;
    body = page.body;
    if (i == 0) {
      EXPECT_EQ(page.status, 401);
      EXPECT_NE(page.body.find("That e-mail address and password don"), std::string::npos) << page.body;
      EXPECT_NE(page.body.find("value=\"slow@example.com\""), std::string::npos);  // kept, to try again
    }
  }
  EXPECT_FALSE(b.has("ostrel_id"));  // never signed in at the provider
  EXPECT_EQ(last, 429);
  EXPECT_NE(body.find("Too many tries"), std::string::npos);
  // Even the right password waits now.
  auto right = b.post("/id/sign-in", {{"email", "slow@example.com"}, {"password", "correct horse battery"},
                                     {"continue", p.authorize()}});
  EXPECT_EQ(right.status, 429);
}

TEST_F(BuiltIn, TokenEndpointGivesASignedIdTokenAndUserinfo) {
  Browser b(*service);
  Pkce p;
  auto callback = through_pages(b, p, "tok@example.com", true);
  httplib::Client client("127.0.0.1", service->port());
  auto res = client.Post("/id/token", httplib::Params{{"grant_type", "authorization_code"},
                                                      {"code", query_value(callback, "code")},
                                                      {"redirect_uri", desktop_callback},
                                                      {"client_id", "ostrel-budget"},
                                                      {"code_verifier", p.verifier}});
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  auto answer = json::parse(res->body);
  std::string reason;
  auto claims = auth::verify_jwt(answer["id_token"], service->get("/id/jwks").body, reason);
  ASSERT_TRUE(claims) << reason;
  EXPECT_EQ((*claims)["iss"], service->origin());
  EXPECT_EQ((*claims)["aud"], "ostrel-budget");
  EXPECT_EQ((*claims)["email"], "tok@example.com");
  // A token whose payload was changed no longer verifies.
  std::string id_token = answer["id_token"];
  auto dot = id_token.find('.');
  auto forged = id_token.substr(0, dot + 1) +
                auth::base64url(R"({"sub":"someone-else","iss":"x"})") +
                id_token.substr(id_token.find('.', dot + 1));
  EXPECT_FALSE(auth::verify_jwt(forged, service->get("/id/jwks").body, reason));

  httplib::Headers bearer{{"Authorization", "Bearer " + answer["access_token"].get<std::string>()}};
  auto info = client.Get("/id/userinfo", bearer);
  ASSERT_TRUE(info);
  EXPECT_EQ(json::parse(info->body)["email"], "tok@example.com");
  httplib::Headers forged_bearer{{"Authorization", "Bearer " + forged}};
  EXPECT_EQ(client.Get("/id/userinfo", forged_bearer)->status, 401);
}

TEST_F(BuiltIn, ChangingThePasswordEndsEveryOtherSession) {
  Browser laptop(*service);
  Pkce p;
  auto code = query_value(through_pages(laptop, p, "pw@example.com", true), "code");
  Caller desktop{exchange(code, p).body["token"].get<std::string>(), {}, {}};
  Browser phone(*service);
  Pkce q;
  auto code2 = query_value(through_pages(phone, q, "pw@example.com", false), "code");
  Caller other{exchange(code2, q).body["token"].get<std::string>(), {}, {}};

  phone.open("/id/account");
  auto weak = phone.post("/id/account/password", {{"current", "correct horse battery"}, {"password", "short"}});
  EXPECT_EQ(weak.status, 422);
  EXPECT_EQ(service->get("/api/me", desktop).status, 200);
  auto changed = phone.post("/id/account/password",
                            {{"current", "correct horse battery"}, {"password", "a new long passphrase"}});
  EXPECT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(service->get("/api/me", desktop).status, 401);
  EXPECT_EQ(service->get("/api/me", other).status, 200);  // the sign-in that changed it stays
  EXPECT_EQ(laptop.get("/id/account").status, 302);       // the laptop's provider sign-in ended
}

TEST_F(BuiltIn, HouseholdsPeopleJoinByInvitationOnce) {
  Browser owner_pages(*service);
  Pkce p;
  auto code = query_value(through_pages(owner_pages, p, "owner@example.com", true), "code");
  Caller owner{exchange(code, p).body["token"].get<std::string>(), {}, {}};
  std::string budget = service->post("/api/households", owner, {{"name", "The Taylors"}}).body["id"];
  EXPECT_EQ(service->get("/api/b/" + budget, owner).body["manage_url"],
            service->origin() + "/id/people/" + budget);

  auto people = "/id/people/" + budget;
  owner_pages.open(people);
  auto made = owner_pages.post(people + "/invite", {{"role", "member"}});
  ASSERT_EQ(made.status, 200);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(made.body, m, std::regex("/id/join/([A-Za-z0-9_-]+)")));
  auto join = "/id/join/" + m[1].str();

  Browser guest(*service);
  ASSERT_NE(through_pages(guest, Pkce{}, "guest@example.com", true).find("?code="), std::string::npos);
  guest.open(join);
  EXPECT_EQ(guest.post(join, {}).status, 200);
  EXPECT_EQ(service->get("/api/b/" + budget + "/members", owner).body["members"].size(), 2u);

  // Used once: a second person, or the same again, is refused and nothing changes.
  Browser late(*service);
  ASSERT_NE(through_pages(late, Pkce{}, "late@example.com", true).find("?code="), std::string::npos);
  EXPECT_EQ(late.open(join).status, 410);
  EXPECT_EQ(late.post(join, {}).status, 410);
  // An invitation past its seven days is refused as well.
  auto second = owner_pages.post(people + "/invite", {{"role", "admin"}});
  ASSERT_TRUE(std::regex_search(second.body, m, std::regex("/id/join/([A-Za-z0-9_-]+)")));
  service->exec_sql("UPDATE invitations SET expires_at = '2000-01-01T00:00:00Z' WHERE used_at IS NULL");
  late.open("/id/join/" + m[1].str());
  EXPECT_EQ(late.post("/id/join/" + m[1].str(), {}).status, 410);
  EXPECT_EQ(service->get("/api/b/" + budget + "/members", owner).body["members"].size(), 2u);

  // The last owner cannot leave.
  auto page = owner_pages.get(people);
  ASSERT_TRUE(std::regex_search(page.body, m, std::regex(
      "name=\"user\" value=\"([0-9]+)\"><button type=\"submit\" class=\"danger\">Leave")));
  auto leave = owner_pages.post(people + "/remove", {{"user", m[1].str()}});
  EXPECT_EQ(leave.status, 409);
  EXPECT_NE(leave.body.find("at least one owner"), std::string::npos);
  EXPECT_EQ(service->get("/api/b/" + budget + "/members", owner).body["members"].size(), 2u);
}

// The people pages weigh access themselves, by the provider's own sign-in: each of their routes,
// from the route table, called by nobody, a stranger, and a member, an admin and an owner of the
// household. The people and invitations named do not exist and an invitation for an owner is
// never made, so nothing may change whoever calls.
TEST_F(BuiltIn, PeoplePagesAnswerEachKindOfCallerAsTheirRulesSay) {
  Browser owner_b(*service), admin_b(*service), member_b(*service), stranger_b(*service), nobody_b(*service);
  Caller owner = app_session(*service, owner_b, "matrix-owner@example.com");
  app_session(*service, admin_b, "matrix-admin@example.com");
  app_session(*service, member_b, "matrix-member@example.com");
  app_session(*service, stranger_b, "matrix-stranger@example.com");
  std::string budget = service->post("/api/households", owner, {{"name", "The Matrix"}}).body["id"];
  for (const char* role : {"admin", "member"})
    service->exec_sql("INSERT INTO members (budget_id, user_id, role, joined_at) SELECT " + budget + ", id, '" +
                      role + "', '2025-01-01T00:00:00Z' FROM users WHERE email = 'matrix-" + role + "@example.com'");
  const auto people = "/id/people/" + budget;
  for (auto* b : {&owner_b, &admin_b, &member_b}) b->open(people);
  stranger_b.open("/id/account");
  nobody_b.open("/id/sign-in");
  auto members = service->get("/api/b/" + budget + "/members", owner).body;
  auto invitations = service->count_rows("invitations");

  const std::set<std::string> owner_only = {"/id/people/{budget}/reset-code"};
  int covered = 0;
  for (const auto& r : route_table()) {
    if (r.pattern.rfind("/id/people/{budget}", 0) != 0) continue;
    ++covered;
    auto path = std::regex_replace(r.pattern, std::regex("\\{budget\\}"), budget);
    auto call = [&](Browser& b) {
      return r.method == "GET" ? b.get(path)
                               : b.post(path, {{"user", "999999"}, {"invitation", "999999"}, {"role", "owner"}});
    };
    auto what = r.method + " " + r.pattern;
    bool post = r.method == "POST";

    auto nobody = call(nobody_b);
    EXPECT_EQ(nobody.status, 302) << what;
    EXPECT_EQ(nobody.location.rfind("/id/sign-in?continue=", 0), 0u) << what << ": " << nobody.location;
    auto stranger = call(stranger_b);
    EXPECT_EQ(stranger.status, 404) << what;
    EXPECT_NE(stranger.body.find("no such budget"), std::string::npos) << what;
    auto member = call(member_b);
    EXPECT_TRUE(post ? member.status == 403 || member.status == 404 : member.status == 200)
        << what << ": " << member.status;
    auto admin = call(admin_b);
    EXPECT_EQ(admin.status == 403, owner_only.count(r.pattern) > 0) << what << ": " << admin.status;
    auto own = call(owner_b);
    EXPECT_NE(own.status, 403) << what;
    EXPECT_TRUE(post ? own.status < 500 : own.status == 200) << what << ": " << own.status;
    EXPECT_LT(member.status, 500) << what;
    EXPECT_LT(admin.status, 500) << what;
  }
  EXPECT_GE(covered, 6);
  EXPECT_EQ(service->get("/api/b/" + budget + "/members", owner).body, members);
  EXPECT_EQ(service->count_rows("invitations"), invitations);
}

// Every form of the provider refuses a post without its CSRF token, whoever sends it; the
// token endpoint and userinfo are called by programs, not forms.
TEST_F(BuiltIn, EveryFormRefusesAPostWithoutItsCsrfToken) {
  Browser b(*service);
  app_session(*service, b, "csrf@example.com");
  const std::set<std::string> not_forms = {"/id/token", "/id/userinfo"};
  int forms = 0;
  for (const auto& r : route_table()) {
    if (r.method != "POST" || r.pattern.rfind("/id/", 0) != 0 || not_forms.count(r.pattern)) continue;
    ++forms;
    auto path = std::regex_replace(r.pattern, std::regex("\\{[a-z]+\\}"), "1");
    auto page = b.post(path, {{"email", "csrf@example.com"}, {"password", "correct horse battery"}}, false);
    EXPECT_EQ(page.status, 403) << r.pattern;
    EXPECT_NE(page.body.find("nothing was changed"), std::string::npos) << r.pattern;
  }
  EXPECT_GE(forms, 12);
}

// Forgotten passwords, on a service of their own: failed tries are slowed per address, and every
// test comes from 127.0.0.1.
class ResetCodes : public ::testing::Test {
 protected:
  Service service{std::vector<std::string>{}};

  // The last reset code the service wrote to its log for `email`.
  std::string code_in_log(const std::string& email) const {
    std::string log = service.log(), last;
    std::regex re("password reset code for " + email + ": ([A-Za-z0-9_-]+)");
    for (std::sregex_iterator it(log.begin(), log.end(), re), end; it != end; ++it) last = (*it)[1];
    return last;
  }
};

TEST_F(ResetCodes, TheCodeInTheLogSetsANewPasswordOnceAndEndsEverySession) {
  Browser laptop(service);
  Caller desktop = app_session(service, laptop, "kim@example.com");
  const std::string old_password = "correct horse battery", new_password = "a brand new passphrase";

  Browser b(service);
  b.open("/id/forgot");
  // The same answer whether there is an account or not; only a real one gets a code.
  for (const char* email : {"nobody@example.com", "kim@example.com"}) {
    auto sent = b.post("/id/forgot", {{"email", email}});
    EXPECT_EQ(sent.status, 303) << email;
    EXPECT_EQ(sent.location, "/id/reset?sent=1") << email;
  }
  EXPECT_EQ(service.log().find("nobody@example.com"), std::string::npos);
  auto code = code_in_log("kim@example.com");
  ASSERT_FALSE(code.empty()) << service.log();

  // Refusals say why and leave the password, the sessions and the code as they were.
  b.open("/id/reset");
  struct Case {
    const char* what;
    httplib::Params form;
    int status;
    const char* sentence;
  };
  const Case refused[] = {
      {"a wrong code", {{"code", "not-the-code"}, {"password", new_password}}, 400, "has been used or has ended"},
      {"a weak password", {{"code", code}, {"password", "short"}}, 422, "at least 10 characters"},
  };
  for (const auto& c : refused) {
    auto page = b.post("/id/reset", c.form);
    EXPECT_EQ(page.status, c.status) << c.what;
    EXPECT_NE(page.body.find(c.sentence), std::string::npos) << c.what << ": " << page.body;
  }
  EXPECT_EQ(b.post("/id/reset", {{"code", code}, {"password", new_password}}, false).status, 403);
  EXPECT_EQ(service.get("/api/me", desktop).status, 200);
  EXPECT_EQ(service.count_rows("reset_codes"), 1);
  EXPECT_TRUE(signs_in(service, "kim@example.com", old_password));

  auto reset = b.post("/id/reset", {{"code", "  " + code + " "}, {"password", new_password}});
  ASSERT_EQ(reset.status, 303) << reset.body;
  EXPECT_EQ(reset.location, "/id/account?changed=1");
  auto account = b.get(reset.location);
  EXPECT_EQ(account.status, 200);  // signed in at the provider with the new password
  EXPECT_NE(account.body.find("Everywhere else you were signed in has been signed out."), std::string::npos);
  EXPECT_EQ(service.get("/api/me", desktop).status, 401);
  EXPECT_EQ(laptop.get("/id/account").status, 302);
  EXPECT_FALSE(signs_in(service, "kim@example.com", old_password));
  EXPECT_TRUE(signs_in(service, "kim@example.com", new_password));

  // Used once; a code past its hour is refused too. Neither changes the password.
  b.post("/id/forgot", {{"email", "kim@example.com"}});
  auto late = code_in_log("kim@example.com");
  ASSERT_NE(late, code);
  service.exec_sql("UPDATE reset_codes SET expires_at = '2000-01-01T00:00:00Z'");
  for (const auto& spent : {code, late}) {
    auto page = b.post("/id/reset", {{"code", spent}, {"password", "a third long passphrase"}});
    EXPECT_EQ(page.status, 400);
    EXPECT_NE(page.body.find("has been used or has ended"), std::string::npos) << page.body;
  }
  EXPECT_FALSE(signs_in(service, "kim@example.com", "a third long passphrase"));
  EXPECT_TRUE(signs_in(service, "kim@example.com", new_password));
}

TEST_F(ResetCodes, OnlyAnOwnerMakesOneForSomeoneInTheHousehold) {
  Browser owner_pages(service), admin_pages(service);
  Caller owner = app_session(service, owner_pages, "ola@example.com");
  app_session(service, admin_pages, "ade@example.com");
  std::string budget = service.post("/api/households", owner, {{"name", "The Okafors"}}).body["id"];
  service.exec_sql("INSERT INTO members (budget_id, user_id, role, joined_at) SELECT " + budget +
                   ", id, 'admin', '2025-01-01T00:00:00Z' FROM users WHERE email = 'ade@example.com'");
  auto people = "/id/people/" + budget;
  std::smatch m;
  auto user_of = [&](const std::string& email) {
    auto page = owner_pages.open(people);
    std::regex row(email + "</span></td><td>.*?name=\"user\" value=\"([0-9]+)\"");
    return std::regex_search(page.body, m, row) ? m[1].str() : "";
  };
  auto ola = user_of("ola@example.com"), ade = user_of("ade@example.com");
  ASSERT_FALSE(ola.empty());
  ASSERT_FALSE(ade.empty());

  admin_pages.open(people);
  auto refused = admin_pages.post(people + "/reset-code", {{"user", ola}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_NE(refused.body.find("Only an owner can make a reset code"), std::string::npos);

  owner_pages.open(people);
  auto made = owner_pages.post(people + "/reset-code", {{"user", ade}});
  ASSERT_EQ(made.status, 200);
  ASSERT_TRUE(std::regex_search(made.body, m, std::regex("Reset code for [^:]+: ([A-Za-z0-9_-]+)\\.")))
      << made.body;
  auto code = m[1].str();
  EXPECT_EQ(service.log().find(code), std::string::npos);  // shown to the owner, never logged
  EXPECT_EQ(service.count_rows("reset_codes"), 1);

  Browser b(service);
  b.open("/id/reset");
  EXPECT_EQ(b.post("/id/reset", {{"code", code}, {"password", "ade's own new words"}}).status, 303);
  EXPECT_TRUE(signs_in(service, "ade@example.com", "ade's own new words"));
}

}  // namespace
}  // namespace ostrel::test
