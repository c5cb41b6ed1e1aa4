// The built-in OpenID provider: discovery, authorization (code flow, PKCE S256 only), token,
// key set, userinfo and end session, and its pages: sign in, create an account, forgotten
// password, your account, and the people of a household budget with their invitations.
// Every page works without script; every form carries a CSRF token.
#include <cstdio>

#include "auth/builtin.h"
#include "auth/oidc.h"
#include "auth/pages.h"
#include "auth/routes.h"
#include "auth/tokens.h"
#include "common/text.h"
#include "http/router.h"
#include "store/store.h"

namespace ostrel::auth {
namespace {

using namespace ostrel::http;
using pages::Field;
using pages::Hidden;

constexpr const char* csrf_cookie = "ostrel_id_csrf";
constexpr int invitation_days = 7;
constexpr int reset_minutes = 60;

// ---- small helpers ----

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trim(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string field(Context& ctx, const char* name) { return ctx.query(name).value_or(""); }

std::string cookie_header(const Config& config, const char* name, const std::string& value,
                          int max_age, const char* same_site) {
  std::string cookie = std::string(name) + "=" + value + "; Path=/id; Max-Age=" +
                       std::to_string(max_age) + "; HttpOnly; SameSite=" + same_site;
  if (config.secure()) cookie += "; Secure";
  return cookie;
}

// The page's CSRF token: the browser's own cookie, or a fresh one set with the page.
struct Csrf {
  std::string token;
  bool fresh = false;
};

Csrf csrf_of(Context& ctx) {
  auto cookie = cookie_value(ctx.request(), csrf_cookie);
  if (cookie && cookie->size() == 43) return {*cookie, false};
  return {random_token(32), true};
}

Reply with_csrf(Context& ctx, Reply reply, const Csrf& csrf) {
  if (csrf.fresh)
    reply.header("Set-Cookie", cookie_header(ctx.config(), csrf_cookie, csrf.token, 86400, "Strict"));
  return reply;
}

// A form post is ours when its token matches the cookie and it did not come from another site.
bool csrf_ok(Context& ctx) {
  auto cookie = cookie_value(ctx.request(), csrf_cookie);
  auto sent = field(ctx, "csrf");
  if (!cookie || cookie->size() != 43 || !same_secret(*cookie, sent)) return false;
  auto origin = ctx.request().get_header_value("Origin");
  return origin.empty() || origin == ctx.config().own_origin();
}

Reply csrf_refused() {
  return pages::page("Please try again",
                     "<p>This form had been open too long or came from another site, so nothing "
                     "was changed.</p><p><a href=\"/id/account\">Go to your account</a></p>",
                     {}, 403);
}

Reply not_here() { return Reply::refuse(Fault::not_found, "There's nothing at this address."); }

// A page address of the provider to go on to: only "/id/…", never another site.
std::string safe_continue(const std::string& wanted, const std::string& fallback = "/id/account") {
  if (wanted.rfind("/id/", 0) != 0) return fallback;
  for (unsigned char c : wanted)
    if (c < 0x20 || c == 0x7f || c == '\\') return fallback;
  return wanted;
}

Reply see_other(const std::string& where) {
  Reply r = Reply::redirect(where);
  r.status = 303;
  return r;
}

struct SignedInHere {
  store::Id id_session = 0;
  store::User user;
};

std::optional<SignedInHere> signed_in_here(Context& ctx) {
  auto cookie = cookie_value(ctx.request(), id_cookie);
  if (!cookie || cookie->empty()) return std::nullopt;
  auto found = ctx.identity().find_id_session(token_hash(*cookie));
  if (!found) return std::nullopt;
  return SignedInHere{found->first, found->second};
}

// Signs the person in at the provider: a new sign-in and its cookie.
Reply start_here(Context& ctx, store::Id user_id, Reply reply) {
  std::string token = random_token(32);
  ctx.identity()
      .create_id_session(user_id, token_hash(token),
                         store::timestamp_from_now(std::chrono::days(id_session_days)));
  return reply.header("Set-Cookie", cookie_header(ctx.config(), id_cookie, token,
                                                  id_session_days * 86400, "Lax"));
}

std::string address_key(Context& ctx) { return "address:" + ctx.request().remote_addr; }
std::string account_key(const std::string& email) { return "account:" + lower(email); }

// Refuses when either the account or the address has failed too often lately.
std::optional<std::string> too_many_tries(Context& ctx, const std::string& email) {
  int wait = std::max(Throttle(ctx.identity()).wait_seconds(address_key(ctx)),
                      email.empty() ? 0 : Throttle(ctx.identity()).wait_seconds(account_key(email)));
  if (wait == 0) return std::nullopt;
  return "Too many tries. Please wait " + counted(wait, "second") +
         " and try again.";
}

// A check that costs what a real one does, so a missing account answers no faster.
bool check_against(const std::optional<store::Login>& login, const std::string& password) {
  static const std::string decoy = hash_password("decoy password that matches nothing");
  return check_password(password, login ? login->password_hash : decoy) && login.has_value();
}

bool plausible_email(const std::string& email) {
  auto at = email.find('@');
  return email.size() <= 254 && at != std::string::npos && at > 0 && at + 1 < email.size() &&
         email.find_first_of(" \t\r\n<>\"") == std::string::npos;
}

// ---- the authorization request ----

struct AuthRequest {
  std::string client_id, redirect_uri, response_type, scope, state, challenge, method, nonce, prompt;

  static AuthRequest from(Context& ctx) {
    return {field(ctx, "client_id"), field(ctx, "redirect_uri"), field(ctx, "response_type"),
            field(ctx, "scope"),     field(ctx, "state"),        field(ctx, "code_challenge"),
            field(ctx, "code_challenge_method"), field(ctx, "nonce"), field(ctx, "prompt")};
  }

  // The same request without its prompt: where a sign-in goes on to.
  std::string again() const {
    std::string url = "/id/authorize?client_id=" + url_encode(client_id) +
                      "&redirect_uri=" + url_encode(redirect_uri) + "&response_type=code&scope=" +
                      url_encode(scope) + "&code_challenge=" + url_encode(challenge) +
                      "&code_challenge_method=S256";
    if (!state.empty()) url += "&state=" + url_encode(state);
    if (!nonce.empty()) url += "&nonce=" + url_encode(nonce);
    return url;
  }

  std::string back(const std::string& query) const {
    std::string url = redirect_uri + (redirect_uri.find('?') == std::string::npos ? "?" : "&") + query;
    if (!state.empty()) url += "&state=" + url_encode(state);
    return url;
  }
};

Reply error_back(const AuthRequest& r, const char* error, const std::string& description) {
  return Reply::redirect(r.back(std::string("error=") + error +
                                "&error_description=" + url_encode(description)));
}

std::string sign_in_form(const std::string& csrf, const std::string& next, const std::string& email) {
  return pages::form("/id/sign-in", csrf, {{"continue", next}},
                     {{"E-mail address", "email", "email", email, "username"},
                      {"Password", "password", "password", "", "current-password"}},
                     "Sign in") +
         "<div class=\"links\"><a href=\"/id/create-account?continue=" + url_encode(next) +
         "\">Create an account</a><a href=\"/id/forgot\">Forgotten your password?</a></div>";
}

std::string create_form(const std::string& csrf, const std::string& next, const std::string& name,
                        const std::string& email) {
  return pages::form("/id/create-account", csrf, {{"continue", next}},
                     {{"Your name", "name", "text", name, "name"},
                      {"E-mail address", "email", "email", email, "username"},
                      {"Password", "password", "password", "", "new-password",
                       "At least 10 characters. A few unrelated words make a strong one."}},
                     "Create your account") +
         "<div class=\"links\"><span class=\"muted\">Already have an account?</span>"
         "<a href=\"/id/sign-in?continue=" + url_encode(next) + "\">Sign in</a></div>";
}

Reply sign_in_page(Context& ctx, const std::string& next, const std::string& error = {},
                   const std::string& email = {}, int status = 200, const std::string& notice = {}) {
  auto csrf = csrf_of(ctx);
  return with_csrf(ctx, pages::page("Sign in", sign_in_form(csrf.token, next, email), error, status, notice),
                   csrf);
}

Reply create_page(Context& ctx, const std::string& next, const std::string& error = {},
                  const std::string& name = {}, const std::string& email = {}, int status = 200) {
  auto csrf = csrf_of(ctx);
  return with_csrf(ctx, pages::page("Create your account", create_form(csrf.token, next, name, email),
                                    error, status),
                   csrf);
}

Reply authorize(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  auto r = AuthRequest::from(ctx);
  // Until the client and its redirect address are known, nothing may be sent anywhere.
  if (r.client_id != builtin_client_id)
    return pages::page("Sign-in stopped", "<p>This sign-in request came from an app this service "
                                          "doesn't know, so it was stopped.</p>", {}, 400);
  if (!registered_redirect(ctx.config(), r.redirect_uri))
    return pages::page("Sign-in stopped", "<p>This sign-in request would send you on to an "
                                          "address this service doesn't know, so it was "
                                          "stopped.</p>", {}, 400);
  if (r.response_type != "code")
    return error_back(r, "unsupported_response_type", "Only the authorization code flow is offered.");
  if (r.method != "S256" || r.challenge.size() != 43)
    return error_back(r, "invalid_request", "Sign-in needs a PKCE challenge made with S256.");
  if ((" " + r.scope + " ").find(" openid ") == std::string::npos)
    return error_back(r, "invalid_scope", "Sign-in needs the openid scope.");
  if (r.state.size() > 512 || r.nonce.size() > 512)
    return error_back(r, "invalid_request", "The sign-in request is too long.");

  auto here = signed_in_here(ctx);
  bool create = r.prompt == "create" || !ctx.identity().any_login();
  if (here && r.prompt.empty()) {
    std::string code = random_token(32);
    store::AuthCode grant{here->user.id, here->id_session, r.client_id, r.redirect_uri, r.challenge,
                          r.nonce.empty() ? std::nullopt : std::optional(r.nonce)};
    ctx.identity()
        .add_auth_code(token_hash(code), grant,
                       store::timestamp_from_now(std::chrono::minutes(code_minutes)));
    return Reply::redirect(r.back("code=" + code + "&iss=" + url_encode(ctx.config().own_origin())))
        .header("Cache-Control", "no-store");
  }
  if (r.prompt == "none") return error_back(r, "login_required", "Please sign in first.");
  return create ? create_page(ctx, r.again()) : sign_in_page(ctx, r.again());
}

Reply sign_in_get(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  return sign_in_page(ctx, safe_continue(field(ctx, "continue")));
}

Reply create_get(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  return create_page(ctx, safe_continue(field(ctx, "continue")));
}

Reply sign_in_post(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  auto next = safe_continue(field(ctx, "continue"));
  if (!csrf_ok(ctx)) return csrf_refused();
  auto email = trim(field(ctx, "email"));
  auto password = field(ctx, "password");
  if (email.empty() || password.empty())
    return sign_in_page(ctx, next, "Please enter your e-mail address and your password.", email, 422);
  if (auto wait = too_many_tries(ctx, email)) return sign_in_page(ctx, next, *wait, email, 429);
  auto login = ctx.identity().login_by_email(email);
  if (!check_against(login, password)) {
    Throttle(ctx.identity()).failed(address_key(ctx));
    Throttle(ctx.identity()).failed(account_key(email));
    return sign_in_page(ctx, next, "That e-mail address and password don't match an account.",
                        email, 401);
  }
  Throttle(ctx.identity()).succeeded(account_key(email));
  return start_here(ctx, login->user_id, see_other(next));
}

Reply create_post(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  auto next = safe_continue(field(ctx, "continue"));
  if (!csrf_ok(ctx)) return csrf_refused();
  auto name = trim(field(ctx, "name"));
  auto email = trim(field(ctx, "email"));
  auto password = field(ctx, "password");
  auto refuse = [&](const std::string& sentence, int status = 422) {
    return create_page(ctx, next, sentence, name, email, status);
  };
  if (name.empty() || name.size() > 80) return refuse("Please enter your name (at most 80 characters).");
  if (!plausible_email(email)) return refuse("Please enter your e-mail address, such as sam@example.com.");
  if (auto weak = weak_password(password, email)) return refuse(*weak);
  if (auto wait = too_many_tries(ctx, {})) return refuse(*wait, 429);
  if (ctx.identity().login_by_email(email))
    return refuse("There's already an account for that e-mail address. Sign in instead, or reset "
                  "your password.", 409);
  auto hash = hash_password(password);
  if (hash.empty()) return refuse("Your account couldn't be made just now. Please try again.", 503);
  auto login = ctx.identity().create_login(random_token(16), email, name, hash);
  if (!login)
    return refuse("There's already an account for that e-mail address. Sign in instead, or reset "
                  "your password.", 409);
  return start_here(ctx, login->user_id, see_other(next));
}

// ---- tokens ----

Reply oauth_error(int status, const char* error, const std::string& description) {
  Reply r = Reply::ok({{"error", error}, {"error_description", description}});
  r.status = status;
  return r.header("Cache-Control", "no-store");
}

Reply token(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  if (field(ctx, "grant_type") != "authorization_code")
    return oauth_error(400, "unsupported_grant_type", "Only authorization codes are exchanged here.");
  auto client_id = field(ctx, "client_id");
  auto redeemed = redeem_code(ctx.store(), field(ctx, "code"), field(ctx, "code_verifier"),
                              field(ctx, "redirect_uri"), client_id);
  if (!redeemed.ok) return oauth_error(400, "invalid_grant", "The code was refused: " + redeemed.reason + ".");
  const auto& config = ctx.config();
  auto now = unix_now();
  auto sub = redeemed.user.subject.substr(redeemed.user.subject.find('|') + 1);
  json id_claims = {{"iss", config.own_origin()}, {"sub", sub},          {"aud", client_id},
                    {"iat", now},                 {"exp", now + id_token_minutes * 60},
                    {"email", redeemed.user.email}, {"name", redeemed.user.name}};
  if (redeemed.nonce) id_claims["nonce"] = *redeemed.nonce;
  json access_claims = {{"iss", config.own_origin()}, {"sub", sub}, {"aud", config.own_origin()},
                        {"iat", now}, {"exp", now + access_token_minutes * 60},
                        {"use", "access"}};
  const auto& key = signer(config);
  return Reply::ok({{"access_token", key.sign(access_claims)},
                    {"token_type", "Bearer"},
                    {"expires_in", access_token_minutes * 60},
                    {"id_token", key.sign(id_claims)}})
      .header("Cache-Control", "no-store");
}

Reply userinfo(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  auto header = ctx.request().get_header_value("Authorization");
  std::string reason = "no bearer token";
  std::optional<json> claims;
  if (header.rfind("Bearer ", 0) == 0)
    claims = verify_jwt(header.substr(7), signer(ctx.config()).jwks(), reason);
  const auto& origin = ctx.config().own_origin();
  std::optional<store::Login> login;
  if (claims && claims->value("use", "") == "access" && claims->value("iss", "") == origin &&
      claims->value("aud", "") == origin && claims->value("exp", 0LL) > unix_now())
    login = ctx.identity().login_by_sub(claims->value("sub", ""));
  if (!login)
    return oauth_error(401, "invalid_token", "The access token was refused.")
        .header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
  return Reply::ok({{"sub", login->sub}, {"email", login->email}, {"name", login->name}});
}

Reply discovery(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  const auto& o = ctx.config().own_origin();
  return Reply::ok({{"issuer", o},
                    {"authorization_endpoint", o + "/id/authorize"},
                    {"token_endpoint", o + "/id/token"},
                    {"userinfo_endpoint", o + "/id/userinfo"},
                    {"jwks_uri", o + "/id/jwks"},
                    {"end_session_endpoint", o + "/id/end-session"},
                    {"response_types_supported", {"code"}},
                    {"grant_types_supported", {"authorization_code"}},
                    {"subject_types_supported", {"public"}},
                    {"id_token_signing_alg_values_supported", {"RS256"}},
                    {"code_challenge_methods_supported", {"S256"}},
                    {"token_endpoint_auth_methods_supported", {"none"}},
                    {"scopes_supported", {"openid", "profile", "email", "offline_access"}},
                    {"claims_supported", {"sub", "iss", "aud", "exp", "iat", "nonce", "email", "name"}},
                    {"prompt_values_supported", {"none", "login", "create"}}});
}

Reply jwks(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  return Reply::ok(signer(ctx.config()).jwks());
}

Reply style(Context&) { return pages::style_sheet(); }

// ---- signing out ----

Reply clear_here(Context& ctx, Reply reply) {
  if (auto here = signed_in_here(ctx)) ctx.identity().delete_id_session(here->id_session);
  return reply.header("Set-Cookie", cookie_header(ctx.config(), id_cookie, "", 0, "Lax"));
}

Reply signed_out_page() {
  return pages::page("You've signed out",
                     "<p>You're no longer signed in here, nor in Ostrel Budget where you signed "
                     "in with this sign-in.</p><p><a href=\"/id/sign-in\">Sign in again</a></p>");
}

Reply end_session_get(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  auto after = field(ctx, "post_logout_redirect_uri");
  auto state = field(ctx, "state");
  if (after == ctx.config().own_origin() + "/") {
    if (!state.empty()) after += "?state=" + url_encode(state);
    return clear_here(ctx, Reply::redirect(after));
  }
  return clear_here(ctx, signed_out_page());
}

Reply sign_out_post(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  if (!csrf_ok(ctx)) return csrf_refused();
  return clear_here(ctx, signed_out_page());
}

// ---- your account ----

Reply to_sign_in(const std::string& next) {
  return Reply::redirect("/id/sign-in?continue=" + url_encode(next));
}

std::string account_body(const std::string& csrf, const store::User& user) {
  return "<p><strong>" + pages::escape(user.name) + "</strong><br><span class=\"muted\">" +
         pages::escape(user.email) + "</span></p><h2>Change your password</h2>" +
         pages::form("/id/account/password", csrf, {},
                     {{"Current password", "current", "password", "", "current-password"},
                      {"New password", "password", "password", "", "new-password",
                       "At least 10 characters. Every other place you're signed in will be "
                       "signed out."}},
                     "Change password") +
         "<h2 class=\"gap\">Sign out</h2>" +
         pages::form("/id/sign-out", csrf, {}, {}, "Sign out here");
}

Reply account_page(Context& ctx, const store::User& user, const std::string& error = {},
                   int status = 200, const std::string& notice = {}) {
  auto csrf = csrf_of(ctx);
  return with_csrf(ctx, pages::page("Your account", account_body(csrf.token, user), error, status, notice),
                   csrf);
}

Reply account_get(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  auto here = signed_in_here(ctx);
  if (!here) return to_sign_in("/id/account");
  return account_page(ctx, here->user, {}, 200,
                      ctx.query("changed") ? "Your new password is set. Everywhere else you were "
                                             "signed in has been signed out."
                                           : "");
}

Reply password_post(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  if (!csrf_ok(ctx)) return csrf_refused();
  auto here = signed_in_here(ctx);
  if (!here) return to_sign_in("/id/account");
  auto login = ctx.identity().login_of(here->user.id);
  if (!login) return account_page(ctx, here->user, "This account has no password here.", 409);
  if (auto wait = too_many_tries(ctx, login->email)) return account_page(ctx, here->user, *wait, 429);
  if (!check_password(field(ctx, "current"), login->password_hash)) {
    Throttle(ctx.identity()).failed(address_key(ctx));
    Throttle(ctx.identity()).failed(account_key(login->email));
    return account_page(ctx, here->user, "Your current password isn't right.", 401);
  }
  auto password = field(ctx, "password");
  if (auto weak = weak_password(password, login->email)) return account_page(ctx, here->user, *weak, 422);
  auto hash = hash_password(password);
  if (hash.empty()) return account_page(ctx, here->user, "Please try again.", 503);
  auto& ids = ctx.identity();
  ctx.unit().atomically([&] {
    ids.set_password(login->user_id, hash);
    ids.end_other_sessions(login->user_id, here->id_session);
  });
  return account_page(ctx, here->user, {}, 200,
                      "Your password is changed. Everywhere else you were signed in has been signed out.");
}

// ---- forgotten password ----

Reply forgot_page(Context& ctx, const std::string& error = {}, int status = 200,
                  const std::string& notice = {}) {
  auto csrf = csrf_of(ctx);
  std::string body =
      "<p>We'll make a reset code. Whoever runs this service finds it in the service's log; an "
      "owner of your household budget can also make one for you on its people page.</p>" +
      pages::form("/id/forgot", csrf.token, {}, {{"E-mail address", "email", "email", "", "username"}},
                  "Make a reset code") +
      "<div class=\"links\"><a href=\"/id/reset\">I have a reset code</a>"
      "<a href=\"/id/sign-in\">Back to sign in</a></div>";
  return with_csrf(ctx, pages::page("Forgotten your password?", body, error, status, notice), csrf);
}

std::string make_reset_code(Context& ctx, store::Id user_id) {
  std::string code = random_token(12);
  ctx.identity()
      .add_reset_code(token_hash(code), user_id,
                      store::timestamp_from_now(std::chrono::minutes(reset_minutes)));
  return code;
}

Reply forgot_get(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  return forgot_page(ctx);
}

Reply forgot_post(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  if (!csrf_ok(ctx)) return csrf_refused();
  if (auto wait = too_many_tries(ctx, {})) return forgot_page(ctx, *wait, 429);
  auto email = trim(field(ctx, "email"));
  Throttle(ctx.identity()).failed(address_key(ctx));  // a few codes in a row, then wait
  if (auto login = ctx.identity().login_by_email(email)) {
    auto code = make_reset_code(ctx, login->user_id);
    std::fprintf(stderr, "ostrel-budget-service: password reset code for %s: %s (good for an hour)\n",
                 login->email.c_str(), code.c_str());
  }
  // The same answer either way, so the page does not tell who has an account.
  return see_other("/id/reset?sent=1");
}

Reply reset_page(Context& ctx, const std::string& error = {}, int status = 200) {
  auto csrf = csrf_of(ctx);
  std::string notice = ctx.query("sent") ? "If there's an account for that address, its reset "
                                           "code is in the service's log now."
                                         : "";
  std::string body = pages::form("/id/reset", csrf.token, {},
                                 {{"Reset code", "code", "text", "", "one-time-code"},
                                  {"New password", "password", "password", "", "new-password",
                                   "At least 10 characters."}},
                                 "Set new password");
  return with_csrf(ctx, pages::page("Set a new password", body, error, status, notice), csrf);
}

Reply reset_get(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  return reset_page(ctx);
}

Reply reset_post(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  if (!csrf_ok(ctx)) return csrf_refused();
  if (auto wait = too_many_tries(ctx, {})) return reset_page(ctx, *wait, 429);
  auto password = field(ctx, "password");
  // The password is judged before the code is spent, so a weak one costs nothing.
  if (auto weak = weak_password(password, {})) return reset_page(ctx, *weak, 422);
  auto hash = hash_password(password);
  if (hash.empty()) return reset_page(ctx, "Please try again.", 503);
  auto& ids = ctx.identity();
  std::optional<store::Id> user;
  ctx.unit().atomically([&] {
    user = ids.take_reset_code(token_hash(trim(field(ctx, "code"))));
    if (!user) return;
    ids.set_password(*user, hash);
    ids.end_other_sessions(*user, std::nullopt);
  });
  if (!user) {
    Throttle(ctx.identity()).failed(address_key(ctx));
    return reset_page(ctx, "That reset code isn't right, or it has been used or has ended.", 400);
  }
  return start_here(ctx, *user, see_other("/id/account?changed=1"));
}

// ---- a household budget's people ----

struct PeopleContext {
  SignedInHere here;
  store::Membership membership;
};

// The signed-in person and their place in the budget, or the reply that stops here.
std::variant<PeopleContext, Reply> people_context(Context& ctx) {
  auto budget_text = ctx.param("budget");
  auto here = signed_in_here(ctx);
  if (!here) return to_sign_in("/id/people/" + budget_text);
  auto id = ctx.id_param("budget");
  std::optional<store::Membership> m;
  if (id) m = ctx.budgets().membership(here->user.id, *id);
  if (!m) return pages::page("No such budget", "<p>There's no such budget, or you're not in it.</p>", {}, 404);
  return PeopleContext{*here, *m};
}

std::string role_select(const std::string& chosen, bool owners_too) {
  std::string out = "<select name=\"role\" aria-label=\"Role\">";
  for (const char* role : {"owner", "admin", "member"}) {
    if (std::string(role) == "owner" && !owners_too) continue;
    out += "<option value=\"" + std::string(role) + "\"" + (chosen == role ? " selected" : "") + ">" +
           (std::string(role) == "owner" ? "Owner" : std::string(role) == "admin" ? "Admin" : "Member") +
           "</option>";
  }
  return out + "</select>";
}

std::string role_word(store::Role role) {
  return role == store::Role::owner ? "Owner" : role == store::Role::admin ? "Admin" : "Member";
}

Reply people_page(Context& ctx, const PeopleContext& pc, const std::string& error = {},
                  int status = 200, const std::string& notice = {}, const std::string& link = {}) {
  auto csrf = csrf_of(ctx);
  auto& ids = ctx.identity();
  const auto& budget = pc.membership.budget;
  bool manager = store::can_manage(pc.membership.role);
  bool owner = pc.membership.role == store::Role::owner;
  std::string base = "/id/people/" + id_text(budget.id);
  std::string body = "<p class=\"muted\">" + pages::escape(budget.name) + "</p>";
  if (!link.empty())
    body += "<p>Copy this link and send it to the person you're inviting. It works once, within "
            "7 days.</p><p class=\"code\">" + pages::escape(link) + "</p>";
  body += "<table><thead><tr><th>Name</th><th>Role</th><th></th></tr></thead><tbody>";
  for (const auto& m : ctx.budgets().members(budget.id)) {
    bool may_change = manager && (owner || m.role != store::Role::owner);
    std::string who = "<strong>" + pages::escape(m.name.empty() ? m.email : m.name) + "</strong>" +
                      (m.user_id == pc.here.user.id ? " (you)" : "") + "<br><span class=\"muted\">" +
                      pages::escape(m.email) + "</span>";
    body += "<tr><td>" + who + "</td><td>";
    if (may_change) {
      body += "<form method=\"post\" action=\"" + base + "/role\"><input type=\"hidden\" name=\"csrf\" value=\"" +
              csrf.token + "\"><input type=\"hidden\" name=\"user\" value=\"" + id_text(m.user_id) + "\">" +
              role_select(store::role_name(m.role), owner) + "<button type=\"submit\">Change</button></form>";
    } else {
      body += role_word(m.role);
    }
    body += "</td><td>";
    if (owner && m.user_id != pc.here.user.id)
      body += "<form method=\"post\" action=\"" + base + "/reset-code\"><input type=\"hidden\" name=\"csrf\" value=\"" +
              csrf.token + "\"><input type=\"hidden\" name=\"user\" value=\"" + id_text(m.user_id) +
              "\"><button type=\"submit\">Reset code</button></form> ";
    if (may_change || m.user_id == pc.here.user.id)
      body += "<form method=\"post\" action=\"" + base + "/remove\"><input type=\"hidden\" name=\"csrf\" value=\"" +
              csrf.token + "\"><input type=\"hidden\" name=\"user\" value=\"" + id_text(m.user_id) +
              "\"><button type=\"submit\" class=\"danger\">" +
              (m.user_id == pc.here.user.id ? "Leave" : "Remove") + "</button></form>";
    body += "</td></tr>";
  }
  body += "</tbody></table>";
  if (manager && !budget.personal) {
    body += "<h2 class=\"gap\">Invite someone</h2><form method=\"post\" action=\"" + base +
            "/invite\"><input type=\"hidden\" name=\"csrf\" value=\"" + csrf.token +
            "\"><div class=\"field\"><label for=\"f-role\">They join as</label>"
            "<select id=\"f-role\" name=\"role\"><option value=\"member\">Member</option>"
            "<option value=\"admin\">Admin</option></select></div>"
            "<button type=\"submit\" class=\"primary\">Make an invitation link</button></form>";
    auto open = ids.open_invitations(budget.id);
    if (!open.empty()) {
      body += "<h2 class=\"gap\">Invitations not yet used</h2><table><tbody>";
      for (const auto& inv : open)
        body += "<tr><td>" + role_word(inv.role) + ", made " + pages::escape(inv.made_at.substr(0, 10)) +
                ", ends " + pages::escape(inv.expires_at.substr(0, 10)) + "</td><td><form method=\"post\" action=\"" +
                base + "/withdraw\"><input type=\"hidden\" name=\"csrf\" value=\"" + csrf.token +
                "\"><input type=\"hidden\" name=\"invitation\" value=\"" + id_text(inv.id) +
                "\"><button type=\"submit\" class=\"danger\">Withdraw</button></form></td></tr>";
      body += "</tbody></table>";
    }
  }
  if (budget.personal)
    body += "<p class=\"muted gap\">A personal budget is yours alone. To share "
            "one, make a household budget in Ostrel Budget.</p>";
  auto log = ids.people_log(budget.id, 50);
  if (!log.empty()) {
    body += "<h2 class=\"gap\">What has changed</h2><ul class=\"log\">";
    for (const auto& e : log)
      body += "<li><span class=\"muted\">" + pages::escape(e.at.substr(0, 10)) + "</span> " +
              pages::escape(e.text) + "</li>";
    body += "</ul>";
  }
  body += "<div class=\"links\"><a href=\"/id/account\">Your account</a></div>";
  return with_csrf(ctx, pages::page("People", body, error, status, notice), csrf);
}

std::string display_name(const store::User& u) { return u.name.empty() ? u.email : u.name; }

Reply people_get(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  auto pc = people_context(ctx);
  if (auto* stop = std::get_if<Reply>(&pc)) return *stop;
  return people_page(ctx, std::get<PeopleContext>(pc));
}

// The checks every change on the people page shares: the form is ours, the person may manage.
template <class Change>
Reply people_change(Context& ctx, Change change) {
  if (!ctx.config().builtin_provider()) return not_here();
  if (!csrf_ok(ctx)) return csrf_refused();
  auto found = people_context(ctx);
  if (auto* stop = std::get_if<Reply>(&found)) return *stop;
  return change(std::get<PeopleContext>(found));
}

Reply invite_post(Context& ctx) {
  return people_change(ctx, [&](const PeopleContext& pc) {
    if (!store::can_manage(pc.membership.role))
      return people_page(ctx, pc, "Only this budget's owners and admins can invite people.", 403);
    if (pc.membership.budget.personal)
      return people_page(ctx, pc, "A personal budget can't be shared.", 409);
    auto role = store::role_from_name(field(ctx, "role"));
    if (!role || *role == store::Role::owner)
      return people_page(ctx, pc, "An invitation is for an admin or a member.", 422);
    std::string code = random_token(24);
    auto& ids = ctx.identity();
    ctx.unit().atomically([&] {
      ids.add_invitation(pc.membership.budget.id, token_hash(code), *role, pc.here.user.id,
                         store::timestamp_from_now(std::chrono::days(invitation_days)));
      ids.log_people(pc.membership.budget.id, display_name(pc.here.user) + " made an invitation for " +
                                                  (*role == store::Role::admin ? "an admin." : "a member."));
    });
    return people_page(ctx, pc, {}, 200, "Invitation made.",
                       ctx.config().own_origin() + "/id/join/" + code);
  });
}

Reply withdraw_post(Context& ctx) {
  return people_change(ctx, [&](const PeopleContext& pc) {
    if (!store::can_manage(pc.membership.role))
      return people_page(ctx, pc, "Only this budget's owners and admins can withdraw invitations.", 403);
    auto id = id_from_text(field(ctx, "invitation"));
    auto& ids = ctx.identity();
    bool done = false;
    ctx.unit().atomically([&] {
      done = id && ids.withdraw_invitation(pc.membership.budget.id, *id);
      if (done) ids.log_people(pc.membership.budget.id, display_name(pc.here.user) + " withdrew an invitation.");
    });
    if (!done) return people_page(ctx, pc, "That invitation has been used or withdrawn already.", 404);
    return people_page(ctx, pc, {}, 200, "Invitation withdrawn.");
  });
}

std::optional<store::Member> member_of(Context& ctx, store::Id budget_id, const std::string& user_text) {
  auto id = id_from_text(user_text);
  if (!id) return std::nullopt;
  for (auto& m : ctx.budgets().members(budget_id))
    if (m.user_id == *id) return m;
  return std::nullopt;
}

Reply role_post(Context& ctx) {
  return people_change(ctx, [&](const PeopleContext& pc) {
    auto budget_id = pc.membership.budget.id;
    bool owner = pc.membership.role == store::Role::owner;
    if (!store::can_manage(pc.membership.role))
      return people_page(ctx, pc, "Only this budget's owners and admins can change roles.", 403);
    auto target = member_of(ctx, budget_id, field(ctx, "user"));
    if (!target) return people_page(ctx, pc, "That person isn't in this budget.", 404);
    auto role = store::role_from_name(field(ctx, "role"));
    if (!role) return people_page(ctx, pc, "Please choose owner, admin or member.", 422);
    if (!owner && (*role == store::Role::owner || target->role == store::Role::owner))
      return people_page(ctx, pc, "Only an owner can make or unmake owners.", 403);
    if (target->role == *role) return people_page(ctx, pc);
    auto& ids = ctx.identity();
    std::string refused;
    ctx.unit().atomically([&] {
      if (target->role == store::Role::owner && ids.owner_count(budget_id) <= 1) {
        refused = "A budget needs at least one owner. Make someone else an owner first.";
        return;
      }
      ids.set_role(budget_id, target->user_id, *role);
      ids.log_people(budget_id, display_name(pc.here.user) + " made " +
                                    (target->name.empty() ? target->email : target->name) + " " +
                                    (*role == store::Role::owner ? "an owner." : *role == store::Role::admin ? "an admin." : "a member."));
    });
    if (!refused.empty()) return people_page(ctx, pc, refused, 409);
    // The page is drawn again from what the budget now says (the person may have changed their own role).
    auto again = ctx.budgets().membership(pc.here.user.id, budget_id);
    if (!again) return see_other("/id/account");
    return people_page(ctx, PeopleContext{pc.here, *again}, {}, 200, "Role changed.");
  });
}

Reply remove_post(Context& ctx) {
  return people_change(ctx, [&](const PeopleContext& pc) {
    auto budget_id = pc.membership.budget.id;
    auto target = member_of(ctx, budget_id, field(ctx, "user"));
    if (!target) return people_page(ctx, pc, "That person isn't in this budget.", 404);
    bool self = target->user_id == pc.here.user.id;
    bool owner = pc.membership.role == store::Role::owner;
    if (!self && !store::can_manage(pc.membership.role))
      return people_page(ctx, pc, "Only this budget's owners and admins can remove people.", 403);
    if (!self && !owner && target->role == store::Role::owner)
      return people_page(ctx, pc, "Only an owner can remove an owner.", 403);
    if (pc.membership.budget.personal && self)
      return people_page(ctx, pc, "You can't leave your personal budget.", 409);
    auto& ids = ctx.identity();
    std::string refused;
    ctx.unit().atomically([&] {
      if (target->role == store::Role::owner && ids.owner_count(budget_id) <= 1) {
        refused = "A budget needs at least one owner. Make someone else an owner first.";
        return;
      }
      ids.remove_member(budget_id, target->user_id);
      auto name = target->name.empty() ? target->email : target->name;
      ids.log_people(budget_id, self ? name + " left." : display_name(pc.here.user) + " removed " + name + ".");
    });
    if (!refused.empty()) return people_page(ctx, pc, refused, 409);
    if (self)
      return pages::page("You've left", "<p>You're no longer in " + pages::escape(pc.membership.budget.name) +
                                            ".</p><p><a href=\"/id/account\">Your account</a></p>");
    return people_page(ctx, pc, {}, 200, "Removed.");
  });
}

// ---- joining by invitation ----

std::optional<store::Invitation> live_invitation(Context& ctx) {
  auto inv = ctx.identity().invitation_by_code(token_hash(ctx.param("code")));
  if (!inv || inv->used_at || inv->expires_at <= store::now_timestamp()) return std::nullopt;
  return inv;
}

Reply invitation_gone() {
  return pages::page("Invitation not valid",
                     "<p>This invitation has been used, withdrawn or has ended. Please ask for a "
                     "new one.</p>",
                     {}, 410);
}

Reply join_get(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  auto inv = live_invitation(ctx);
  if (!inv) return invitation_gone();
  std::string here_path = "/id/join/" + ctx.param("code");
  std::string name = pages::escape(inv->budget_name);
  auto here = signed_in_here(ctx);
  if (!here)
    return pages::page("Join " + inv->budget_name,
                       "<p>You've been invited to join the budget <strong>" + name +
                           "</strong>. Sign in, or create an account, to join it.</p>"
                           "<div class=\"links\"><a href=\"/id/sign-in?continue=" + url_encode(here_path) +
                           "\">Sign in</a><a href=\"/id/create-account?continue=" + url_encode(here_path) +
                           "\">Create an account</a></div>");
  auto csrf = csrf_of(ctx);
  return with_csrf(ctx,
                   pages::page("Join " + inv->budget_name,
                               "<p>You've been invited to join the budget <strong>" + name + "</strong> as " +
                                   (inv->role == store::Role::admin ? "an admin" : "a member") + ".</p>" +
                                   pages::form(here_path, csrf.token, {}, {}, "Join " + inv->budget_name)),
                   csrf);
}

Reply join_post(Context& ctx) {
  if (!ctx.config().builtin_provider()) return not_here();
  if (!csrf_ok(ctx)) return csrf_refused();
  auto here = signed_in_here(ctx);
  if (!here) return to_sign_in("/id/join/" + ctx.param("code"));
  auto inv = live_invitation(ctx);
  if (!inv) return invitation_gone();
  if (ctx.budgets().membership(here->user.id, inv->budget_id))
    return pages::page("Already in", "<p>You're already in " + pages::escape(inv->budget_name) + ".</p>");
  auto& ids = ctx.identity();
  bool joined = false;
  ctx.unit().atomically([&] {
    joined = ids.accept_invitation(inv->id, here->user.id);
    if (joined)
      ids.log_people(inv->budget_id, display_name(here->user) + " joined as " +
                                         (inv->role == store::Role::admin ? "an admin." : "a member."));
  });
  if (!joined) return invitation_gone();
  return pages::page("You've joined", "<p>You're now in <strong>" + pages::escape(inv->budget_name) +
                                          "</strong>. Open Ostrel Budget and choose it from your budgets.</p>"
                                          "<p><a href=\"" + pages::escape(ctx.config().own_origin()) +
                                          "/\">Open Ostrel Budget</a></p>");
}

// An owner hands a member a reset code in person.
Reply reset_code_post(Context& ctx) {
  return people_change(ctx, [&](const PeopleContext& pc) {
    if (pc.membership.role != store::Role::owner)
      return people_page(ctx, pc, "Only an owner can make a reset code for someone.", 403);
    auto target = member_of(ctx, pc.membership.budget.id, field(ctx, "user"));
    if (!target || !ctx.identity().login_of(target->user_id))
      return people_page(ctx, pc, "That person isn't in this budget or has no password here.", 404);
    auto code = make_reset_code(ctx, target->user_id);
    return people_page(ctx, pc, {}, 200,
                       "Reset code for " + (target->name.empty() ? target->email : target->name) + ": " +
                           code + ". Give it to them in person; it works once, within an hour, at " +
                           ctx.config().own_origin() + "/id/reset.");
  });
}

}  // namespace

void register_provider_routes(Router& r) {
  RouteOptions form{.max_body = 16 * 1024, .json = false};
  r.add("GET", "/.well-known/openid-configuration", Access::anyone, discovery);
  r.add("GET", "/id/jwks", Access::anyone, jwks);
  r.add("GET", "/id/style.css", Access::anyone, style);
  r.add("GET", "/id/authorize", Access::anyone, authorize);
  r.add("POST", "/id/token", Access::anyone, token, form);
  r.add("GET", "/id/userinfo", Access::anyone, userinfo);
  r.add("POST", "/id/userinfo", Access::anyone, userinfo, form);
  r.add("GET", "/id/end-session", Access::anyone, end_session_get);
  r.add("GET", "/id/sign-in", Access::anyone, sign_in_get);
  r.add("POST", "/id/sign-in", Access::anyone, sign_in_post, form);
  r.add("GET", "/id/create-account", Access::anyone, create_get);
  r.add("POST", "/id/create-account", Access::anyone, create_post, form);
  r.add("POST", "/id/sign-out", Access::anyone, sign_out_post, form);
  r.add("GET", "/id/account", Access::anyone, account_get);
  r.add("POST", "/id/account/password", Access::anyone, password_post, form);
  r.add("GET", "/id/forgot", Access::anyone, forgot_get);
  r.add("POST", "/id/forgot", Access::anyone, forgot_post, form);
  r.add("GET", "/id/reset", Access::anyone, reset_get);
  r.add("POST", "/id/reset", Access::anyone, reset_post, form);
  r.add("GET", "/id/people/{budget}", Access::anyone, people_get);
  r.add("POST", "/id/people/{budget}/invite", Access::anyone, invite_post, form);
  r.add("POST", "/id/people/{budget}/withdraw", Access::anyone, withdraw_post, form);
  r.add("POST", "/id/people/{budget}/role", Access::anyone, role_post, form);
  r.add("POST", "/id/people/{budget}/remove", Access::anyone, remove_post, form);
  r.add("POST", "/id/people/{budget}/reset-code", Access::anyone, reset_code_post, form);
  r.add("GET", "/id/join/{code}", Access::anyone, join_get);
  r.add("POST", "/id/join/{code}", Access::anyone, join_post, form);
}
}  // namespace ostrel::auth
