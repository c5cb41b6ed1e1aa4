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
};

}  // namespace ostrel
