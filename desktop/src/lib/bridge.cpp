#include "bridge.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ostrel {
namespace {

ArgError invalid_arg(const BridgeCall& call, std::string_view key, std::string_view problem) {
  return {"invalid args `" + std::string(key) + "` for command `" + call.command + "`: " + std::string(problem)};
}

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

}  // namespace

std::variant<BridgeCall, ArgError> parse_bridge_message(std::string_view json_text) {
  auto message = nlohmann::json::parse(json_text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return ArgError{"invalid bridge message: expected an object"};
  auto command = message.find("command");
  if (command == message.end() || !command->is_string())
    return ArgError{"invalid bridge message: `command` must be a string"};
  BridgeCall call{command->get<std::string>(), nlohmann::json::object()};
  auto args = message.find("args");
  if (args == message.end() || args->is_null()) return call;
  if (!args->is_object()) return ArgError{"invalid args for command `" + call.command + "`: expected an object"};
  call.args = *args;
  return call;
}

std::string reply_ok(const nlohmann::json& value) {
  return nlohmann::json{{"ok", true}, {"value", value}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string reply_error(std::string_view message) {
  return nlohmann::json{{"ok", false}, {"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::variant<std::string, ArgError> string_arg(const BridgeCall& call, std::string_view key) {
  auto it = call.args.find(key);
  if (it == call.args.end()) return invalid_arg(call, key, "missing required key " + std::string(key));
  if (!it->is_string()) return invalid_arg(call, key, "expected a string");
  return it->get<std::string>();
}

std::variant<SaveFileArgs, ArgError> save_file_args(const BridgeCall& call) {
  auto name = string_arg(call, "name");
  if (auto* error = std::get_if<ArgError>(&name)) return *error;
  auto bytes = call.args.find("bytes");
  if (bytes == call.args.end()) return invalid_arg(call, "bytes", "missing required key bytes");
  if (!bytes->is_array()) return invalid_arg(call, "bytes", "expected an array of integers 0 to 255");
  SaveFileArgs out{std::get<std::string>(name), {}};
  out.bytes.reserve(bytes->size());
  for (const auto& b : *bytes) {
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
      return invalid_arg(call, "bytes", "expected an array of integers 0 to 255");
    out.bytes.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
  }
  return out;
}

std::optional<std::string> write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return os_error(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return os_error(err);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return os_error(errno);
  return std::nullopt;
}

}  // namespace ostrel
