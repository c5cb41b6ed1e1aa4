#pragma once
// The built-in OpenID provider's pieces that the service's own sign-in routes share with the
// provider's pages: its client, its signing key, its sign-ins and redeeming its codes.
#include <optional>
#include <string>

#include "auth/jwt.h"
#include "auth/password.h"
#include "http/config.h"
#include "store/identity.h"
#include "store/identity.h"

namespace ostrel::auth {

// The one client the built-in provider knows: the product itself in all its modes.
inline constexpr const char* builtin_client_id = "ostrel-budget";
// The provider's own sign-in cookie (pages under /id only).
inline constexpr const char* id_cookie = "ostrel_id";

inline constexpr int code_minutes = 5;
inline constexpr int id_session_days = 30;
inline constexpr int id_token_minutes = 10;
inline constexpr int access_token_minutes = 60;

// The redirect addresses the client may use: the desktop's loopback callback, the mobile
// shell's address and this service's browser-mode callback.
bool registered_redirect(const http::Config& config, const std::string& uri);


// The provider's key, made in the service's data folder on first use.
const Signer& signer(const http::Config& config);

struct CodeRedemption {
  bool ok = false;
  store::User user;
  std::optional<store::Id> id_session;
  std::optional<std::string> nonce;
  std::string reason;  // for the log and the token endpoint's description
};

// Takes a code the provider issued and checks it against the client, the redirect address and
// the PKCE verifier. The code is spent whatever the outcome.
CodeRedemption redeem_code(store::IdentityStore& store, const std::string& code,
                           const std::string& verifier, const std::string& redirect_uri,
                           const std::string& client_id);

}  // namespace ostrel::auth
