#pragma once
// Signed JSON web tokens (RS256): the built-in provider signs its ID and access tokens with a key
// of its own, and ID tokens from an outside provider are checked against its published keys.
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace ostrel::auth {

using json = nlohmann::json;

class Signer {
 public:
  // The signer of a private RSA key written as PEM; nullptr when `pem` is not one.
  static std::unique_ptr<Signer> from_pem(const std::string& pem);
  // A new 2048-bit RSA private key as PEM; empty when none could be made.
  static std::string new_pem();
  ~Signer();
  Signer(const Signer&) = delete;
  Signer& operator=(const Signer&) = delete;

  std::string sign(const json& claims) const;
  // The public key as a JSON web key set.
  json jwks() const { return json{{"keys", json::array({jwk_})}}; }
  const std::string& kid() const { return kid_; }

 private:
  Signer() = default;
  struct Key;
  std::unique_ptr<Key> key_;
  json jwk_;
  std::string kid_;
};

// The claims of `token` when its RS256 signature verifies with a key of `jwks` (by `kid`, or
// the set's only key); nullopt with the reason (for the log) otherwise. Only the signature is
// checked here: issuer, audience, expiry and nonce are the caller's.
std::optional<json> verify_jwt(const std::string& token, const json& jwks, std::string& reason);

// Seconds since the epoch.
long long unix_now();

}  // namespace ostrel::auth
