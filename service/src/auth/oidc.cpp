#include "auth/oidc.h"

#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "auth/jwt.h"
#include "auth/tokens.h"

namespace ostrel::auth {

namespace {

using json = nlohmann::json;

std::unique_ptr<httplib::Client> client_for(const std::string& origin) {
  auto client = std::make_unique<httplib::Client>(origin);
  client->set_connection_timeout(5, 0);
  client->set_read_timeout(10, 0);
  client->set_write_timeout(10, 0);
  client->enable_server_certificate_verification(true);
  client->set_follow_location(false);
  return client;
}

std::string text_member(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

std::string trim_slash(std::string s) {
  if (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

std::optional<SplitUrl> split_url(const std::string& url) {
  std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  auto scheme = url.substr(0, scheme_end);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::size_t path_start = url.find_first_of("/?#", scheme_end + 3);
  SplitUrl out;
  out.origin = url.substr(0, path_start);
  out.path = path_start == std::string::npos ? "/" : url.substr(path_start);
  if (!out.path.empty() && out.path[0] != '/') out.path = "/" + out.path;
  if (out.origin.size() <= scheme_end + 3) return std::nullopt;
  return out;
}

std::string url_encode(const std::string& value) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

Provider::Provider(std::string issuer, std::string client_id, std::string client_secret)
    : issuer_(trim_slash(std::move(issuer))),
      client_id_(std::move(client_id)),
      client_secret_(std::move(client_secret)) {}

std::optional<Endpoints> Provider::endpoints(std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    if (endpoints_) return endpoints_;
  }
  auto where = split_url(issuer_ + "/.well-known/openid-configuration");
  if (!where) {
    reason = "the issuer is not an http or https address";
    return std::nullopt;
  }
  auto client = client_for(where->origin);
  auto res = client->Get(where->path);
  if (!res || res->status != 200) {
    reason = "discovery document not available";
    return std::nullopt;
  }
  auto doc = json::parse(res->body, nullptr, false);
  if (!doc.is_object()) {
    reason = "discovery document is not JSON";
    return std::nullopt;
  }
  Endpoints e{text_member(doc, "authorization_endpoint"), text_member(doc, "token_endpoint"),
              text_member(doc, "userinfo_endpoint"), text_member(doc, "jwks_uri")};
  if (e.authorization.empty() || e.token.empty() || e.jwks.empty()) {
    reason = "discovery document without endpoints";
    return std::nullopt;
  }
  std::lock_guard lock(mutex_);
  endpoints_ = e;
  return e;
}

std::optional<std::string> Provider::authorization_url(const std::string& redirect_uri,
                                                       const std::string& challenge,
                                                       const std::string& state, bool signup,
                                                       std::string& reason,
                                                       const std::string& nonce) {
  auto e = endpoints(reason);
  if (!e) return std::nullopt;
  std::string url = e->authorization.substr(0, e->authorization.find('?'));
  url += "?client_id=" + url_encode(client_id_) + "&redirect_uri=" + url_encode(redirect_uri) +
         "&response_type=code&scope=" + url_encode("openid profile email offline_access") +
         "&code_challenge=" + url_encode(challenge) + "&code_challenge_method=S256&state=" +
         url_encode(state);
  if (!nonce.empty()) url += "&nonce=" + url_encode(nonce);
  if (signup) url += "&prompt=create";
  return url;
}

Redemption Provider::redeem(const std::string& code, const std::string& verifier,
                            const std::string& redirect_uri, const std::string& nonce) {
  Redemption out;
  auto e = endpoints(out.reason);
  if (!e) {
    out.outcome = Redemption::Outcome::unreachable;
    return out;
  }
  auto token_at = split_url(e->token);
  if (!token_at) {
    out.reason = "token endpoint is not an http or https address";
    out.outcome = Redemption::Outcome::unreachable;
    return out;
  }
  httplib::Params form{{"grant_type", "authorization_code"},
                       {"code", code},
                       {"redirect_uri", redirect_uri},
                       {"client_id", client_id_},
                       {"code_verifier", verifier}};
  if (!client_secret_.empty()) form.emplace("client_secret", client_secret_);
  auto res = client_for(token_at->origin)->Post(token_at->path, form);
  if (!res) {
    out.reason = "token endpoint unreachable";
    out.outcome = Redemption::Outcome::unreachable;
    return out;
  }
  if (res->status != 200) {
    out.reason = "token endpoint answered " + std::to_string(res->status);
    return out;
  }
  auto answer = json::parse(res->body, nullptr, false);
  if (!answer.is_object()) {
    out.reason = "token answer is not JSON";
    return out;
  }

  // The ID token is checked as any relying party must: signed by one of the provider's keys,
  // issued by it, for us, not expired, and answering our nonce.
  auto id_token = text_member(answer, "id_token");
  if (id_token.empty()) {
    out.reason = "the token answer has no ID token";
    return out;
  }
  auto keys_at = split_url(e->jwks);
  if (!keys_at) {
    out.reason = "the provider's key address is not an http or https address";
    out.outcome = Redemption::Outcome::unreachable;
    return out;
  }
  auto keys = client_for(keys_at->origin)->Get(keys_at->path);
  if (!keys || keys->status != 200) {
    out.reason = "the provider's keys are not available";
    out.outcome = Redemption::Outcome::unreachable;
    return out;
  }
  auto verified = verify_jwt(id_token, json::parse(keys->body, nullptr, false), out.reason);
  if (!verified) return out;
  json claims = *verified;
  bool audience_ok = false;
  if (auto aud = claims.find("aud"); aud != claims.end()) {
    if (aud->is_string()) audience_ok = aud->get<std::string>() == client_id_;
    if (aud->is_array())
      for (const auto& a : *aud) audience_ok |= a.is_string() && a.get<std::string>() == client_id_;
  }
  auto exp = claims.find("exp");
  if (trim_slash(text_member(claims, "iss")) != issuer_) {
    out.reason = "the ID token's issuer is not the configured one";
    return out;
  }
  if (!audience_ok) {
    out.reason = "the ID token is meant for another client";
    return out;
  }
  if (exp == claims.end() || !exp->is_number() || exp->get<double>() < static_cast<double>(unix_now())) {
    out.reason = "the ID token has expired";
    return out;
  }
  if (!nonce.empty() && !same_secret(text_member(claims, "nonce"), nonce)) {
    out.reason = "the ID token's nonce does not match";
    return out;
  }

  // The userinfo endpoint has the freshest name and e-mail address.
  auto access_token = text_member(answer, "access_token");
  if (!e->userinfo.empty() && !access_token.empty()) {
    if (auto at = split_url(e->userinfo)) {
      auto client = client_for(at->origin);
      client->set_bearer_token_auth(access_token.c_str());
      auto info = client->Get(at->path);
      if (info && info->status == 200) {
        auto j = json::parse(info->body, nullptr, false);
        if (j.is_object()) {
          auto sub = text_member(j, "sub");
          if (!sub.empty() && (!claims.contains("sub") || text_member(claims, "sub") == sub)) {
            for (auto key : {"sub", "email", "name"})
              if (j.contains(key)) claims[key] = j[key];
          }
        }
      }
    }
  }

  auto sub = text_member(claims, "sub");
  if (sub.empty()) {
    out.reason = "no subject in the provider's answer";
    return out;
  }
  out.identity = Identity{issuer_ + "|" + sub, text_member(claims, "email"),
                          text_member(claims, "name")};
  out.outcome = Redemption::Outcome::ok;
  return out;
}

}  // namespace ostrel::auth
