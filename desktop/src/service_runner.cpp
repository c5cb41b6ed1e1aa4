#include "service_runner.h"

#include <glib/gstdio.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config.h"
#include "lib/local_service.h"
#include "lib/private_dir.h"

namespace ostrel {
namespace {

constexpr guint kStartLimitSeconds = 30;

std::string read_text(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A port the kernel has just found free on `host`; the service binds it a moment later.
int free_port(const std::string& host) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

std::optional<std::filesystem::path> find_service() {
  std::string name(config::kServiceProgramName);
  if (const char* chosen = g_getenv("OSTREL_BUDGET_SERVICE"); chosen && *chosen) return std::filesystem::path(chosen);
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  for (const auto& candidate : service_candidates(self, std::string(config::kInstalledBindir), name))
    if (!ec && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  return std::nullopt;
}

}  // namespace

ServiceRunner::~ServiceRunner() { stop(); }

void ServiceRunner::start(const std::string& configured_origin) {
  origin_ = configured_origin;
  // Tests that bring their own service (or none) say so; the shipped program always looks.
  const char* chosen = g_getenv("OSTREL_BUDGET_SERVICE");
  if (chosen && std::string(chosen) == "none") return;
  auto loopback = loopback_origin(configured_origin);
  if (!loopback) return;  // a service elsewhere is not ours to start
  const std::string tcp = read_text("/proc/net/tcp"), tcp6 = read_text("/proc/net/tcp6");
  // This user's background service, wherever it found a port: the data folder is its.
  g_autofree char* named = g_build_filename(g_get_user_runtime_dir(), config::kProgramName.data(), "service-origin", nullptr);
  if (auto running = background_origin(read_text(named), tcp, tcp6, ::getuid())) {
    origin_ = running->serialize();
    return;
  }
  switch (port_owner(tcp, tcp6, *loopback, ::getuid())) {
    case PortOwner::Mine:
      return;
    case PortOwner::Free:
      return launch(loopback->host, loopback->port);
    case PortOwner::Other: {
      // Another person on this machine has the usual port: this user gets a service of their own.
      int port = free_port(loopback->host);
      if (port == 0) {
        settled_ = false;
        settle("No free port for the budget service on " + loopback->host + ".");
        return;
      }
      origin_ = LoopbackOrigin{loopback->host, port}.serialize();
      return launch(loopback->host, port);
    }
  }
}

void ServiceRunner::launch(const std::string& host, int port) {
  ours_ = true;
  ended_ = false;
  host_ = host;
  port_ = port;
  first_line_.clear();
  settled_ = false;
  auto program = find_service();
  if (!program) {
    settle("The budget service (" + std::string(config::kServiceProgramName) + ") is not installed.");
    return;
  }
  g_autofree char* data = g_build_filename(g_get_user_data_dir(), config::kProgramName.data(), nullptr);
  if (auto error = make_private_dir(data)) {
    settle("Cannot prepare the budget's folder: " + *error + ".");
    return;
  }
  std::string listen = host + ":" + std::to_string(port);
  g_autoptr(GSubprocessLauncher) launcher =
      g_subprocess_launcher_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  // Should this program die without stopping it, the service goes with it.
  g_subprocess_launcher_set_child_setup(launcher, [](gpointer) { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
  GError* error = nullptr;
  process_ = g_subprocess_launcher_spawn(launcher, &error, program->c_str(), "--listen", listen.c_str(), "--data", data,
                                         nullptr);
  if (!process_) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    settle("The budget service could not start: " + text + ".");
    return;
  }
  cancel_ = g_cancellable_new();
  output_ = g_data_input_stream_new(g_subprocess_get_stderr_pipe(process_));
  timeout_ = g_timeout_add_seconds(kStartLimitSeconds, [](gpointer p) -> gboolean {
    auto* self = static_cast<ServiceRunner*>(p);
    self->timeout_ = 0;
    self->settle("The budget service did not start within " + std::to_string(kStartLimitSeconds) + " seconds.");
    return G_SOURCE_REMOVE;
  }, this);
  read_line();
}

void ServiceRunner::read_line() {
  g_data_input_stream_read_line_async(
      output_, G_PRIORITY_DEFAULT, cancel_,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        GError* error = nullptr;
        gsize length = 0;
        char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, &error);
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;  // `p` may be gone
        }
        g_clear_error(&error);
        auto* self = static_cast<ServiceRunner*>(p);
        if (!line) {  // the service ended
          self->ended_ = true;
          if (!self->settled_) {
            std::string name(config::kServiceProgramName);
            self->settle(self->first_line_.empty() ? "The budget service stopped as it started."
                                                   : service_error_sentence(self->first_line_, name));
          }
          return;
        }
        // Its log goes on to ours, so one place shows both programs' lines.
        std::fprintf(stderr, "%s\n", line);
        if (self->first_line_.empty()) self->first_line_ = line;
        if (!self->settled_ && listening_port(line)) self->settle(std::nullopt);
        g_free(line);
        self->read_line();
      },
      this);
}

void ServiceRunner::settle(std::optional<std::string> error) {
  if (timeout_) g_source_remove(timeout_);
  timeout_ = 0;
  if (settled_) return;
  settled_ = true;
  error_ = std::move(error);
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& done : waiting) done();
}

void ServiceRunner::when_settled(std::function<void()> done) {
  if (settled_) return done();
  waiting_.push_back(std::move(done));
}

void ServiceRunner::revive() {
  if (!ours_ || !settled_ || (process_ && !ended_)) return;
  if (cancel_) g_cancellable_cancel(cancel_);
  g_clear_object(&output_);
  g_clear_object(&cancel_);
  g_clear_object(&process_);
  error_.reset();
  launch(host_, port_);
}

void ServiceRunner::stop() {
  if (timeout_) g_source_remove(timeout_);
  timeout_ = 0;
  if (cancel_) g_cancellable_cancel(cancel_);
  if (process_) {
    // A signal lets it finish what it is writing; one that hangs is ended after a few seconds.
    g_subprocess_send_signal(process_, SIGTERM);
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    bool ended = false;
    g_subprocess_wait_async(process_, nullptr, [](GObject*, GAsyncResult*, gpointer p) { *static_cast<bool*>(p) = true; },
                            &ended);
    gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!ended && g_get_monotonic_time() < deadline) {
      if (!g_main_context_iteration(context, FALSE)) g_usleep(10000);
    }
    if (!ended) {
      g_subprocess_force_exit(process_);
      g_subprocess_wait(process_, nullptr, nullptr);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_clear_object(&process_);
  }
  g_clear_object(&output_);
  g_clear_object(&cancel_);
}

}  // namespace ostrel
