// Which window may call which bridge command. Built in, read-only at run time.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ostrel {

std::span<const std::string_view> bridge_commands();

// "allow-open-external" for "open_external".
std::string allow_permission(std::string_view command);

// Nothing when `label`'s window may call `command`; otherwise the refusal the page sees.
std::optional<std::string> command_refusal(std::string_view label, std::string_view command);

}  // namespace ostrel
