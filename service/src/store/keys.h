#pragma once
// Where a data folder's sealing key lives: never in the folder, so a copy of the folder alone
// opens nothing.
//
//   - The service started for one person (by the desktop program, or the user unit): the
//     person's secret store, found over the session bus; where none answers, a file readable by
//     them alone in $XDG_CONFIG_HOME/ostrel-budget/, said once in the log.
//   - A hosted service: the file given with --key-file, or the systemd credential "key-file".
//
// The folder's database names its key by an id that tells nothing of the key (table
// sealing_key, with the hash key sealed by the key), so the wrong key is told from the right one
// before anything is opened. A folder made before keys moved out holds its key beside the
// database (secret.key); its first start moves the key out, in an order a crash at any step
// cannot lose.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "store/sealer.h"

namespace SQLite {
class Database;
}

namespace ostrel::store {

struct KeyPlace {
  enum class Kind { file, credential, desktop };
  Kind kind = Kind::desktop;
  // file and credential: the key's file. desktop: the folder for the key's file where no secret
  // store answers.
  std::filesystem::path path;
};

// The place the program's options and environment name: --key-file, else the systemd
// credential "key-file" ($CREDENTIALS_DIRECTORY), else the desktop's.
KeyPlace key_place(const std::optional<std::filesystem::path>& key_file);

// The folder's key from its place: made there on a folder's first start, moved there from an
// older folder. nullopt with a sentence in `error` when it cannot be had.
std::optional<Sealer> open_key(const std::filesystem::path& data_dir, const KeyPlace& place, std::string& error);

// The folder's key without changing anything anywhere (a backup beside a running service).
std::optional<Sealer> read_key(const std::filesystem::path& data_dir, const KeyPlace& place, std::string& error);

// Seals everything in the folder again with a new key, in one transaction, and keeps the new key
// in the place; the old one is forgotten once the folder no longer needs it. The service must be
// stopped (the caller holds the folder's lock). An error sentence on failure.
std::optional<std::string> rotate_key(const std::filesystem::path& data_dir, const KeyPlace& place);

// Makes `to` the key `db` is sealed with, all in one transaction: every sealed value opened
// with `from` and sealed again, and the key's id and the hash key recorded. `retired` names a key
// the place may forget once this is in. Throws on failure.
void reseal_database(SQLite::Database& db, const Sealer& from, const Sealer& to, const std::string& retired = {});

// Records `sealer` as the key of `db`, which holds nothing sealed with another.
void record_key(SQLite::Database& db, const Sealer& sealer, const std::string& retired = {});
// The id of the key `db` names, if it names one.
std::optional<std::string> recorded_key_id(SQLite::Database& db);
// The folder's key under the record `db` holds, as `key` opens it (a backup's database).
std::optional<Sealer> recorded_sealer(SQLite::Database& db, const Sealer::Key& key);

// Keeps `key` in the place, so a folder sealed with it opens there; the key the place already
// holds whatever a folder says (a hosted service's file or credential), when it holds one.
std::optional<std::string> keep_key(const KeyPlace& place, const std::filesystem::path& data_dir, const Sealer::Key& key);
std::optional<Sealer::Key> fixed_key(const KeyPlace& place);

// Every sealed column as "table.column", for the tests that hold the list to the schema.
const std::vector<std::string>& sealed_columns();

}  // namespace ostrel::store
