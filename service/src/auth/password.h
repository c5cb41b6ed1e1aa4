#pragma once
// Passwords: Argon2id hashes, the rules a new password must meet, and the slowing of repeated
// failures.
#include <optional>
#include <string>

#include "store/identity.h"

namespace ostrel::auth {

// Argon2id cost: one check takes about a fifth of a second on a small machine (bench/README.md).
inline constexpr unsigned long long password_ops = 3;
inline constexpr std::size_t password_memory = 64u << 20;

// libsodium's self-describing Argon2id text; empty when memory ran out.
std::string hash_password(const std::string& password);
bool check_password(const std::string& password, const std::string& hash);

// The sentence that refuses a new password, or nullopt when it will do.
std::optional<std::string> weak_password(const std::string& password, const std::string& email);

// Failed attempts slow later ones: after a few failures each further try must wait, longer the
// more there were. Keys are "account:{email}" and "address:{ip}". Counted in the store, so
// every instance of the service sees the same counts and a restart forgets nothing.
class Throttle {
 public:
  explicit Throttle(store::IdentityStore& store) : store_(store) {}
  // Seconds still to wait before `key` may try again (0: go ahead).
  int wait_seconds(const std::string& key);
  void failed(const std::string& key);
  void succeeded(const std::string& key);

  // An address may be a whole household behind one router, or every local user of a machine.
  static constexpr int free_tries_account = 5;
  static constexpr int free_tries_address = 20;

 private:
  store::IdentityStore& store_;
};

}  // namespace ostrel::auth
