// Sign-in, sign-out and the user's sessions, in app mode (bearer tokens) and browser mode
// (the session cookie and the service's own sign-in pages).
#include <cstdio>

#include "auth/builtin.h"
#include "auth/oidc.h"
#include "auth/pages.h"
#include "auth/routes.h"
#include "auth/tokens.h"
#include "http/input.h"
#include "http/router.h"
#include "store/store.h"

namespace ostrel::auth {
namespace {

using namespace ostrel::http;

constexpr int session_days = 30;
constexpr int login_minutes = 10;

Provider& provider(const Config& config) {
  static Provider p(config.issuer, config.client_id, config.client_secret);
  return p;
}

// Makes the session and gives its token; the user's personal budget exists from here on.
// A session from the built-in provider remembers the provider sign-in it came from, so signing
// out ends both.
std::string start_session(store::Store& store, const Identity& who, const std::string& label,
                          const char* mode, std::optional<store::Id> id_session = std::nullopt) {
  std::string token = random_token(32);
  store.atomically([&] {
    auto user = store.upsert_user(who.subject, who.email, who.name);
    store.ensure_personal_budget(user);
    auto session = store.create_session(user.id, token_hash(token), label, mode,
                                        store::timestamp_from_now(std::chrono::days(session_days)));
    if (id_session) store.link_session(session, *id_session);
  });
  return token;
}

Identity identity_of(const store::User& user) { return Identity{user.subject, user.email, user.name}; }

std::string session_cookie_header(const Config& config, const std::string& token, int max_age) {
  std::string cookie = std::string(session_cookie) + "=" + token +
                       "; Path=/; Max-Age=" + std::to_string(max_age) + "; HttpOnly; SameSite=Lax";
  if (config.secure()) cookie += "; Secure";
  return cookie;
}

std::string login_cookie_header(const Config& config, const std::string& value, int max_age) {
  std::string cookie = std::string(login_cookie) + "=" + value + "; Path=/auth; Max-Age=" +
                       std::to_string(max_age) + "; HttpOnly; SameSite=Lax";
  if (config.secure()) cookie += "; Secure";
  return cookie;
}

// Development users are named by the caller; the name stays a plain short word.
bool good_dev_name(const std::string& name) {
  if (name.empty() || name.size() > 40) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

Identity dev_identity(const std::string& name) {
  std::string display = name;
  display[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(display[0])));
  return Identity{"dev|" + name, name + "@example.com", display};
}

// Only a path of this service: "/…", never "//host" or "/\host", no control characters.
std::string safe_return(const std::optional<std::string>& wanted) {
  if (!wanted || wanted->empty() || (*wanted)[0] != '/') return "/";
  if (wanted->size() > 1 && ((*wanted)[1] == '/' || (*wanted)[1] == '\\')) return "/";
  for (unsigned char c : *wanted)
    if (c < 0x20 || c == 0x7f || c == '\\') return "/";
  return *wanted;
}

std::string html_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A small page for what went wrong in browser-mode sign-in, with the way back.
Reply sign_in_problem(int status, const std::string& sentence) {
  Reply r = Reply::bytes(
      "<!doctype html><html lang=\"en-GB\"><meta charset=\"utf-8\"><title>Sign-in · Ostrel "
      "Budget</title><body style=\"font-family:sans-serif;max-width:32rem;margin:4rem auto\"><p>" +
          html_escape(sentence) + "</p><p><a href=\"/\">Back to Ostrel Budget</a></p></body></html>",
      "text/html; charset=utf-8");
  r.status = status;
  return r.header("Cache-Control", "no-store");
}

Reply app_config(Context& ctx) {
  const auto& c = ctx.config();
  return Reply::ok({{"devLogin", c.dev_login},
                    {"issuer", c.effective_issuer()},
                    {"clientId", c.builtin_provider() ? builtin_client_id : c.client_id}});
}

Reply app_sign_in(Context& ctx) {
  Input in(ctx.body());
  auto device = in.optional_text("device", "The device name", {.allow_empty = true, .max = 120})
                    .value_or("");
  if (device.empty()) device = "Ostrel Budget";
  if (in.has("as")) {
    auto as = in.text("as", "The development user", {.max = 40});
    if (!in.ok()) return in.refusal();
    if (!ctx.config().dev_login)
      return Reply::refuse(Fault::forbidden, "Development sign-in is off on this service.");
    if (!good_dev_name(as))
      return Reply::refuse(Fault::unprocessable,
                           "The development user must be a short name of letters and digits.");
    return Reply::ok({{"token", start_session(ctx.store(), dev_identity(as), device, "app")}});
  }
  auto code = in.text("code", "The sign-in code", {.max = 2048});
  auto verifier = in.text("verifier", "The code verifier", {.max = 256});
  auto redirect_uri = in.text("redirect_uri", "The redirect address", {.max = 512});
  if (!in.ok()) return in.refusal();
  if (ctx.config().builtin_provider()) {
    auto redeemed = redeem_code(ctx.store(), code, verifier, redirect_uri, builtin_client_id);
    if (!redeemed.ok) {
      std::fprintf(stderr, "ostrel-budget-service: sign-in refused: %s\n", redeemed.reason.c_str());
      return Reply::refuse(Fault::unauthorised, "Sign-in didn't work. Please try again.");
    }
    return Reply::ok({{"token", start_session(ctx.store(), identity_of(redeemed.user), device, "app",
                                              redeemed.id_session)}});
  }
  auto& p = provider(ctx.config());
  if (!p.configured())
    return Reply::refuse(Fault::unavailable, "Sign-in with Ostrel ID isn't set up on this service.");
  auto result = p.redeem(code, verifier, redirect_uri);
  using Outcome = Redemption::Outcome;
  if (result.outcome != Outcome::ok)
    std::fprintf(stderr, "ostrel-budget-service: sign-in refused: %s\n", result.reason.c_str());
  if (result.outcome == Outcome::unreachable)
    return Reply::refuse(Fault::unavailable, "Ostrel ID couldn't be reached. Please try again.");
  if (result.outcome == Outcome::refused)
    return Reply::refuse(Fault::unauthorised, "Sign-in didn't work. Please try again.");
  return Reply::ok({{"token", start_session(ctx.store(), result.identity, device, "app")}});
}

// Ends the session and, for one from the built-in provider, the provider sign-in it came from.
Reply logout(Context& ctx) {
  if (!ctx.signed_in()) return Reply::ok();
  auto& store = ctx.store();
  store.atomically([&] {
    store.end_origin_of(ctx.session().id);
    store.delete_session(ctx.user().id, ctx.session().id);
  });
  if (!ctx.via_cookie()) return Reply::ok();
  std::string id_cleared = std::string(id_cookie) + "=; Path=/id; Max-Age=0; HttpOnly; SameSite=Lax";
  if (ctx.config().secure()) id_cleared += "; Secure";
  return Reply::ok({{"redirect", "/"}})
      .header("Set-Cookie", session_cookie_header(ctx.config(), "", 0))
      .header("Set-Cookie", id_cleared);
}

std::string browser_label(const httplib::Request& request) {
  auto agent = request.get_header_value("User-Agent");
  std::string platform = agent.find("Windows") != std::string::npos     ? "Windows"
                         : agent.find("Android") != std::string::npos   ? "Android"
                         : agent.find("iPhone") != std::string::npos ||
                                 agent.find("iPad") != std::string::npos ? "iPhone"
                         : agent.find("Mac OS X") != std::string::npos  ? "Mac"
                                                                        : "Linux";
  return "Web browser (" + platform + ")";
}

std::string callback_address(const Config& config) { return config.own_origin() + "/auth/callback"; }

// Development sign-in in browser mode asks for a press of its page's own button: a link or a
// page of another site that sends the browser to /auth/login signs nobody in. The form carries a
// token that must match a cookie set with the page (SameSite=Strict, so no other site's post
// brings it along).
constexpr const char* dev_login_cookie = "budget_dev_login";

std::string dev_login_cookie_header(const Config& config, const std::string& value, int max_age) {
  std::string cookie = std::string(dev_login_cookie) + "=" + value + "; Path=/auth; Max-Age=" +
                       std::to_string(max_age) + "; HttpOnly; SameSite=Strict";
  if (config.secure()) cookie += "; Secure";
  return cookie;
}

Reply dev_login_page(Context& ctx, const std::string& back) {
  std::string token = random_token(32);
  auto body = "<p>This service hands out sessions for development without a password.</p>" +
              pages::form("/auth/login", token, {{"return", back}}, {}, "Sign in as the development user");
  return pages::page("Development sign-in", body)
      .header("Set-Cookie", dev_login_cookie_header(ctx.config(), token, login_minutes * 60));
}

Reply dev_login_post(Context& ctx) {
  const auto& config = ctx.config();
  if (!config.dev_login) return Reply::refuse(Fault::not_found, "There's nothing at this address.");
  auto cookie = cookie_value(ctx.request(), dev_login_cookie);
  auto sent = ctx.query("csrf").value_or("");
  auto origin = ctx.request().get_header_value("Origin");
  if (!cookie || cookie->size() != 43 || !same_secret(*cookie, sent) ||
      (!origin.empty() && origin != config.own_origin()))
    return pages::page("Please try again",
                       "<p>This sign-in page had been open too long or the request came from "
                       "another site, so nobody was signed in.</p><p><a href=\"/\">Start again</a></p>",
                       {}, 403);
  auto token = start_session(ctx.store(), dev_identity("dev"), browser_label(ctx.request()), "browser");
  Reply r = Reply::redirect(safe_return(ctx.query("return")));
  r.status = 303;
  return r.header("Set-Cookie", session_cookie_header(config, token, session_days * 24 * 3600))
      .header("Set-Cookie", dev_login_cookie_header(config, "", 0));
}

Reply browser_start(Context& ctx, bool signup) {
  std::string back = signup ? "/" : safe_return(ctx.query("return"));
  const auto& config = ctx.config();
  if (config.dev_login) return dev_login_page(ctx, back);
  std::string state = random_token(16);
  std::string verifier = random_token(32);
  std::string nonce = random_token(16);
  std::string reason;
  std::optional<std::string> url;
  if (config.builtin_provider()) {
    url = "/id/authorize?client_id=" + std::string(builtin_client_id) +
          "&redirect_uri=" + url_encode(callback_address(config)) +
          "&response_type=code&scope=openid%20profile%20email&code_challenge=" +
          pkce_challenge(verifier) + "&code_challenge_method=S256&state=" + state +
          "&nonce=" + nonce;
    if (signup) *url += "&prompt=create";
  } else {
    auto& p = provider(config);
    if (!p.configured())
      return sign_in_problem(503, "Sign-in with Ostrel ID isn't set up on this service.");
    url = p.authorization_url(callback_address(config), pkce_challenge(verifier), state, signup,
                              reason, nonce);
  }
  if (!url) {
    std::fprintf(stderr, "ostrel-budget-service: sign-in unavailable: %s\n", reason.c_str());
    return sign_in_problem(503, "Ostrel ID couldn't be reached. Please try again.");
  }
  // The state, the verifier, the nonce and where to go back to wait in a short-lived cookie of
  // our own.
  std::string value = state + "." + verifier + "." + nonce + "." + base64url(back);
  return Reply::redirect(*url).header("Set-Cookie",
                                      login_cookie_header(config, value, login_minutes * 60));
}

Reply browser_login(Context& ctx) { return browser_start(ctx, false); }
Reply browser_signup(Context& ctx) { return browser_start(ctx, true); }

Reply browser_callback(Context& ctx) {
  const auto& config = ctx.config();
  auto cookie = cookie_value(ctx.request(), login_cookie);
  auto state = ctx.query("state").value_or("");
  auto code = ctx.query("code").value_or("");
  std::string clear = login_cookie_header(config, "", 0);
  if (!cookie)
    return sign_in_problem(400, "The sign-in took too long or was started elsewhere. Please try again.")
        .header("Set-Cookie", clear);
  auto first = cookie->find('.');
  auto second = cookie->find('.', first == std::string::npos ? first : first + 1);
  auto third = cookie->find('.', second == std::string::npos ? second : second + 1);
  if (first == std::string::npos || second == std::string::npos || third == std::string::npos ||
      !same_secret(cookie->substr(0, first), state))
    return sign_in_problem(400, "The sign-in didn't match. Please try again.").header("Set-Cookie", clear);
  if (code.empty()) {
    auto why = ctx.query("error_description").value_or("Sign-in was cancelled.");
    return sign_in_problem(400, why).header("Set-Cookie", clear);
  }
  std::string verifier = cookie->substr(first + 1, second - first - 1);
  std::string nonce = cookie->substr(second + 1, third - second - 1);
  std::string back = safe_return(base64url_decode(cookie->substr(third + 1)));
  if (config.builtin_provider()) {
    auto redeemed = redeem_code(ctx.store(), code, verifier, callback_address(config), builtin_client_id);
    if (redeemed.ok && redeemed.nonce.value_or("") != nonce) {
      redeemed.ok = false;
      redeemed.reason = "the nonce does not match";
    }
    if (!redeemed.ok) {
      std::fprintf(stderr, "ostrel-budget-service: sign-in refused: %s\n", redeemed.reason.c_str());
      return sign_in_problem(401, "Sign-in didn't work. Please try again.").header("Set-Cookie", clear);
    }
    auto token = start_session(ctx.store(), identity_of(redeemed.user), browser_label(ctx.request()),
                               "browser", redeemed.id_session);
    return Reply::redirect(back)
        .header("Set-Cookie", session_cookie_header(config, token, session_days * 24 * 3600))
        .header("Set-Cookie", clear);
  }
  auto result = provider(config).redeem(code, verifier, callback_address(config), nonce);
  if (result.outcome != Redemption::Outcome::ok) {
    std::fprintf(stderr, "ostrel-budget-service: sign-in refused: %s\n", result.reason.c_str());
    return sign_in_problem(result.outcome == Redemption::Outcome::unreachable ? 503 : 401,
                           "Sign-in didn't work. Please try again.")
        .header("Set-Cookie", clear);
  }
  auto token = start_session(ctx.store(), result.identity, browser_label(ctx.request()), "browser");
  return Reply::redirect(back)
      .header("Set-Cookie", session_cookie_header(config, token, session_days * 24 * 3600))
      .header("Set-Cookie", clear);
}

Reply sessions(Context& ctx) {
  json out = json::array();
  for (const auto& s : ctx.budgets().sessions_of(ctx.user().id))
    out.push_back({{"id", id_text(s.id)},
                   {"label", s.label},
                   {"current", s.id == ctx.session().id},
                   {"last_used", s.last_used}});
  return Reply::ok(std::move(out));  // the list itself, as the settings page reads it
}

Reply end_session(Context& ctx) {
  auto id = ctx.id_param("session");
  if (!id || !ctx.budgets().delete_session(ctx.user().id, *id))
    return refusal(store::Failure::not_found, "session");
  return Reply::ok();
}

}  // namespace

void register_sign_in_routes(Router& r) {
  r.add("GET", "/api/auth/app-config", Access::anyone, app_config);
  r.add("POST", "/api/auth/app", Access::anyone, app_sign_in, {.max_body = 16 * 1024});
  r.add("POST", "/auth/logout", Access::anyone, logout);
  r.add("GET", "/auth/login", Access::anyone, browser_login);
  r.add("POST", "/auth/login", Access::anyone, dev_login_post, {.max_body = 4 * 1024, .json = false});
  r.add("GET", "/auth/signup", Access::anyone, browser_signup);
  r.add("GET", "/auth/callback", Access::anyone, browser_callback);
  r.add("GET", "/api/sessions", Access::signed_in, sessions);
  r.add("DELETE", "/api/sessions/{session}", Access::signed_in, end_session);
}
}  // namespace ostrel::auth
