#include "test_provider.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "auth/tokens.h"

namespace ostrel::test {

TestProvider::TestProvider(Person person) : person_(std::move(person)) {
  using json = nlohmann::json;
  server_.Get("/.well-known/openid-configuration", [this](const httplib::Request&, httplib::Response& res) {
    json doc = {{"issuer", issuer()},
                {"authorization_endpoint", issuer() + "/authorize"},
                {"token_endpoint", issuer() + "/token"},
                {"userinfo_endpoint", issuer() + "/userinfo"}};
    res.set_content(doc.dump(), "application/json");
  });
  server_.Get("/authorize", [this](const httplib::Request& req, httplib::Response& res) {
    std::map<std::string, std::string> asked;
    for (const auto& [k, v] : req.params) asked[k] = v;
    {
      std::lock_guard lock(mutex_);
      last_authorization_ = asked;
    }
    auto code = issue_code(asked["code_challenge"], asked["redirect_uri"]);
    res.set_redirect(asked["redirect_uri"] + "?code=" + code + "&state=" + asked["state"]);
  });
  server_.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    ++token_requests_;
    auto it = codes_.find(req.get_param_value("code"));
    bool ok = it != codes_.end() && req.get_param_value("grant_type") == "authorization_code" &&
              req.get_param_value("client_id") == client_id &&
              req.get_param_value("redirect_uri") == it->second.redirect_uri &&
              auth::pkce_challenge(req.get_param_value("code_verifier")) == it->second.challenge;
    if (!ok) {
      res.status = 400;
      res.set_content(R"({"error":"invalid_grant"})", "application/json");
      return;
    }
    codes_.erase(it);  // a code is good once
    json claims = {{"iss", issuer()}, {"aud", client_id}, {"sub", person_.sub},
                   {"exp", 4102444800}, {"email", person_.email}};
    std::string id_token = auth::base64url(R"({"alg":"none"})") + "." +
                           auth::base64url(claims.dump()) + ".";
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

std::string TestProvider::issue_code(const std::string& challenge, const std::string& redirect_uri) {
  std::lock_guard lock(mutex_);
  std::string code = auth::random_token(16);
  codes_[code] = Grant{challenge, redirect_uri};
  return code;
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
