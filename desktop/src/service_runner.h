// This user's budget service: used when it already answers, otherwise started and later stopped.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

class ServiceRunner {
 public:
  ServiceRunner() = default;
  ~ServiceRunner();
  ServiceRunner(const ServiceRunner&) = delete;
  ServiceRunner& operator=(const ServiceRunner&) = delete;

  // Decides at once where the page finds the service (so the policy and the page can be built),
  // and starts the service in the background when none of this user's answers there.
  void start(const std::string& configured_origin);

  const std::string& origin() const { return origin_; }
  bool settled() const { return settled_; }
  // The service's own first error line when it could not start.
  const std::optional<std::string>& error() const { return error_; }
  // Runs `done` on the main loop once the service answers or has failed (at once if it has).
  void when_settled(std::function<void()> done);

  // The page is loading again (the user pressed "Try again", say): a service of ours that has
  // ended, or never started, is started again on the same address, so a reload can work.
  void revive();

  // Stops the service if this program started it; waits a few seconds for it to finish.
  void stop();

 private:
  void launch(const std::string& host, int port);
  void read_line();
  void settle(std::optional<std::string> error);

  std::string origin_;
  bool settled_ = true;
  std::optional<std::string> error_;
  std::vector<std::function<void()>> waiting_;
  GSubprocess* process_ = nullptr;
  GDataInputStream* output_ = nullptr;
  GCancellable* cancel_ = nullptr;
  std::string first_line_;
  guint timeout_ = 0;
  bool ours_ = false;   // this program is the one to start the service
  bool ended_ = false;  // the service it started has ended
  std::string host_;
  int port_ = 0;
};

}  // namespace ostrel
