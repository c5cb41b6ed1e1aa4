#pragma once
// Where a reading's temporary copies go: the OFX reader's copy of the file and libofx's own
// (both find the folder through TMPDIR). Each reading gets a folder of its own under the
// service's private one, which the service removes the moment the reading has ended, however
// it ended (a reader killed for its time leaves nothing behind).
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::statements {

// The service's private folder for readings: made (0700) and emptied of what a stop left, and
// named in TMPDIR for every reader from now on. Before any thread starts. An error sentence.
std::optional<std::string> prepare_reading_folder(const std::filesystem::path& folder);

// In a reading's process: its own folder, made and named in TMPDIR.
void enter_reading_folder();
// After the reading `pid` has ended: its folder and all in it gone.
void remove_reading_folder(pid_t pid);

}  // namespace ostrel::statements
