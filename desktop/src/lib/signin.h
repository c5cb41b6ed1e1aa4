// The sign-in flow without its windows: the trust rule, the one-shot reply and the hook's steps.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "policy.h"
#include "url.h"

namespace ostrel {

inline constexpr std::string_view kSignInCancelled = "Sign-in was cancelled.";

struct Outcome {
  bool ok;
  std::string text;  // the callback address, or the failure message
};

// The receiving end of one call. wait() blocks until an answer arrives or every sender is gone.
class Reply {
 public:
  Outcome wait();
  std::optional<Outcome> try_get();  // without waiting; for tests and polling

 private:
  friend class ReplySlot;
  void deliver(std::optional<Outcome> outcome);

  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<Outcome> value_;
  bool closed_ = false;
};

// The single-use sender, shared by the navigation hook and the destroyed handler. Whoever takes it
// first answers; later takers find it empty. Dropping it unanswered ends the call as cancelled.
class ReplySlot {
 public:
  explicit ReplySlot(std::shared_ptr<Reply> reply) : sender_(std::move(reply)) {}
  ~ReplySlot();
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;

  bool answer(Outcome outcome);  // true when this call was the one that answered

 private:
  std::mutex mutex_;
  std::shared_ptr<Reply> sender_;
};

// The window operations the flow needs, so it can be driven without a display.
class SignInWindows {
 public:
  virtual ~SignInWindows() = default;
  // Asks an existing "signin" window to close; no window is not an error.
  virtual void close_signin() = 0;
  // Opens the window on `url`, wiring its hook and destroyed handler to `slot`. An error text on failure.
  virtual std::optional<std::string> open_signin(const Url& url, std::shared_ptr<ReplySlot> slot) = 0;
};

// The rule for a sign-in's first address: https on the provider's host, or the service's own
// origin. The parser's message, or kNotOstrelId, or the parsed address.
std::variant<Url, std::string> check_signin_address(std::string_view text, const SignInTrust& trust);

// Steps 1 to 7 of a call: on success the caller waits on the returned Reply (off the main thread).
std::variant<std::shared_ptr<Reply>, std::string> begin_sign_in(std::string_view url_text,
                                                                const SignInTrust& trust,
                                                                SignInWindows& windows);

// The sign-in window's navigation hook. On the callback it answers the slot and asks for the
// window to be closed later through `schedule_close`, then refuses. Pages of the trusted service
// origin (the service's own sign-in) stay in the window. The window's `first` navigation is its
// first address as the web view reads it: unless that passes check_signin_address too, the call
// fails with its message and the window closes; later hops go as signin_window_navigation says.
Navigation on_signin_navigation(std::string_view target, ReplySlot& slot,
                                const std::function<void()>& schedule_close, const SignInTrust& trust = {},
                                bool first = false);

// The destroyed handler.
void on_signin_destroyed(ReplySlot& slot);

}  // namespace ostrel
