#pragma once
// A small OpenID Connect provider on loopback, for the sign-in tests only: discovery, an
// authorization endpoint that signs the configured person in at once, a token endpoint that
// checks the PKCE verifier, and userinfo.
#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ostrel::auth {
class Signer;
}

namespace ostrel::test {

struct Person {
  std::string sub;
  std::string email;
  std::string name;
};

class TestProvider {
 public:
  static constexpr const char* client_id = "ostrel-budget-test";

  // With a `secret`, the token endpoint wants it (client_secret_post), as a confidential
  // client's provider does.
  explicit TestProvider(Person person, std::string secret = {});
  ~TestProvider();

  std::string issuer() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // A code as the authorization endpoint would give it after the person signed in.
  std::string issue_code(const std::string& challenge, const std::string& redirect_uri,
                         const std::string& nonce = {});

  // What the next ID token is made like: a key of another provider, another audience, nonce or
  // issuer, or an expiry already past.
  struct Tampering {
    bool foreign_key = false;
    std::string audience;
    std::string nonce;
    std::string issuer;
    bool expired = false;
  };
  void tamper(Tampering t);

  int token_requests() const;
  // What the last authorization request asked for (query keys).
  std::map<std::string, std::string> last_authorization() const;

 private:
  struct Grant {
    std::string challenge;
    std::string redirect_uri;
    std::string nonce;
  };
  std::unique_ptr<auth::Signer> key_;
  std::unique_ptr<auth::Signer> foreign_key_;
  Tampering tampering_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  Person person_;
  std::string secret_;
  mutable std::mutex mutex_;
  std::map<std::string, Grant> codes_;
  std::map<std::string, std::string> last_authorization_;
  int token_requests_ = 0;
};

}  // namespace ostrel::test
