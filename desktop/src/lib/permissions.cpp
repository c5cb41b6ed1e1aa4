#include "permissions.h"

#include <algorithm>
#include <array>
#include <variant>

#include "url.h"

namespace ostrel {
namespace {

constexpr std::array<std::string_view, 5> kCommands{"app_info", "app_ready", "open_external",
                                                    "save_file", "sign_in"};

struct Grant {
  std::string_view window;
  std::array<std::string_view, 5> permissions;
};

// One grant: the main window gets every command; the sign-in window is deliberately absent.
constexpr std::array<Grant, 1> kGrants{{
    {"main", {"allow-app-info", "allow-app-ready", "allow-open-external", "allow-save-file", "allow-sign-in"}},
}};

}  // namespace

std::span<const std::string_view> bridge_commands() { return kCommands; }

std::string allow_permission(std::string_view command) {
  std::string name = "allow-" + std::string(command);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

namespace {
bool is_own_page(std::string_view page_uri, const PageOrigin& origin) {
  auto parsed = parse_url(page_uri);
  const auto* url = std::get_if<Url>(&parsed);
  return url && url->scheme == origin.scheme && url->host == origin.host;
}
}  // namespace

std::optional<std::string> command_refusal(std::string_view label, std::string_view command,
                                           std::string_view page_uri, const PageOrigin& origin) {
  if (std::find(kCommands.begin(), kCommands.end(), command) == kCommands.end())
    return "Command " + std::string(command) + " not found";
  std::string needed = allow_permission(command);
  for (const auto& grant : kGrants) {
    if (grant.window != label || !is_own_page(page_uri, origin)) continue;
    if (std::find(grant.permissions.begin(), grant.permissions.end(), needed) != grant.permissions.end())
      return std::nullopt;
  }
  return std::string(command) + " not allowed on window \"" + std::string(label) +
         "\", not allowed by ACL";
}

}  // namespace ostrel
