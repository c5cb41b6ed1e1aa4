// The bridge's wire format: what a page posts, what it gets back, and each command's arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrel {

struct BridgeCall {
  std::string command;
  nlohmann::json args;  // always an object
};

struct ArgError {
  std::string text;
};

// The page posts {"command": "...", "args": {...}} as JSON text.
std::variant<BridgeCall, ArgError> parse_bridge_message(std::string_view json_text);

// The reply travels as JSON text the injected script unwraps: {"ok":true,"value":…} or
// {"ok":false,"error":"…"}.
std::string reply_ok(const nlohmann::json& value);
std::string reply_error(std::string_view message);

std::variant<std::string, ArgError> string_arg(const BridgeCall& call, std::string_view key);

struct SaveFileArgs {
  std::string name;
  std::vector<std::uint8_t> bytes;
};
std::variant<SaveFileArgs, ArgError> save_file_args(const BridgeCall& call);

// Creates or truncates `path` (0666 under the umask) and writes every byte. The system's error
// text with its number on failure; a partial file stays as it is.
std::optional<std::string> write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace ostrel
