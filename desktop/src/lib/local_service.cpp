#include "lib/local_service.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace ostrel {
namespace {

std::optional<int> parse_port(std::string_view text) {
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::optional<unsigned> ipv4(std::string_view host) {
  unsigned value = 0;
  int parts = 0;
  while (parts < 4) {
    unsigned part = 0;
    auto [end, ec] = std::from_chars(host.data(), host.data() + host.size(), part);
    if (ec != std::errc() || part > 255 || end == host.data()) return std::nullopt;
    value = value << 8 | part;
    ++parts;
    host.remove_prefix(static_cast<std::size_t>(end - host.data()));
    if (parts < 4) {
      if (host.empty() || host.front() != '.') return std::nullopt;
      host.remove_prefix(1);
    }
  }
  if (!host.empty()) return std::nullopt;
  return value;
}

// The kernel prints addresses as the bytes of the in-memory value, each 32-bit word in host order.
std::string kernel_hex(unsigned address) {
  unsigned char bytes[4] = {static_cast<unsigned char>(address >> 24), static_cast<unsigned char>(address >> 16),
                            static_cast<unsigned char>(address >> 8), static_cast<unsigned char>(address)};
  unsigned word = 0;
  for (int i = 3; i >= 0; --i) word = word << 8 | bytes[i];  // little-endian hosts
  char text[9];
  std::snprintf(text, sizeof text, "%08X", word);
  return text;
}

bool owner_in(std::string_view table, const std::vector<std::string>& addresses, int port, unsigned uid,
              PortOwner& owner) {
  char port_hex[5];
  std::snprintf(port_hex, sizeof port_hex, "%04X", port);
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // headings
  bool found = false;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, user;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> user)) continue;
    if (state != "0A") continue;  // listening
    auto colon = local.rfind(':');
    if (colon == std::string::npos || local.substr(colon + 1) != port_hex) continue;
    std::string address = local.substr(0, colon);
    bool matches = false;
    for (const auto& a : addresses) matches = matches || address == a;
    if (!matches) continue;
    found = true;
    if (std::to_string(uid) != user) {
      owner = PortOwner::Other;
      return true;
    }
    owner = PortOwner::Mine;
  }
  return found;
}

// A line as written, without its line end or trailing spaces.
std::string_view trim_end(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<LoopbackOrigin> loopback_origin(std::string_view origin) {
  constexpr std::string_view scheme = "http://";
  if (origin.substr(0, scheme.size()) != scheme) return std::nullopt;
  origin.remove_prefix(scheme.size());
  if (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  auto colon = origin.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto host = origin.substr(0, colon);
  auto address = ipv4(host);
  auto port = parse_port(origin.substr(colon + 1));
  if (!address || (*address >> 24) != 127 || !port) return std::nullopt;
  return LoopbackOrigin{std::string(host), *port};
}

PortOwner port_owner(std::string_view tcp, std::string_view tcp6, const LoopbackOrigin& origin, unsigned uid) {
  auto address = ipv4(origin.host);
  if (!address) return PortOwner::Free;
  std::string mine = kernel_hex(*address);
  PortOwner owner = PortOwner::Free;
  // Another user's listener anywhere on the port wins: it is never ours to use.
  bool v4 = owner_in(tcp, {mine, "00000000"}, origin.port, uid, owner);
  if (owner == PortOwner::Other) return owner;
  PortOwner owner6 = PortOwner::Free;
  bool v6 = owner_in(tcp6, {std::string(32, '0'), "0000000000000000FFFF0000" + mine}, origin.port, uid, owner6);
  if (owner6 == PortOwner::Other) return owner6;
  return v4 || v6 ? PortOwner::Mine : PortOwner::Free;
}

std::optional<LoopbackOrigin> background_origin(std::string_view text, std::string_view tcp, std::string_view tcp6,
                                                unsigned uid) {
  text = trim_end(text);
  auto origin = loopback_origin(text);
  if (!origin || port_owner(tcp, tcp6, *origin, uid) != PortOwner::Mine) return std::nullopt;
  return origin;
}

std::vector<std::filesystem::path> service_candidates(const std::filesystem::path& self,
                                                      const std::filesystem::path& installed_bindir,
                                                      std::string_view service_name) {
  auto dir = self.parent_path();
  return {dir / service_name, dir.parent_path() / "service" / service_name, installed_bindir / service_name};
}

std::optional<int> listening_port(std::string_view line) {
  constexpr std::string_view marker = "listening on http://";
  auto at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  auto rest = line.substr(at + marker.size());
  auto end = rest.find_first_of(", \n");
  rest = rest.substr(0, end);
  auto colon = rest.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return parse_port(rest.substr(colon + 1));
}

std::string service_error_sentence(std::string_view line, std::string_view service_name) {
  line = trim_end(line);
  std::string prefix = std::string(service_name) + ": ";
  if (line.substr(0, prefix.size()) == prefix) line.remove_prefix(prefix.size());
  std::string sentence(line);
  if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
  return sentence;
}

}  // namespace ostrel
