// Finding or starting this user's budget service on loopback: the pure decisions, no GLib.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

struct LoopbackOrigin {
  std::string host;  // an IPv4 loopback address, such as 127.0.0.1
  int port = 0;
  std::string serialize() const { return "http://" + host + ":" + std::to_string(port); }
};

// Only a plain-http origin on an IPv4 loopback address with a port is one the program may serve
// itself; anything else (an https service, a name) is left to whoever configured it.
std::optional<LoopbackOrigin> loopback_origin(std::string_view origin);

enum class PortOwner { Free, Mine, Other };

// Who listens where `origin` points, from the text of /proc/net/tcp and /proc/net/tcp6: a wildcard
// listener answers loopback too. Another user's service must never be used: it holds their budgets.
PortOwner port_owner(std::string_view tcp, std::string_view tcp6, const LoopbackOrigin& origin, unsigned uid);

// A service this user keeps running in the background (the systemd user unit) writes where it
// listens to a file in the runtime folder, since on a shared machine another person may hold
// the usual port; `text` is that file's. Its origin when it is one this program may use: plain
// http on IPv4 loopback, listening as `uid`.
std::optional<LoopbackOrigin> background_origin(std::string_view text, std::string_view tcp, std::string_view tcp6,
                                                unsigned uid);

// Where the service program may be, in order: beside this program, in a build tree's service
// folder, then the installed path.
std::vector<std::filesystem::path> service_candidates(const std::filesystem::path& self,
                                                      const std::filesystem::path& installed_bindir,
                                                      std::string_view service_name);

// The port of the service's "listening on http://HOST:PORT, …" line; nothing for other lines.
std::optional<int> listening_port(std::string_view line);

// The sentence of one of the service's error lines, without its program-name prefix.
std::string service_error_sentence(std::string_view line, std::string_view service_name);

}  // namespace ostrel
