// The SQLite driver: one file in WAL mode through SQLiteCpp.
#include <SQLiteCpp/SQLiteCpp.h>

#include "store/db/db.h"

namespace ostrel::store::db {
namespace {

class SqliteStatement final : public Statement {
 public:
  SqliteStatement(SQLite::Database& db, const std::string& sql) try : st_(db, sql) {
  } catch (const SQLite::Exception& e) {
    throw Error(e.what());
  }

  void bind_text(int i, std::string_view v) override {
    guard([&] { st_.bind(i, std::string(v)); });
  }
  void bind_blob(int i, std::string_view v) override {
    guard([&] { st_.bind(i, static_cast<const void*>(v.data()), static_cast<int>(v.size())); });
  }
  void bind_integer(int i, std::int64_t v) override { guard([&] { st_.bind(i, static_cast<int64_t>(v)); }); }
  void bind_real(int i, double v) override { guard([&] { st_.bind(i, v); }); }
  void bind_null(int i) override { guard([&] { st_.bind(i); }); }

  bool step() override {
    bool row = false;
    guard([&] { row = st_.executeStep(); });
    return row;
  }
  std::int64_t run() override {
    std::int64_t changed = 0;
    guard([&] { changed = st_.exec(); });
    return changed;
  }

  bool is_null(int i) override { return st_.getColumn(i).isNull(); }
  const char* c_text(int i) override {
    const char* text = st_.getColumn(i).getText();
    return text ? text : "";
  }
  std::int64_t integer(int i) override { return st_.getColumn(i).getInt64(); }
  double real(int i) override { return st_.getColumn(i).getDouble(); }
  std::string text(int i) override { return st_.getColumn(i).getString(); }
  std::string blob(int i) override {
    auto col = st_.getColumn(i);
    return std::string(static_cast<const char*>(col.getBlob()), static_cast<std::size_t>(col.getBytes()));
  }

  void reset() noexcept override {
    st_.tryReset();
    try {
      st_.clearBindings();
    } catch (...) {
    }
  }

 private:
  template <class F>
  static void guard(F&& f) {
    try {
      f();
    } catch (const SQLite::Exception& e) {
      throw Error(e.what());
    }
  }
  SQLite::Statement st_;
};

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(const std::filesystem::path& file)
      : db_(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX) {
    db_.setBusyTimeout(10000);  // first: even the pragmas may meet a writer
    db_.exec("PRAGMA journal_mode = WAL");
    db_.exec("PRAGMA synchronous = NORMAL");
    db_.exec("PRAGMA foreign_keys = ON");
    // Ten years of a household's budget is some tens of megabytes: enough page cache per
    // connection for the hot indexes, and reads straight from the mapped file.
    db_.exec("PRAGMA cache_size = -32768");
    db_.exec("PRAGMA mmap_size = 268435456");
  }

  // As SQLite advises before a connection closes: it looks at the tables this connection used
  // and brings their statistics up to date where they are missing or far behind (it seldom
  // does anything). Statistics only ever help the planner, so a failure here changes nothing.
  ~SqliteConnection() override {
    drop_statements();
    try {
      db_.setBusyTimeout(250);  // never hold a stop up for it
      db_.exec("PRAGMA analysis_limit = 400");
      db_.exec("PRAGMA optimize");
    } catch (...) {
    }
  }

  Dialect dialect() const override { return Dialect::sqlite; }
  std::unique_ptr<Statement> prepare_once(const std::string& sql) override {
    return std::make_unique<SqliteStatement>(db_, sql);
  }
  void exec(const std::string& sql) override {
    try {
      db_.exec(sql);
    } catch (const SQLite::Exception& e) {
      throw Error(e.what());
    }
  }
  void begin() override { exec("BEGIN IMMEDIATE"); }

 private:
  SQLite::Database db_;
};

}  // namespace

std::unique_ptr<Connection> connect_sqlite(const std::filesystem::path& file) {
  try {
    return std::make_unique<SqliteConnection>(file);
  } catch (const SQLite::Exception& e) {
    throw Error("cannot open the database " + file.string() + ": " + e.what());
  }
}

}  // namespace ostrel::store::db
