#include "auth/builtin.h"

#include <filesystem>
#include <fstream>
#include <iterator>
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


namespace {

// What an earlier version kept as a plain file in the data folder ("" when there is none).
std::string read_whole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

}  // namespace

std::string signing_key_pem(store::IdentityStore& store, const std::filesystem::path& data_dir) {
  const auto plain = data_dir / "id-signing-key.pem";
  auto held = store.signing_key();
  if (!held) {
    std::string pem = read_whole(plain);
    if (pem.empty() || !Signer::from_pem(pem)) pem = Signer::new_pem();
    if (pem.empty()) throw std::runtime_error("a sign-in key could not be made");
    held = store.keep_signing_key(pem);
  }
  std::error_code ec;
  std::filesystem::remove(plain, ec);
  return *held;
}

const Signer& signer(store::IdentityStore& store, const http::Config& config) {
  static std::once_flag once;
  static std::unique_ptr<Signer> key;
  std::call_once(once, [&] {
    key = Signer::from_pem(signing_key_pem(store, config.data_dir));
    if (!key) throw std::runtime_error("the sign-in key the store holds is not a private RSA key");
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
