#include "store/backup.h"

#include <fcntl.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "store/key_files.h"

namespace ostrel::store {
namespace {

namespace fs = std::filesystem;

using namespace detail;

constexpr const char* kPendingKey = "secret.key.restoring";
// The table that carries the key inside a backup; never left in a live database.
constexpr const char* kKeyTable = "backup_sealing_key";

struct Db {
  sqlite3* handle = nullptr;
  ~Db() { sqlite3_close_v2(handle); }
};

std::optional<std::string> open_db(const fs::path& path, int flags, Db& db) {
  if (sqlite3_open_v2(path.c_str(), &db.handle, flags, nullptr) != SQLITE_OK)
    return std::string(db.handle ? sqlite3_errmsg(db.handle) : "out of memory");
  sqlite3_busy_timeout(db.handle, 5000);
  return std::nullopt;
}

bool exec(Db& db, const std::string& sql) { return sqlite3_exec(db.handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

// Pages are copied in one pass inside one read transaction: a consistent picture of the moment.
std::optional<std::string> copy_db(Db& from, Db& to) {
  sqlite3_backup* backup = sqlite3_backup_init(to.handle, "main", from.handle, "main");
  if (!backup) return std::string(sqlite3_errmsg(to.handle));
  int rc;
  while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) return std::string(sqlite3_errstr(rc));
  return std::nullopt;
}

// The key a database carries in its key table, if it has one.
std::optional<std::string> carried_key(Db& db) {
  sqlite3_stmt* stmt = nullptr;
  std::string sql = std::string("SELECT key FROM ") + kKeyTable;
  if (sqlite3_prepare_v2(db.handle, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return std::nullopt;
  std::optional<std::string> key;
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_bytes(stmt, 0) == static_cast<int>(Sealer::key_size))
    key = std::string(static_cast<const char*>(sqlite3_column_blob(stmt, 0)), Sealer::key_size);
  if (sqlite3_step(stmt) != SQLITE_DONE) key.reset();  // exactly one row
  sqlite3_finalize(stmt);
  return key;
}

bool has_table(Db& db, const char* table) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db.handle, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &stmt,
                         nullptr) != SQLITE_OK)
    return false;
  sqlite3_bind_text(stmt, 1, table, -1, SQLITE_STATIC);
  bool found = sqlite3_step(stmt) == SQLITE_ROW;
  sqlite3_finalize(stmt);
  return found;
}

}  // namespace

std::optional<int> lock_data_dir(const fs::path& data_dir, std::string& error) {
  auto path = data_dir / "service.lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot open " + path.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    error = "another budget service is using " + data_dir.string() + "; stop it first";
    return std::nullopt;
  }
  return fd;
}

namespace {

// The table that carries the key inside a backup, sealed with the passphrase; never left in a
// live database. Backups from before passphrases carried it plain in kKeyTable.
constexpr const char* kBackupKeyTable = "backup_key";

struct Wrapped {
  std::string salt, box;  // box: nonce, then the key sealed with the passphrase's key
  long long ops = 0, mem = 0;
};

std::optional<Sealer::Key> passphrase_key(const std::string& passphrase, const std::string& salt, long long ops,
                                          long long mem) {
  if (salt.size() != crypto_pwhash_SALTBYTES || ops <= 0 || mem <= 0 ||
      static_cast<unsigned long long>(ops) > crypto_pwhash_OPSLIMIT_MAX ||
      static_cast<std::size_t>(mem) > (std::size_t{1} << 31))
    return std::nullopt;
  Sealer::Key out{};
  if (crypto_pwhash(out.data(), out.size(), passphrase.data(), passphrase.size(),
                    reinterpret_cast<const unsigned char*>(salt.data()), static_cast<unsigned long long>(ops),
                    static_cast<std::size_t>(mem), crypto_pwhash_ALG_ARGON2ID13) != 0)
    return std::nullopt;
  return out;
}

Wrapped wrap(const Sealer::Key& key, const std::string& passphrase) {
  Wrapped w;
  w.salt.resize(crypto_pwhash_SALTBYTES);
  randombytes_buf(w.salt.data(), w.salt.size());
  w.ops = crypto_pwhash_OPSLIMIT_MODERATE;
  w.mem = crypto_pwhash_MEMLIMIT_MODERATE;
  auto sealing = passphrase_key(passphrase, w.salt, w.ops, w.mem);
  if (!sealing) throw std::runtime_error("out of memory for the passphrase");
  w.box = Sealer(*sealing).seal(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  sodium_memzero(sealing->data(), sealing->size());
  return w;
}

std::string blob_of(SQLite::Column c) {
  return std::string(static_cast<const char*>(c.getBlob()), static_cast<std::size_t>(c.getBytes()));
}

std::optional<std::string> copy_whole(SQLite::Database& from, SQLite::Database& to) {
  Db f, t;
  f.handle = from.getHandle();
  t.handle = to.getHandle();
  auto error = copy_db(f, t);
  f.handle = t.handle = nullptr;  // owned by SQLiteCpp
  return error;
}

}  // namespace

std::optional<std::string> back_up(const fs::path& data_dir, const KeyPlace& place, const fs::path& file,
                                   const std::string& passphrase) {
  auto database = data_dir / database_name;
  if (!fs::exists(database)) return "there is no budget data in " + data_dir.string() + " to back up";
  if (passphrase.size() < shortest_passphrase)
    return "a backup's passphrase needs at least " + std::to_string(shortest_passphrase) + " characters";
  std::string error;
  auto sealer = read_key(data_dir, place, error);
  if (!sealer) return error;
  fs::path partial = file;
  partial += ".partial";
  std::error_code ec;
  fs::remove(partial, ec);
  try {
    // Created private, before any byte of the budgets is in it.
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot write " + partial.string() + ": " + std::strerror(errno);
    ::close(fd);
    {
      SQLite::Database from(database.string(), SQLite::OPEN_READONLY);
      from.setBusyTimeout(5000);
      SQLite::Database to(partial.string(), SQLite::OPEN_READWRITE);
      if (auto failed = copy_whole(from, to)) throw std::runtime_error(*failed);
      // One self-contained file: no write-ahead log beside it.
      to.exec("PRAGMA journal_mode = DELETE");
      if (!recorded_key_id(to)) record_key(to, *sealer);  // a folder not yet started by this version
      auto w = wrap(sealer->key(), passphrase);
      to.exec(std::string("DROP TABLE IF EXISTS ") + kKeyTable);
      to.exec(std::string("CREATE TABLE ") + kBackupKeyTable +
              " (salt BLOB NOT NULL, ops INTEGER NOT NULL, mem INTEGER NOT NULL, box BLOB NOT NULL)");
      SQLite::Statement q(to, std::string("INSERT INTO ") + kBackupKeyTable + " VALUES (?, ?, ?, ?)");
      q.bind(1, w.salt.data(), static_cast<int>(w.salt.size()));
      q.bind(2, static_cast<int64_t>(w.ops));
      q.bind(3, static_cast<int64_t>(w.mem));
      q.bind(4, w.box.data(), static_cast<int>(w.box.size()));
      q.exec();
    }
    int sync = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
    if (sync >= 0) {
      ::fsync(sync);
      ::close(sync);
    }
  } catch (const std::exception& e) {
    fs::remove(partial, ec);
    return std::string("the backup failed: ") + e.what();
  }
  fs::rename(partial, file, ec);
  if (ec) {
    fs::remove(partial, ec);
    return "cannot write " + file.string() + ": " + ec.message();
  }
  sync_dir(file.has_parent_path() ? file.parent_path() : fs::path("."));
  return std::nullopt;
}

std::optional<std::string> restore(const fs::path& data_dir, const KeyPlace& place, const fs::path& file,
                                   const Passphrase& passphrase) {
  std::string not_backup = file.string() + " is not a backup of Ostrel Budget";
  if (!fs::is_regular_file(file)) return file.string() + " is not a file that can be read";
  try {
    // The backup is made ready in memory: its key table out, its key named, sealed again where
    // the place keeps a key of its own. Only then does it replace the folder's database, whole.
    SQLite::Database staging(":memory:", SQLite::OPEN_READWRITE);
    {
      Db from;
      if (open_db(file, SQLITE_OPEN_READONLY, from)) return not_backup;
      sqlite3_stmt* stmt = nullptr;
      std::string check;
      if (sqlite3_prepare_v2(from.handle, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW)
        check = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      sqlite3_finalize(stmt);
      if (check != "ok") return not_backup + " (or it is damaged)";
      Db to;
      to.handle = staging.getHandle();
      auto failed = copy_db(from, to);
      to.handle = nullptr;
      if (failed) return not_backup;
    }
    if (!staging.tableExists("schema_migrations")) return not_backup;

    std::optional<Sealer> sealer;
    if (staging.tableExists(kBackupKeyTable)) {
      SQLite::Statement q(staging, std::string("SELECT salt, ops, mem, box FROM ") + kBackupKeyTable);
      if (!q.executeStep()) return not_backup;
      Wrapped w{blob_of(q.getColumn(0)), blob_of(q.getColumn(3)), q.getColumn(1).getInt64(), q.getColumn(2).getInt64()};
      auto given = passphrase();
      if (!given) return "restoring " + file.string() + " needs the passphrase it was made with";
      auto opening = passphrase_key(*given, w.salt, w.ops, w.mem);
      auto plain = opening ? Sealer(*opening).open(w.box) : std::nullopt;
      if (!plain || plain->size() != Sealer::key_size)
        return "that passphrase does not open " + file.string() + "; nothing was changed";
      Sealer::Key key{};
      std::memcpy(key.data(), plain->data(), key.size());
      sodium_memzero(plain->data(), plain->size());
      sealer = recorded_sealer(staging, key);
      if (!sealer) return not_backup + " (its key record is damaged)";
    } else if (staging.tableExists(kKeyTable)) {
      SQLite::Statement q(staging, std::string("SELECT key FROM ") + kKeyTable);
      if (!q.executeStep() || q.getColumn(0).getBytes() != static_cast<int>(Sealer::key_size)) return not_backup;
      Sealer::Key key{};
      std::memcpy(key.data(), q.getColumn(0).getBlob(), key.size());
      sealer = Sealer(key);  // an older backup: the hash key was the key's own
    } else {
      return not_backup;
    }
    staging.exec(std::string("DROP TABLE IF EXISTS ") + kBackupKeyTable);
    staging.exec(std::string("DROP TABLE IF EXISTS ") + kKeyTable);

    // The key of the database being replaced may be forgotten by the place once this is in.
    std::string retired;
    if (fs::exists(data_dir / database_name)) {
      SQLite::Database live((data_dir / database_name).string(), SQLite::OPEN_READONLY);
      live.setBusyTimeout(5000);
      if (auto id = recorded_key_id(live); id && *id != sealer->key_id()) retired = *id;
    }
    if (auto fixed = fixed_key(place); fixed && *fixed != sealer->key()) {
      reseal_database(staging, *sealer, sealer->with_key(*fixed), retired);
    } else {
      if (auto failed = keep_key(place, data_dir, sealer->key())) return "cannot keep the backup's key: " + *failed;
      record_key(staging, *sealer, retired);
    }

    SQLite::Database live((data_dir / database_name).string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    live.setBusyTimeout(5000);
    // The copy replaces the whole database in one transaction.
    if (auto failed = copy_whole(staging, live)) return "the restore failed: " + *failed;
  } catch (const std::exception& e) {
    return std::string("the restore failed: ") + e.what();
  }
  // A key an older version kept beside the database opened only what was just replaced.
  std::error_code ec;
  if (fs::remove(data_dir / legacy_key_name, ec)) sync_dir(data_dir);
  return std::nullopt;
}

void finish_restore(const fs::path& data_dir) {
  auto database = data_dir / database_name;
  auto pending = data_dir / kPendingKey;
  std::error_code ec;
  if (!fs::exists(database)) {
    fs::remove(pending, ec);
    return;
  }
  Db db;
  if (open_db(database, SQLITE_OPEN_READWRITE, db)) return;
  auto carried = has_table(db, kKeyTable) ? carried_key(db) : std::nullopt;
  if (fs::exists(pending)) {
    auto waiting = read_key_file(pending);
    bool copied = carried && waiting && std::memcmp(carried->data(), waiting->data(), Sealer::key_size) == 0;
    // The database came in: its key goes with it. It did not: the old pair stays as it was.
    if (copied) {
      fs::rename(pending, data_dir / legacy_key_name, ec);
      sync_dir(data_dir);
    } else {
      fs::remove(pending, ec);
    }
  }
  if (carried) {
    auto live = read_key_file(data_dir / legacy_key_name);
    if (live && std::memcmp(carried->data(), live->data(), Sealer::key_size) == 0)
      exec(db, std::string("DROP TABLE ") + kKeyTable);
  }
}

}  // namespace ostrel::store
