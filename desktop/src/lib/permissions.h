// Which window may call which bridge command. Built in, read-only at run time.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "policy.h"

namespace ostrel {

std::span<const std::string_view> bridge_commands();

// "allow-open-external" for "open_external".
std::string allow_permission(std::string_view command);

// Nothing when the page at `page_uri` in `label`'s window may call `command`; otherwise the
// refusal the page sees. Grants hold only for the client's own pages: a page the main window was
// allowed to navigate to elsewhere (a localhost server, say) gets nothing.
std::optional<std::string> command_refusal(std::string_view label, std::string_view command,
                                           std::string_view page_uri, const PageOrigin& origin);

}  // namespace ostrel
