#pragma once
// The store's small database layer: a connection, its prepared statements (bind, step, read a
// column), and the commands of a unit (begin, commit, rollback, savepoints). Two drivers sit
// behind it, SQLite (one file, the default) and PostgreSQL (several instances on one server);
// the store's SQL is written once against this and runs on either.
//
// Placeholders are SQLite's `?` and `?N`; the PostgreSQL driver rewrites them to `$N` once,
// when it prepares a statement. Booleans come back as integers (0 or 1) on both.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ostrel::store::db {

enum class Dialect { sqlite, postgresql };

// A database failure nobody expected (a broken connection, a constraint the store's checks
// should have kept). The text is for the log: it never holds a password.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Statement {
 public:
  virtual ~Statement() = default;
  // Parameters count from 1, columns from 0, as in SQL.
  virtual void bind_text(int i, std::string_view v) = 0;
  virtual void bind_blob(int i, std::string_view v) = 0;
  virtual void bind_integer(int i, std::int64_t v) = 0;
  virtual void bind_real(int i, double v) = 0;
  virtual void bind_null(int i) = 0;

  // The next row of the answer (the statement runs on the first call); false at the end.
  virtual bool step() = 0;
  // Runs the statement to its end; how many rows it changed.
  virtual std::int64_t run() = 0;

  virtual bool is_null(int i) = 0;
  virtual std::int64_t integer(int i) = 0;
  virtual double real(int i) = 0;
  virtual std::string text(int i) = 0;
  virtual std::string blob(int i) = 0;
  // A text column in place, valid until the next step ("" for NULL): for hot loops.
  virtual const char* c_text(int i) = 0;

  // Ready to run again: the answer dropped and the parameters cleared. Never throws.
  virtual void reset() noexcept = 0;
};

class Connection {
 public:
  virtual ~Connection() = default;
  virtual Dialect dialect() const = 0;

  // A statement prepared once per connection and kept, found by its text: the same SQL built in
  // two places shares one statement. Callers reset it after use (the store's Query does).
  Statement& prepare(std::string_view sql);
  // A statement for one use (SQL built per request, whose texts would fill the cache); the
  // next one on the connection replaces it, so use it before preparing another.
  virtual std::unique_ptr<Statement> prepare_once(const std::string& sql) = 0;
  // Runs SQL without parameters; several statements are allowed (migrations).
  virtual void exec(const std::string& sql) = 0;

  // A write unit. SQLite takes the database's write lock at once (BEGIN IMMEDIATE); PostgreSQL
  // takes one lock that every instance's write units share, so units never interleave, exactly
  // as on SQLite, wherever they run.
  virtual void begin() = 0;
  // Takes that lock inside a transaction begun otherwise (PostgreSQL; SQLite's BEGIN IMMEDIATE
  // has it already).
  virtual void lock_units() {}
  void commit() { exec("COMMIT"); }
  void rollback() { exec("ROLLBACK"); }
  // False once the connection is no use any more (the server went away): the pool drops it.
  virtual bool healthy() { return true; }

  int savepoints = 0;  // units of `commit_if` open inside the outer one

 protected:
  // Drivers call it first in their destructor: statements go before their connection.
  void drop_statements() { cache_.clear(); }
  // A statement kept for the connection's life (the cache's).
  virtual std::unique_ptr<Statement> prepare_kept(const std::string& sql) { return prepare_once(sql); }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::unique_ptr<Statement>, TextHash, std::equal_to<>> cache_;
};

// Where the store keeps its data: a SQLite file, or a PostgreSQL server named by a libpq
// connection string ("postgresql://user@host/db" or "host=… dbname=…").
struct Location {
  Dialect dialect = Dialect::sqlite;
  std::filesystem::path file;  // SQLite
  std::string conninfo;        // PostgreSQL; may hold a password, so it is never printed
};

// Opens a connection; throws Error with a sentence for the log when it cannot.
std::unique_ptr<Connection> connect(const Location& where);

// The location as it may be shown: a file's path, or the server and database without password.
std::string describe(const Location& where);

// SQLite's placeholders (`?`, `?N`) as PostgreSQL's (`$N`), and SQLite's index hints
// (`INDEXED BY name`) left out, PostgreSQL's planner choosing for itself; texts inside quotes
// stay as they are.
std::string numbered_placeholders(std::string_view sql);

}  // namespace ostrel::store::db
