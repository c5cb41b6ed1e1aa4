#include "auth/builtin.h"

#include <memory>
#include <mutex>
#include <stdexcept>

#include "auth/tokens.h"
#include "store/identity.h"

namespace ostrel::auth {

bool registered_redirect(const http::Config& config, const std::string& uri) {
  return uri == http::Config::desktop_callback || uri == http::Config::mobile_callback ||
         uri == config.own_origin() + "/auth/callback";
}


const Signer& signer(const http::Config& config) {
  static std::once_flag once;
  static std::unique_ptr<Signer> key;
  std::call_once(once, [&] {
    std::string error;
    key = Signer::load_or_create(config.data_dir / "id-signing-key.pem", error);
    if (!key) throw std::runtime_error(error);
  });
  return *key;
}


CodeRedemption redeem_code(store::IdentityStore& store, const std::string& code,
                           const std::string& verifier, const std::string& redirect_uri,
                           const std::string& client_id) {
  CodeRedemption out;
  auto grant = store.take_auth_code(token_hash(code));
  if (!grant) {
    out.reason = "the code is unknown, used or expired";
    return out;
  }
  if (grant->client_id != client_id) {
    out.reason = "the code was issued to another client";
    return out;
  }
  if (grant->redirect_uri != redirect_uri) {
    out.reason = "the redirect address differs from the one the code was issued for";
    return out;
  }
  if (verifier.size() < 43 || verifier.size() > 128 ||
      !same_secret(pkce_challenge(verifier), grant->challenge)) {
    out.reason = "the PKCE verifier does not match the challenge";
    return out;
  }
  auto login = store.login_of(grant->user_id);
  if (!login) {
    out.reason = "the person no longer has an account";
    return out;
  }
  out.ok = true;
  out.user = store::User{login->user_id, "local|" + login->sub, login->email, login->name};
  out.id_session = grant->id_session_id;
  out.nonce = grant->nonce;
  return out;
}

}  // namespace ostrel::auth
