#pragma once
// Encryption at rest for the columns the terms promise are stored encrypted (payees,
// descriptions, notes, account names, uploaded files). One secret key per data directory;
// every value gets its own random nonce.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::store {

class Sealer {
 public:
  static constexpr std::size_t key_size = 32;
  using Key = std::array<unsigned char, key_size>;

  explicit Sealer(const Key& key);

  // Reads the key file, or creates it (mode 0600) when it does not exist yet. nullopt with
  // `error` set when the file exists but cannot be used.
  static std::optional<Sealer> from_key_file(const std::filesystem::path& path, std::string& error);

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
