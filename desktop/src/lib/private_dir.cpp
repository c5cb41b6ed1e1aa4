#include "lib/private_dir.h"

#include <sys/stat.h>

#include <cerrno>

namespace ostrel {

std::optional<std::string> make_private_dir(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  // mkdir with the final mode, so there is no moment in which the folder is open to others.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return "cannot create " + dir.string() + ": " + std::generic_category().message(errno);
  if (!fs::is_directory(dir, ec)) return dir.string() + " is not a folder";
  if (::chmod(dir.c_str(), 0700) != 0)
    return "cannot make " + dir.string() + " private: " + std::generic_category().message(errno);
  // Links are left alone: what they point at is not ours to change.
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_symlink(ec)) continue;
    fs::permissions(it->path(), fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove, ec);
    ec.clear();
  }
  return std::nullopt;
}

}  // namespace ostrel
