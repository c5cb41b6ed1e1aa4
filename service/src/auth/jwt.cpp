#include "auth/jwt.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <chrono>

#include "auth/tokens.h"

namespace ostrel::auth {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct BnFree {
  void operator()(BIGNUM* p) const { BN_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

std::string bn_bytes(const BIGNUM* bn) {
  std::string out(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

std::string rsa_param(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (!EVP_PKEY_get_bn_param(key, name, &bn)) return {};
  Bn owned(bn);
  return bn_bytes(bn);
}

Pkey rsa_public_from_jwk(const json& jwk) {
  if (!jwk.is_object() || jwk.value("kty", "") != "RSA") return nullptr;
  auto n = base64url_decode(jwk.value("n", ""));
  auto e = base64url_decode(jwk.value("e", ""));
  if (n.empty() || e.empty()) return nullptr;
  Bn bn_n(BN_bin2bn(reinterpret_cast<const unsigned char*>(n.data()), static_cast<int>(n.size()), nullptr));
  Bn bn_e(BN_bin2bn(reinterpret_cast<const unsigned char*>(e.data()), static_cast<int>(e.size()), nullptr));
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  if (!bld) return nullptr;
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn_n.get());
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, bn_e.get());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  OSSL_PARAM_BLD_free(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  if (ctx && params && EVP_PKEY_fromdata_init(ctx) > 0)
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  return Pkey(key);
}

bool rs256_verify(EVP_PKEY* key, const std::string& data, const std::string& signature) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) <= 0) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

}  // namespace

struct Signer::Key {
  Pkey pkey;
};

Signer::~Signer() = default;

std::string Signer::new_pem() {
  Pkey key(EVP_RSA_gen(2048));
  if (!key) return {};
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
  if (!out || PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return {};
  char* text = nullptr;
  long size = BIO_get_mem_data(out.get(), &text);
  return size > 0 ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

std::unique_ptr<Signer> Signer::from_pem(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  if (!in) return nullptr;
  auto signer = std::unique_ptr<Signer>(new Signer());
  signer->key_ = std::make_unique<Key>();
  signer->key_->pkey.reset(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
  if (!signer->key_->pkey || EVP_PKEY_get_base_id(signer->key_->pkey.get()) != EVP_PKEY_RSA) return nullptr;
  auto n = rsa_param(signer->key_->pkey.get(), OSSL_PKEY_PARAM_RSA_N);
  auto e = rsa_param(signer->key_->pkey.get(), OSSL_PKEY_PARAM_RSA_E);
  signer->kid_ = pkce_challenge(n).substr(0, 16);  // a short fingerprint of the public key
  signer->jwk_ = {{"kty", "RSA"}, {"use", "sig"}, {"alg", "RS256"},
                  {"kid", signer->kid_}, {"n", base64url(n)}, {"e", base64url(e)}};
  return signer;
}

std::string Signer::sign(const json& claims) const {
  json header = {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", kid_}};
  std::string input = base64url(header.dump()) + "." + base64url(claims.dump());
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::size_t length = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_->pkey.get()) <= 0 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(input.data()),
                     input.size()) <= 0)
    throw std::runtime_error("signing a token failed");
  std::string signature(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(input.data()), input.size()) <= 0)
    throw std::runtime_error("signing a token failed");
  signature.resize(length);
  return input + "." + base64url(signature);
}

std::optional<json> verify_jwt(const std::string& token, const json& jwks, std::string& reason) {
  auto first = token.find('.');
  auto second = first == std::string::npos ? first : token.find('.', first + 1);
  if (second == std::string::npos || token.find('.', second + 1) != std::string::npos) {
    reason = "the token is not three parts";
    return std::nullopt;
  }
  auto header = json::parse(base64url_decode(token.substr(0, first)), nullptr, false);
  auto claims = json::parse(base64url_decode(token.substr(first + 1, second - first - 1)), nullptr, false);
  auto signature = base64url_decode(token.substr(second + 1));
  if (!header.is_object() || !claims.is_object() || signature.empty()) {
    reason = "the token cannot be read";
    return std::nullopt;
  }
  // Only the algorithm we ask for: never "none", never a key's type chosen by the token.
  if (header.value("alg", "") != "RS256") {
    reason = "the token is not signed with RS256";
    return std::nullopt;
  }
  if (!jwks.is_object() || !jwks.contains("keys") || !jwks["keys"].is_array()) {
    reason = "the provider's key set cannot be read";
    return std::nullopt;
  }
  std::string kid = header.value("kid", "");
  const auto& keys = jwks["keys"];
  for (const auto& jwk : keys) {
    if (!jwk.is_object() || jwk.value("kty", "") != "RSA") continue;
    if (jwk.contains("use") && jwk.value("use", "") != "sig") continue;
    if (!kid.empty() ? jwk.value("kid", "") != kid : keys.size() != 1) continue;
    auto key = rsa_public_from_jwk(jwk);
    if (key && rs256_verify(key.get(), token.substr(0, second), signature)) return claims;
    reason = "the token's signature does not verify";
    return std::nullopt;
  }
  reason = "no key of the provider matches the token";
  return std::nullopt;
}

long long unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace ostrel::auth
