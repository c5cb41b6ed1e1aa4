#include "auth/password.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <array>
#include <condition_variable>
#include <string_view>

namespace ostrel::auth {

namespace {

// Each check holds its memory for its whole run: at most two at once, so a burst of sign-ins
// cannot take the machine's memory.
class Gate {
 public:
  void enter() {
    std::unique_lock lock(mutex_);
    free_.wait(lock, [&] { return inside_ < 2; });
    ++inside_;
  }
  void leave() {
    {
      std::lock_guard lock(mutex_);
      --inside_;
    }
    free_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  int inside_ = 0;
};

Gate& gate() {
  static Gate g;
  return g;
}

struct Inside {
  Inside() { gate().enter(); }
  ~Inside() { gate().leave(); }
};

// The commonest passwords of ten characters or more, in lower case.
constexpr std::array<std::string_view, 40> common = {
    "1234567890",    "12345678910",  "123456789a",    "0123456789",   "1111111111",
    "0987654321",    "1q2w3e4r5t",   "qwertyuiop",    "password12",   "password123",
    "password1234",  "passw0rd123",  "iloveyou12",    "qwerty1234",   "qwerty12345",
    "qwerty123456",  "1qaz2wsx3edc", "asdfghjkl1",    "asdfghjkl;",   "abcdefghij",
    "abc1234567",    "a123456789",   "aaaaaaaaaa",    "football123",  "liverpool1",
    "arsenal123",    "chelsea123",   "manchester",    "letmein123",   "welcome123",
    "sunshine123",   "princess123",  "monkey1234",   "changeme123",  "zaq12wsxcde",
    "123123123123",  "1234512345",   "123456abcd",   "abcd123456",   "qazwsxedc123"};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Characters, not bytes: a password of accented letters counts what the person typed.
std::size_t characters(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

std::string hash_password(const std::string& password) {
  Inside inside;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), password_ops, password_memory,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return {};
  return out;
}

bool check_password(const std::string& password, const std::string& hash) {
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  Inside inside;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::optional<std::string> weak_password(const std::string& password, const std::string& email) {
  if (characters(password) < 10) return "Your password needs at least 10 characters.";
  if (password.size() > 200) return "Your password can have at most 200 characters.";
  auto low = lower(password);
  if (std::find(common.begin(), common.end(), low) != common.end())
    return "That password is one of the commonest there are. Please choose another.";
  if (!email.empty() && low == lower(email))
    return "Your password can't be your e-mail address.";
  if (std::all_of(low.begin(), low.end(), [&](char c) { return c == low[0]; }))
    return "That password is one character repeated. Please choose another.";
  return std::nullopt;
}

namespace {

std::int64_t seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

int Throttle::wait_seconds(const std::string& key) {
  auto found = store_.sign_in_failures(key);
  int free_tries = key.rfind("address:", 0) == 0 ? free_tries_address : free_tries_account;
  if (!found || found->failures < free_tries) return 0;
  // 2 s after the first failure beyond the free ones, doubling to at most 15 minutes.
  int extra = std::min(found->failures - free_tries, 9);
  std::int64_t wait = std::min(2 << extra, 900);
  std::int64_t left = found->last_at + wait - seconds_now();
  return left > 0 ? static_cast<int>(left) + 1 : 0;
}

void Throttle::failed(const std::string& key) { store_.sign_in_failed(key, seconds_now()); }

void Throttle::succeeded(const std::string& key) { store_.sign_in_succeeded(key); }

}  // namespace ostrel::auth
