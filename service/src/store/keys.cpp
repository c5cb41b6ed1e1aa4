#include "store/keys.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "store/key_files.h"
#include "store/secret_store.h"
#include "store/sql_store.h"

namespace ostrel::store {

namespace fs = std::filesystem;

// ---- key files ----

std::optional<Sealer::Key> detail::read_key_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Sealer::Key key{};
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && info.st_size == static_cast<off_t>(key.size()) &&
            ::read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  ::close(fd);
  if (!ok) return std::nullopt;
  return key;
}

void detail::sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

namespace {

using namespace detail;
using Key = Sealer::Key;

constexpr const char* credential_name = "key-file";

void say(const std::string& line) { std::fprintf(stderr, "ostrel-budget-service: %s\n", line.c_str()); }

// Written whole beside its name and moved into place: the file is the whole key or not there.
std::optional<std::string> write_key_file(const fs::path& path, const Key& key) {
  auto partial = path;
  partial += ".partial";
  int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot write " + partial.string() + ": " + std::strerror(errno);
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
            ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  std::error_code ec;
  if (ok) fs::rename(partial, path, ec);
  if (!ok || ec) {
    fs::remove(partial, ec);
    return "cannot write the key file " + path.string();
  }
  sync_dir(path.parent_path());
  return std::nullopt;
}

void remove_synced(const fs::path& path) {
  std::error_code ec;
  if (fs::remove(path, ec)) sync_dir(path.parent_path());
}

bool inside(const fs::path& path, const fs::path& dir) {
  std::error_code ec;
  auto p = fs::weakly_canonical(path, ec);
  auto d = fs::weakly_canonical(dir, ec);
  auto rel = p.lexically_relative(d);
  return !rel.empty() && *rel.begin() != "..";
}

// ---- where the key is kept ----

class Storage {
 public:
  virtual ~Storage() = default;
  // The key kept under `id`; `why` says why the place could not be asked, when it could not.
  virtual std::optional<Key> find(const std::string& id, std::string& why) = 0;
  // Keeps `key`, so that find() gives it from now on (next to any key kept already).
  virtual std::optional<std::string> keep(const Key& key) = 0;
  // Once the folder names `key`: a file place takes it as its only key.
  virtual void settle(const Key&) {}
  virtual void forget(const std::string& id) = 0;
  // The key the place holds whatever the folder says (a hosted service's file), if any.
  virtual std::optional<Key> fixed() { return std::nullopt; }
  virtual bool fixed_only() const { return false; }
};

class FileStorage : public Storage {
 public:
  FileStorage(fs::path path, bool writable) : path_(std::move(path)), writable_(writable) {
    next_ = path_;
    next_ += ".next";
  }
  std::optional<Key> find(const std::string& id, std::string& why) override {
    for (const auto* p : {&path_, &next_})
      if (auto key = read_key_file(*p); key && Sealer::key_id_of(*key) == id) return key;
    why = fs::exists(path_) ? path_.string() + " holds another key" : path_.string() + " is not there";
    return std::nullopt;
  }
  std::optional<std::string> keep(const Key& key) override {
    auto there = read_key_file(path_);
    if (there && *there == key) return std::nullopt;
    if (!writable_)
      return "the systemd credential " + path_.string() + " holds another key than the budgets need";
    if (!there && !fs::exists(path_)) return write_key_file(path_, key);
    // The key there still opens the folder until the folder names the new one.
    return write_key_file(next_, key);
  }
  void settle(const Key& key) override {
    if (auto next = read_key_file(next_); next && *next == key) {
      std::error_code ec;
      fs::rename(next_, path_, ec);
      if (!ec) sync_dir(path_.parent_path());
    } else if (fs::exists(next_)) {
      remove_synced(next_);
    }
  }
  void forget(const std::string&) override {}
  std::optional<Key> fixed() override { return read_key_file(path_); }
  bool fixed_only() const override { return !writable_; }

 private:
  fs::path path_, next_;
  bool writable_;
};

class DesktopStorage : public Storage {
 public:
  DesktopStorage(fs::path folder, std::string label) : folder_(std::move(folder)), label_(std::move(label)) {}
  std::optional<Key> find(const std::string& id, std::string& why) override {
    auto found = secrets::find(id);
    if (found.what == secrets::Found::What::key) return found.key;
    if (auto key = read_key_file(file_of(id)); key && Sealer::key_id_of(*key) == id) {
      say("no secret store holds the key to these budgets: it is kept in " + file_of(id).string() +
          ", readable by you alone");
      return key;
    }
    why = found.what == secrets::Found::What::no_answer ? found.why : "neither the secret store nor " +
                                                                         folder_.string() + " holds it";
    return std::nullopt;
  }
  std::optional<std::string> keep(const Key& key) override {
    auto id = Sealer::key_id_of(key);
    auto refused = secrets::keep(id, key, label_);
    if (!refused) return std::nullopt;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return "cannot make " + folder_.string() + ": " + ec.message();
    ::chmod(folder_.c_str(), 0700);
    if (auto failed = write_key_file(file_of(id), key)) return failed;
    say("no secret store answered (" + *refused + "): the key to these budgets is kept in " +
        file_of(id).string() + ", readable by you alone");
    return std::nullopt;
  }
  void forget(const std::string& id) override {
    secrets::forget(id);
    remove_synced(file_of(id));
  }

 private:
  fs::path file_of(const std::string& id) const { return folder_ / ("key-" + id); }
  fs::path folder_;
  std::string label_;
};

std::unique_ptr<Storage> storage_for(const KeyPlace& place, const fs::path& data_dir) {
  switch (place.kind) {
    case KeyPlace::Kind::file: return std::make_unique<FileStorage>(place.path, true);
    case KeyPlace::Kind::credential: return std::make_unique<FileStorage>(place.path, false);
    case KeyPlace::Kind::desktop: break;
  }
  std::error_code ec;
  return std::make_unique<DesktopStorage>(
      place.path, "Ostrel Budget: the key to the budgets in " + fs::weakly_canonical(data_dir, ec).string());
}

std::string where(const KeyPlace& place) {
  switch (place.kind) {
    case KeyPlace::Kind::file: return place.path.string();
    case KeyPlace::Kind::credential: return "the systemd credential " + place.path.string();
    case KeyPlace::Kind::desktop: break;
  }
  return "your secret store (or " + place.path.string() + ")";
}

// ---- the database's record of its key ----

struct Record {
  std::string key_id;
  std::string sealed_hash_key;
  std::optional<std::string> retired;
};

void ensure_record_table(SQLite::Database& db) {
  db.exec("CREATE TABLE IF NOT EXISTS sealing_key (key_id TEXT NOT NULL, hash_key BLOB NOT NULL, "
          "retired_key_id TEXT)");
}

std::optional<Record> read_record(SQLite::Database& db) {
  if (!db.tableExists("sealing_key")) return std::nullopt;
  SQLite::Statement q(db, "SELECT key_id, hash_key, retired_key_id FROM sealing_key");
  if (!q.executeStep()) return std::nullopt;
  Record r;
  r.key_id = q.getColumn(0).getString();
  auto blob = q.getColumn(1);
  r.sealed_hash_key.assign(static_cast<const char*>(blob.getBlob()), static_cast<std::size_t>(blob.getBytes()));
  if (!q.getColumn(2).isNull()) r.retired = q.getColumn(2).getString();
  return r;
}

void write_record(SQLite::Database& db, const Sealer& sealer, const std::string& retired) {
  ensure_record_table(db);
  db.exec("DELETE FROM sealing_key");
  SQLite::Statement q(db, "INSERT INTO sealing_key (key_id, hash_key, retired_key_id) VALUES (?, ?, ?)");
  q.bind(1, sealer.key_id());
  auto hash = sealer.sealed_hash_key();
  q.bind(2, hash.data(), static_cast<int>(hash.size()));
  if (retired.empty()) q.bind(3);
  else q.bind(3, retired);
  q.exec();
}

std::unique_ptr<SQLite::Database> open_database(const fs::path& database, bool write) {
  auto db = std::make_unique<SQLite::Database>(
      database.string(), write ? SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE : SQLite::OPEN_READONLY);
  db->setBusyTimeout(10000);
  // The record and a key file's removal after it: the record is on disk before the file goes.
  if (write) db->exec("PRAGMA synchronous = FULL");
  return db;
}

std::string missing_sentence(const fs::path& data_dir, const KeyPlace& place, const std::string& why) {
  return "the key to the budgets in " + data_dir.string() + " is not in " + where(place) + " (" + why +
         "), so they cannot be opened. A data folder copied on its own opens nothing: restore a "
         "backup instead (--restore)";
}

struct Sealed {
  const char* table;
  std::vector<const char*> key;  // the row's key columns
  std::vector<const char*> columns;
};

const std::vector<Sealed>& sealed_tables() {
  static const std::vector<Sealed> tables = {
      {"accounts", {"id"}, {"name", "bank"}},
      {"imports", {"id"}, {"filename", "file", "pending", "message", "stats", "mapping", "layout_signature"}},
      {"column_layouts", {"id"}, {"signature", "mapping"}},
      {"planned", {"id"}, {"name", "match_text"}},
      {"transactions", {"id"}, {"payee", "description", "memo"}},
      {"changes", {"id"}, {"data", "undo"}},
      {"rules", {"id"}, {"text"}},
      {"notes", {"id"}, {"text"}},
      {"budget_state", {"budget_id", "key"}, {"value"}},
      {"people_log", {"id"}, {"text"}},
      {"signing_keys", {"id"}, {"private_key"}},
  };
  return tables;
}

// Whether the database holds anything a key sealed (so a new key would open none of it).
bool holds_sealed(SQLite::Database& db) {
  for (const auto& t : sealed_tables()) {
    if (!db.tableExists(t.table)) continue;
    SQLite::Statement q(db, std::string("SELECT EXISTS (SELECT 1 FROM ") + t.table + ")");
    if (q.executeStep() && q.getColumn(0).getInt() != 0) return true;
  }
  return false;
}

bool has_column(SQLite::Database& db, const char* table, const char* column) {
  SQLite::Statement q(db, std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name = ?");
  q.bind(1, column);
  return q.executeStep();
}

bool is_blob(SQLite::Database& db, const char* table, const char* column) {
  SQLite::Statement q(db, std::string("SELECT type FROM pragma_table_info('") + table + "') WHERE name = ?");
  q.bind(1, column);
  return q.executeStep() && q.getColumn(0).getString() == "BLOB";
}

}  // namespace

const std::vector<std::string>& sealed_columns() {
  static const std::vector<std::string> out = [] {
    std::vector<std::string> v;
    for (const auto& t : sealed_tables())
      for (const auto* c : t.columns) v.push_back(std::string(t.table) + "." + c);
    return v;
  }();
  return out;
}

KeyPlace key_place(const std::optional<fs::path>& key_file) {
  if (key_file) return {KeyPlace::Kind::file, *key_file};
  if (const char* dir = std::getenv("CREDENTIALS_DIRECTORY"); dir && *dir) {
    fs::path credential = fs::path(dir) / credential_name;
    if (std::error_code ec; fs::exists(credential, ec)) return {KeyPlace::Kind::credential, credential};
  }
  fs::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) config = xdg;
  else config = fs::path(std::getenv("HOME") ? std::getenv("HOME") : ".") / ".config";
  return {KeyPlace::Kind::desktop, config / "ostrel-budget"};
}

void reseal_database(SQLite::Database& database, const Sealer& from, const Sealer& to, const std::string& retired) {
  auto* db = &database;
  SQLite::Transaction tx(*db, SQLite::TransactionBehavior::IMMEDIATE);
  for (const auto& t : sealed_tables()) {
    if (!db->tableExists(t.table)) continue;
    std::vector<const char*> columns;
    for (const auto* c : t.columns)
      if (has_column(*db, t.table, c) && is_blob(*db, t.table, c)) columns.push_back(c);
    if (columns.empty()) continue;
    std::string keys, where, select = "SELECT ", update = "UPDATE " + std::string(t.table) + " SET ";
    for (std::size_t i = 0; i < t.key.size(); ++i) {
      keys += std::string(i ? ", " : "") + t.key[i];
      where += std::string(i ? " AND " : " WHERE ") + t.key[i] + " = ?";
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
      select += std::string(i ? ", " : "") + columns[i];
      update += std::string(i ? ", " : "") + columns[i] + " = ?";
    }
    select += " FROM " + std::string(t.table) + where;
    update += where;
    // The rows' keys first, then one row at a time: uploaded files can be large.
    std::vector<std::vector<std::string>> row_keys;
    {
      SQLite::Statement q(*db, "SELECT " + keys + " FROM " + t.table);
      while (q.executeStep()) {
        std::vector<std::string> k;
        for (int i = 0; i < static_cast<int>(t.key.size()); ++i) k.push_back(q.getColumn(i).getString());
        row_keys.push_back(std::move(k));
      }
    }
    SQLite::Statement read(*db, select);
    SQLite::Statement write(*db, update);
    for (const auto& k : row_keys) {
      read.reset();
      for (std::size_t i = 0; i < k.size(); ++i) read.bind(static_cast<int>(i + 1), k[i]);
      if (!read.executeStep()) continue;
      write.reset();
      write.clearBindings();
      for (std::size_t i = 0; i < columns.size(); ++i) {
        auto col = read.getColumn(static_cast<int>(i));
        if (col.isNull()) {
          write.bind(static_cast<int>(i + 1));
          continue;
        }
        std::string sealed(static_cast<const char*>(col.getBlob()), static_cast<std::size_t>(col.getBytes()));
        auto plain = from.open(sealed);
        if (!plain)
          throw std::runtime_error(std::string("a sealed value in ") + t.table + "." + columns[i] +
                                   " does not open with the folder's key");
        write.bind(static_cast<int>(i + 1), to.seal(*plain));
      }
      for (std::size_t i = 0; i < k.size(); ++i) write.bind(static_cast<int>(columns.size() + i + 1), k[i]);
      write.exec();
    }
  }
  write_record(*db, to, retired);
  tx.commit();
}

void record_key(SQLite::Database& db, const Sealer& sealer, const std::string& retired) {
  write_record(db, sealer, retired);
}

std::optional<std::string> recorded_key_id(SQLite::Database& db) {
  auto record = read_record(db);
  if (!record) return std::nullopt;
  return record->key_id;
}

std::optional<Sealer> recorded_sealer(SQLite::Database& db, const Sealer::Key& key) {
  auto record = read_record(db);
  if (!record || record->key_id != Sealer::key_id_of(key)) return std::nullopt;
  return Sealer::with_sealed_hash_key(key, record->sealed_hash_key);
}

std::optional<std::string> keep_key(const KeyPlace& place, const fs::path& data_dir, const Key& key) {
  auto storage = storage_for(place, data_dir);
  if (auto failed = storage->keep(key)) return failed;
  storage->settle(key);
  return std::nullopt;
}

std::optional<Key> fixed_key(const KeyPlace& place) {
  if (place.kind == KeyPlace::Kind::desktop) return std::nullopt;
  return read_key_file(place.path);
}

std::optional<Sealer> read_key(const fs::path& data_dir, const KeyPlace& place, std::string& error) {
  auto database = data_dir / database_name;
  try {
    auto db = open_database(database, false);
    auto record = read_record(*db);
    if (!record) {
      if (auto legacy = read_key_file(data_dir / legacy_key_name)) return Sealer(*legacy);
      error = missing_sentence(data_dir, place, "the folder names no key");
      return std::nullopt;
    }
    std::string why;
    auto key = storage_for(place, data_dir)->find(record->key_id, why);
    if (!key) {
      error = missing_sentence(data_dir, place, why);
      return std::nullopt;
    }
    auto sealer = Sealer::with_sealed_hash_key(*key, record->sealed_hash_key);
    if (!sealer) error = "the key record in " + database.string() + " is damaged";
    return sealer;
  } catch (const std::exception& e) {
    error = "cannot read " + database.string() + ": " + e.what();
    return std::nullopt;
  }
}

std::optional<Sealer> open_key(const fs::path& data_dir, const KeyPlace& place, std::string& error) {
  if (inside(place.path, data_dir)) {
    error = "the key must not be kept inside the data folder " + data_dir.string() +
            ": a copy of the folder would open everything. Keep it elsewhere (--key-file)";
    return std::nullopt;
  }
  auto database = data_dir / database_name;
  const auto legacy_path = data_dir / legacy_key_name;
  try {
    auto storage = storage_for(place, data_dir);
    auto db = open_database(database, true);
    ensure_record_table(*db);
    auto record = read_record(*db);
    auto legacy = read_key_file(legacy_path);

    if (record) {
      std::string why;
      auto key = storage->find(record->key_id, why);
      // A move cut short after the folder named its key: the key still waits beside it.
      if (!key && legacy && Sealer::key_id_of(*legacy) == record->key_id) {
        if (auto failed = storage->keep(*legacy)) {
          error = "cannot move the key out of " + data_dir.string() + ": " + *failed;
          return std::nullopt;
        }
        key = legacy;
      }
      if (!key) {
        error = missing_sentence(data_dir, place, why);
        return std::nullopt;
      }
      auto sealer = Sealer::with_sealed_hash_key(*key, record->sealed_hash_key);
      if (!sealer) {
        error = "the key record in " + database.string() + " is damaged";
        return std::nullopt;
      }
      storage->settle(*key);
      if (record->retired) {
        storage->forget(*record->retired);
        db->exec("UPDATE sealing_key SET retired_key_id = NULL");
      }
      if (legacy) {
        if (*legacy == *key) remove_synced(legacy_path);
        else say("left " + legacy_path.string() + " alone: it is not the key to these budgets");
      }
      return sealer;
    }

    if (legacy) {
      Sealer old(*legacy);
      auto fixed = storage->fixed();
      if (fixed && *fixed != *legacy) {
        // The place already holds the key the service is to use: everything is sealed again
        // with it, after the migrations the old key still opens.
        db.reset();
        { SqlStore migrated(database, old); }
        auto now = old.with_key(*fixed);
        auto again = open_database(database, true);
        reseal_database(*again, old, now);
        remove_synced(legacy_path);
        say("sealed the budgets in " + data_dir.string() + " again with the key in " + where(place) +
            ", and removed the old key from the folder");
        return now;
      }
      if (auto failed = storage->keep(*legacy)) {
        error = "cannot move the key out of " + data_dir.string() + ": " + *failed;
        return std::nullopt;
      }
      write_record(*db, old, {});
      db.reset();
      remove_synced(legacy_path);
      say("moved the key to the budgets out of " + data_dir.string() + " into " + where(place));
      return old;
    }

    if (holds_sealed(*db)) {
      error = missing_sentence(data_dir, place, "the folder names no key and holds none");
      return std::nullopt;
    }
    auto key = storage->fixed();
    if (!key && place.kind == KeyPlace::Kind::credential) {
      error = "the systemd credential " + place.path.string() + " is not a key of this service";
      return std::nullopt;
    }
    if (!key && place.kind == KeyPlace::Kind::file && fs::exists(place.path)) {
      error = "the key file " + place.path.string() + " is not a key of this service";
      return std::nullopt;
    }
    Sealer sealer(key ? *key : Sealer::random_key(), Sealer::random_key());
    if (auto failed = storage->keep(sealer.key())) {
      error = "cannot keep the key to the budgets: " + *failed;
      return std::nullopt;
    }
    write_record(*db, sealer, {});
    return sealer;
  } catch (const std::exception& e) {
    error = "cannot open the key to " + database.string() + ": " + e.what();
    return std::nullopt;
  }
}

std::optional<std::string> rotate_key(const fs::path& data_dir, const KeyPlace& place) {
  if (place.kind == KeyPlace::Kind::credential)
    return "the key comes from the systemd credential " + place.path.string() +
           ": to change it, start the service once with the new key as --key-file beside the old, or "
           "restore a backup under the new credential";
  std::string error;
  auto sealer = open_key(data_dir, place, error);
  if (!sealer) return error;
  auto database = data_dir / database_name;
  try {
    { SqlStore migrated(database, *sealer); }
    auto storage = storage_for(place, data_dir);
    auto next = sealer->with_key(Sealer::random_key());
    if (auto failed = storage->keep(next.key())) return "cannot keep the new key: " + *failed;
    auto db = open_database(database, true);
    reseal_database(*db, *sealer, next, sealer->key_id());
    storage->settle(next.key());
    storage->forget(sealer->key_id());
    db->exec("UPDATE sealing_key SET retired_key_id = NULL");
  } catch (const std::exception& e) {
    return std::string("the budgets could not be sealed again: ") + e.what();
  }
  say("sealed the budgets in " + data_dir.string() + " with a new key, kept in " + where(place));
  return std::nullopt;
}

}  // namespace ostrel::store
