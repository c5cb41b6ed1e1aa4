// The program's own folders (web storage with the session token, caches, the service's data).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

// Makes `dir` (and its missing parents) exist with mode 0700, and takes group and other
// permissions off everything already inside it: folders made by older versions were readable
// by everyone. An error sentence when the folder cannot be made private.
std::optional<std::string> make_private_dir(const std::filesystem::path& dir);

}  // namespace ostrel
