#pragma once
// A person's whole data folder (the database, whose sealed columns include uploaded files) as
// one file, and back again. The backup carries the folder's key sealed with a passphrase the
// person chooses (Argon2id): the file alone, without the passphrase, opens nothing.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "store/keys.h"

namespace ostrel::store {

// The shortest passphrase a backup takes.
inline constexpr std::size_t shortest_passphrase = 8;

// Copies the folder's database into `file` through SQLite's online backup, consistent even while
// the service writes, with the folder's key inside sealed by `passphrase`. `file` is written
// whole or not at all, readable by its owner only. An error sentence on failure.
std::optional<std::string> back_up(const std::filesystem::path& data_dir, const KeyPlace& place,
                                   const std::filesystem::path& file, const std::string& passphrase);

// Asks for the backup's passphrase when it needs one; nullopt when none can be had.
using Passphrase = std::function<std::optional<std::string>()>;

// Replaces the folder's database with a backup's, the key kept in `place` first (or, where the
// place holds a key of its own, the backup sealed again with that key). The service must not be
// running on the folder (the caller holds the folder's lock). Nothing changes when `file` is not
// a backup or the passphrase does not open it. Backups from before passphrases (the key inside as
// it is) still restore.
std::optional<std::string> restore(const std::filesystem::path& data_dir, const KeyPlace& place,
                                   const std::filesystem::path& file, const Passphrase& passphrase);

// Completes or undoes a restore of an older version that a crash cut short; run before the
// database is opened.
void finish_restore(const std::filesystem::path& data_dir);

// Holds the folder for one process: the service while it runs, or a restore. The descriptor is
// kept open for the life of the process; nullopt with `error` set when another holds it.
std::optional<int> lock_data_dir(const std::filesystem::path& data_dir, std::string& error);

}  // namespace ostrel::store
