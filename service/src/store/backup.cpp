#include "store/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace ostrel::store {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKeySize = 32;
constexpr const char* kDatabase = "budget.sqlite";
constexpr const char* kKey = "secret.key";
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

std::optional<std::array<unsigned char, kKeySize>> read_key(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<unsigned char, kKeySize> key{};
  if (!in.read(reinterpret_cast<char*>(key.data()), key.size()) || in.peek() != EOF) return std::nullopt;
  return key;
}

bool write_private(const fs::path& path, const void* bytes, std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, bytes, size) == static_cast<ssize_t>(size) && ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The key a database carries in its key table, if it has one.
std::optional<std::string> carried_key(Db& db) {
  sqlite3_stmt* stmt = nullptr;
  std::string sql = std::string("SELECT key FROM ") + kKeyTable;
  if (sqlite3_prepare_v2(db.handle, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return std::nullopt;
  std::optional<std::string> key;
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_bytes(stmt, 0) == static_cast<int>(kKeySize))
    key = std::string(static_cast<const char*>(sqlite3_column_blob(stmt, 0)), kKeySize);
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

std::optional<std::string> back_up(const fs::path& data_dir, const fs::path& file) {
  auto database = data_dir / kDatabase;
  if (!fs::exists(database)) return "there is no budget data in " + data_dir.string() + " to back up";
  auto key = read_key(data_dir / kKey);
  if (!key) return "the key file in " + data_dir.string() + " is missing or damaged, so a backup could not be opened";
  fs::path partial = file;
  partial += ".partial";
  std::error_code ec;
  fs::remove(partial, ec);
  {
    Db from, to;
    if (auto error = open_db(database, SQLITE_OPEN_READONLY, from)) return "cannot read " + database.string() + ": " + *error;
    // Created private, before any byte of the budgets is in it.
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot write " + partial.string() + ": " + std::strerror(errno);
    ::close(fd);
    if (auto error = open_db(partial, SQLITE_OPEN_READWRITE, to)) return "cannot write " + partial.string() + ": " + *error;
    if (auto error = copy_db(from, to)) {
      fs::remove(partial, ec);
      return "the backup failed: " + *error;
    }
    sqlite3_stmt* stmt = nullptr;
    // One self-contained file: no write-ahead log beside it.
    bool ok = exec(to, "PRAGMA journal_mode = DELETE") &&
              exec(to, std::string("CREATE TABLE ") + kKeyTable + " (key BLOB NOT NULL)") &&
              sqlite3_prepare_v2(to.handle, (std::string("INSERT INTO ") + kKeyTable + " VALUES (?)").c_str(), -1, &stmt,
                                 nullptr) == SQLITE_OK &&
              sqlite3_bind_blob(stmt, 1, key->data(), kKeySize, SQLITE_TRANSIENT) == SQLITE_OK &&
              sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    if (!ok) {
      std::string error = sqlite3_errmsg(to.handle);
      fs::remove(partial, ec);
      return "the backup failed: " + error;
    }
  }
  fs::rename(partial, file, ec);
  if (ec) {
    fs::remove(partial, ec);
    return "cannot write " + file.string() + ": " + ec.message();
  }
  sync_dir(file.has_parent_path() ? file.parent_path() : fs::path("."));
  return std::nullopt;
}

std::optional<std::string> restore(const fs::path& data_dir, const fs::path& file) {
  std::string not_backup = file.string() + " is not a backup of Ostrel Budget";
  if (!fs::is_regular_file(file)) return file.string() + " is not a file that can be read";
  Db from;
  if (open_db(file, SQLITE_OPEN_READONLY, from)) return not_backup;
  sqlite3_stmt* stmt = nullptr;
  std::string check;
  if (sqlite3_prepare_v2(from.handle, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    check = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  if (check != "ok") return not_backup + " (or it is damaged)";
  auto key = carried_key(from);
  if (!key || !has_table(from, "schema_migrations")) return not_backup;

  // The new key waits beside the old until the database is in; finish_restore settles a crash.
  auto pending = data_dir / kPendingKey;
  if (!write_private(pending, key->data(), key->size())) return "cannot write " + pending.string();
  {
    Db to;
    if (auto error = open_db(data_dir / kDatabase, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, to)) {
      fs::remove(pending);
      return "cannot open " + (data_dir / kDatabase).string() + ": " + *error;
    }
    // The copy replaces the whole database in one transaction.
    if (auto error = copy_db(from, to)) {
      std::error_code ec;
      fs::remove(pending, ec);
      return "the restore failed: " + *error;
    }
  }
  finish_restore(data_dir);
  return std::nullopt;
}

void finish_restore(const fs::path& data_dir) {
  auto database = data_dir / kDatabase;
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
    auto waiting = read_key(pending);
    bool copied = carried && waiting && std::memcmp(carried->data(), waiting->data(), kKeySize) == 0;
    // The database came in: its key goes with it. It did not: the old pair stays as it was.
    if (copied) {
      fs::rename(pending, data_dir / kKey, ec);
      sync_dir(data_dir);
    } else {
      fs::remove(pending, ec);
    }
  }
  if (carried) {
    auto live = read_key(data_dir / kKey);
    if (live && std::memcmp(carried->data(), live->data(), kKeySize) == 0)
      exec(db, std::string("DROP TABLE ") + kKeyTable);
  }
}

}  // namespace ostrel::store
