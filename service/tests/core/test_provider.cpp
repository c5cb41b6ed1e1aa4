#include "test_provider.h"

#include <chrono>
#include <utility>
#include <nlohmann/json.hpp>

#include "auth/jwt.h"
#include "auth/tokens.h"

namespace ostrel::test {

namespace {

std::unique_ptr<auth::Signer> fresh_key() { return auth::Signer::from_pem(auth::Signer::new_pem()); }

}  // namespace

TestProvider::TestProvider(Person person, std::string secret)
    : key_(fresh_key()), foreign_key_(fresh_key()), person_(std::move(person)), secret_(std::move(secret)) {
  using json = nlohmann::json;
  server_.Get("/jwks", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(key_->jwks().dump(), "application/json");
  });
  server_.Get("/.well-known/openid-configuration", [this](const httplib::Request&, httplib::Response& res) {
    json doc = {{"issuer", issuer()},
                {"authorization_endpoint", issuer() + "/authorize"},
                {"token_endpoint", issuer() + "/token"},
                {"userinfo_endpoint", issuer() + "/userinfo"},
                {"jwks_uri", issuer() + "/jwks"}};
    res.set_content(doc.dump(), "application/json");
  });
  server_.Get("/authorize", [this](const httplib::Request& req, httplib::Response& res) {
    std::map<std::string, std::string> asked;
    for (const auto& [k, v] : req.params) asked[k] = v;
    {
      std::lock_guard lock(mutex_);
      last_authorization_ = asked;
    }
    auto code = issue_code(asked["code_challenge"], asked["redirect_uri"], asked["nonce"]);
    res.set_redirect(asked["redirect_uri"] + "?code=" + code + "&state=" + asked["state"]);
  });
  server_.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    ++token_requests_;
    auto it = codes_.find(req.get_param_value("code"));
    bool ok = it != codes_.end() && req.get_param_value("grant_type") == "authorization_code" &&
              req.get_param_value("client_id") == client_id &&
              req.get_param_value("redirect_uri") == it->second.redirect_uri &&
              auth::pkce_challenge(req.get_param_value("code_verifier")) == it->second.challenge &&
              (secret_.empty() || req.get_param_value("client_secret") == secret_);
    if (!ok) {
      res.status = 400;
      res.set_content(R"({"error":"invalid_grant"})", "application/json");
      return;
    }
    auto grant = it->second;
    codes_.erase(it);  // a code is good once
    auto t = std::exchange(tampering_, Tampering{});
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
    json claims = {{"iss", t.issuer.empty() ? issuer() : t.issuer},
                   {"aud", t.audience.empty() ? client_id : t.audience},
                   {"sub", person_.sub}, {"exp", t.expired ? now - 60 : now + 600},
                   {"email", person_.email}};
    if (!t.nonce.empty() || !grant.nonce.empty()) claims["nonce"] = t.nonce.empty() ? grant.nonce : t.nonce;
    std::string id_token = (t.foreign_key ? foreign_key_ : key_)->sign(claims);
    json answer = {{"access_token", "access-" + person_.sub}, {"token_type", "Bearer"},
                   {"id_token", id_token}};
    res.set_content(answer.dump(), "application/json");
  });
  server_.Get("/userinfo", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") != "Bearer access-" + person_.sub) {
      res.status = 401;
      return;
    }
    json info = {{"sub", person_.sub}, {"email", person_.email}, {"name", person_.name}};
    res.set_content(info.dump(), "application/json");
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestProvider::~TestProvider() {
  server_.stop();
  thread_.join();
}

std::string TestProvider::issue_code(const std::string& challenge, const std::string& redirect_uri,
                                     const std::string& nonce) {
  std::lock_guard lock(mutex_);
  std::string code = auth::random_token(16);
  codes_[code] = Grant{challenge, redirect_uri, nonce};
  return code;
}

void TestProvider::tamper(Tampering t) {
  std::lock_guard lock(mutex_);
  tampering_ = std::move(t);
}

int TestProvider::token_requests() const {
  std::lock_guard lock(mutex_);
  return token_requests_;
}

std::map<std::string, std::string> TestProvider::last_authorization() const {
  std::lock_guard lock(mutex_);
  return last_authorization_;
}

}  // namespace ostrel::test
