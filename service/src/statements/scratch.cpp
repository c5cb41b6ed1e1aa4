#include "statements/scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ostrel::statements {
namespace {

namespace fs = std::filesystem;

// The folder readings are made under: the service's TMPDIR, which a reading's own TMPDIR never
// changes in the service's process.
fs::path base() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? fs::path(dir) : fs::path("/tmp");
}

fs::path folder_of(const fs::path& base, pid_t pid) { return base / ("reading-" + std::to_string(pid)); }

}  // namespace

std::optional<std::string> prepare_reading_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return "cannot make " + folder.string() + ": " + ec.message();
  ::chmod(folder.c_str(), 0700);
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
  ::setenv("TMPDIR", folder.c_str(), 1);
  return std::nullopt;
}

void enter_reading_folder() {
  auto own = folder_of(base(), ::getpid());
  if (::mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) ::setenv("TMPDIR", own.c_str(), 1);
}

void remove_reading_folder(pid_t pid) {
  std::error_code ec;
  fs::remove_all(folder_of(base(), pid), ec);
}

}  // namespace ostrel::statements
