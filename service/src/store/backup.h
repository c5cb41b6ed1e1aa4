#pragma once
// A person's whole data folder (the database, whose sealed columns include uploaded files, and
// the key that opens them) as one file, and back again.
#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::store {

// Copies the folder's database into `file` through SQLite's online backup, consistent even while
// the service writes, with the sealing key inside so the copy restores on its own. `file` is
// written whole or not at all, readable by its owner only. An error sentence on failure.
std::optional<std::string> back_up(const std::filesystem::path& data_dir, const std::filesystem::path& file);

// Replaces the folder's database and key with those of a backup. The service must not be running
// on the folder (the caller holds the folder's lock). Nothing changes when `file` is not a backup.
std::optional<std::string> restore(const std::filesystem::path& data_dir, const std::filesystem::path& file);

// Completes or undoes a restore that a crash cut short; run before the database is opened.
void finish_restore(const std::filesystem::path& data_dir);

// Holds the folder for one process: the service while it runs, or a restore. The descriptor is
// kept open for the life of the process; nullopt with `error` set when another holds it.
std::optional<int> lock_data_dir(const std::filesystem::path& data_dir, std::string& error);

}  // namespace ostrel::store
