#pragma once
// What the key's places (keys.cpp) and the backups (backup.cpp) share of a data folder's files.
// Only those two include this.
#include <filesystem>
#include <optional>

#include "store/sealer.h"

namespace ostrel::store::detail {

inline constexpr const char* database_name = "budget.sqlite";
// Where every folder kept its key until keys moved out of it.
inline constexpr const char* legacy_key_name = "secret.key";

// The key a file holds: nullopt unless it is there and exactly one key long.
std::optional<Sealer::Key> read_key_file(const std::filesystem::path& path);
// Makes a rename or removal in `dir` last through a crash.
void sync_dir(const std::filesystem::path& dir);

}  // namespace ostrel::store::detail
