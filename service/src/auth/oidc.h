#pragma once
// The service's side of OpenID Connect sign-in: discovery, the authorization address for the
// browser-mode flow, and redeeming an authorization code (with its PKCE verifier) at the token
// endpoint, identifying the user by the userinfo endpoint or the ID token's claims.
#include <mutex>
#include <optional>
#include <string>

namespace ostrel::auth {

struct Identity {
  std::string subject;  // "{issuer}|{sub}": unique across providers
  std::string email;
  std::string name;
};

// How a redemption went. `unreachable` is the provider's fault (503); `refused` means the code,
// verifier or answer was not acceptable (401).
struct Redemption {
  enum class Outcome { ok, refused, unreachable } outcome = Outcome::refused;
  Identity identity;
  std::string reason;  // for the log only
};

struct Endpoints {
  std::string authorization;
  std::string token;
  std::string userinfo;  // may be empty
  std::string jwks;      // the provider's signing keys
};

class Provider {
 public:
  Provider(std::string issuer, std::string client_id, std::string client_secret = {});

  bool configured() const { return !issuer_.empty() && !client_id_.empty(); }
  const std::string& issuer() const { return issuer_; }

  // The discovery document's endpoints (fetched once, then kept).
  std::optional<Endpoints> endpoints(std::string& reason);

  // The address that starts the authorization code flow with PKCE.
  std::optional<std::string> authorization_url(const std::string& redirect_uri,
                                               const std::string& challenge,
                                               const std::string& state, bool signup,
                                               std::string& reason,
                                               const std::string& nonce = {});

  // Redeems the code and checks the ID token: its signature against the provider's published
  // keys, issuer, audience, expiry and, when one was sent, the nonce.
  Redemption redeem(const std::string& code, const std::string& verifier,
                    const std::string& redirect_uri, const std::string& nonce = {});

 private:
  std::string issuer_;  // without a trailing "/"
  std::string client_id_;
  std::string client_secret_;
  std::mutex mutex_;
  std::optional<Endpoints> endpoints_;
};

// "https://host:8443/a/b?c" -> {"https://host:8443", "/a/b?c"}; nullopt for anything but an
// absolute http or https address.
struct SplitUrl {
  std::string origin;
  std::string path;
};
std::optional<SplitUrl> split_url(const std::string& url);

// Percent-encoding of a query value.
std::string url_encode(const std::string& value);

}  // namespace ostrel::auth
