#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// The CSP sources ('sha256-…', space-separated) of an HTML page's inline scripts: every <script>
// element without a src attribute. Empty when there are none.
std::string inline_script_hashes(std::string_view html);

}  // namespace ostrel
