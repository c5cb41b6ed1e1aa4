#include "store/sealer.h"

#include <sodium.h>

#include <cstring>

namespace ostrel::store {

namespace {

Sealer::Key derived(const Sealer::Key& key, std::uint64_t id, const char (&context)[crypto_kdf_CONTEXTBYTES]) {
  Sealer::Key out{};
  crypto_kdf_derive_from_key(out.data(), out.size(), id, context, key.data());
  return out;
}

constexpr char hash_context[crypto_kdf_CONTEXTBYTES] = {'o', 's', 't', 'r', 'h', 'a', 's', 'h'};
constexpr char id_context[crypto_kdf_CONTEXTBYTES] = {'o', 's', 't', 'r', 'k', 'e', 'y', 'i'};

}  // namespace

Sealer::Sealer(const Key& key, const Key& hash_key) : key_(key), hash_key_(hash_key) {}

Sealer::Sealer(const Key& key) : key_(key), hash_key_(derived(key, 1, hash_context)) {}

Sealer::Key Sealer::random_key() {
  Key key{};
  randombytes_buf(key.data(), key.size());
  return key;
}

Sealer Sealer::with_key(const Key& key) const { return Sealer(key, hash_key_); }

std::string Sealer::key_id_of(const Key& key) {
  auto id = derived(key, 2, id_context);
  char hex[2 * 16 + 1];
  sodium_bin2hex(hex, sizeof hex, id.data(), 16);
  return hex;
}

std::string Sealer::key_id() const { return key_id_of(key_); }

std::string Sealer::sealed_hash_key() const {
  return seal(std::string_view(reinterpret_cast<const char*>(hash_key_.data()), hash_key_.size()));
}

std::optional<Sealer> Sealer::with_sealed_hash_key(const Key& key, std::string_view sealed) {
  auto plain = Sealer(key, Key{}).open(sealed);
  if (!plain || plain->size() != key_size) return std::nullopt;
  Key hash{};
  std::memcpy(hash.data(), plain->data(), key_size);
  return Sealer(key, hash);
}

std::string Sealer::seal(std::string_view plain) const {
  if (plain.empty()) return {};
  std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        key_.data());
  return out;
}

std::optional<std::string> Sealer::open(std::string_view sealed) const {
  if (sealed.empty()) return std::string{};
  if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
  const auto* box = nonce + crypto_secretbox_NONCEBYTES;
  std::size_t box_size = sealed.size() - crypto_secretbox_NONCEBYTES;
  std::string plain(box_size - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, box_size,
                                 nonce, key_.data()) != 0)
    return std::nullopt;
  return plain;
}

std::string Sealer::keyed_hash(std::string_view plain) const {
  std::string out(32, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                     reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                     hash_key_.data(), hash_key_.size());
  return out;
}

}  // namespace ostrel::store
