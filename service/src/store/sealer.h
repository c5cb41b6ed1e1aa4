#pragma once
// Encryption at rest for everything of a budget that came from a statement or a person's typing
// (payees, descriptions, notes, names of accounts and planned items, uploaded files, …). One
// secret key per data folder, kept away from the folder (store/keys.h); every value gets its
// own random nonce.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::store {

class Sealer {
 public:
  static constexpr std::size_t key_size = 32;
  using Key = std::array<unsigned char, key_size>;

  // `hash_key` keys the hashes the store finds equal values by. It outlives key rotations (the
  // values it hashed are not kept to hash again), so the folder keeps it sealed with the key.
  Sealer(const Key& key, const Key& hash_key);
  // Folders from before the hash key was kept derived it from the key.
  explicit Sealer(const Key& key);

  static Key random_key();

  // The same hashes under another key: what a rotation turns a folder to.
  Sealer with_key(const Key& key) const;
  const Key& key() const { return key_; }
  // Names the key where it is kept; tells nothing of the key itself.
  std::string key_id() const;
  static std::string key_id_of(const Key& key);

  // The hash key as the folder keeps it, and back.
  std::string sealed_hash_key() const;
  static std::optional<Sealer> with_sealed_hash_key(const Key& key, std::string_view sealed);

  // Empty text seals to an empty value and back, so the common empty payee or memo costs nothing.
  std::string seal(std::string_view plain) const;
  // nullopt when the value was not sealed with this key or was altered.
  std::optional<std::string> open(std::string_view sealed) const;

  // A keyed hash (32 bytes): lets the store find equal values without keeping them in the clear.
  std::string keyed_hash(std::string_view plain) const;

 private:
  Key key_;
  Key hash_key_;
};

}  // namespace ostrel::store
