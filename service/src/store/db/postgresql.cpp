// The PostgreSQL driver, over libpq: statements prepared once per connection, parameters sent
// as text (bytes as binary, so sealed values go as they are), answers read as text.
#include <libpq-fe.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "store/db/db.h"

namespace ostrel::store::db {
namespace {

// Any number will do as long as it is the same for every instance: the one lock that write
// units take, as SQLite's single writer.
constexpr const char* lock_unit = "SELECT pg_advisory_xact_lock(7310598373)";
constexpr const char* begin_unit = "BEGIN; SELECT pg_advisory_xact_lock(7310598373)";

struct Result {
  PGresult* res = nullptr;
  ~Result() { PQclear(res); }
};

std::string error_of(PGconn* conn, PGresult* res) {
  const char* message = res ? PQresultErrorMessage(res) : PQerrorMessage(conn);
  std::string text = message && *message ? message : PQerrorMessage(conn);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool succeeded(PGresult* res) {
  auto status = PQresultStatus(res);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

class PgStatement final : public Statement {
 public:
  PgStatement(PGconn* conn, std::string name, const std::string& sql) : conn_(conn), name_(std::move(name)) {
    const std::string text = numbered_placeholders(sql);
    Result prepared{PQprepare(conn_, name_.c_str(), text.c_str(), 0, nullptr)};
    if (!succeeded(prepared.res)) throw Error(error_of(conn_, prepared.res) + " in: " + sql);
    Result described{PQdescribePrepared(conn_, name_.c_str())};
    if (!succeeded(described.res)) throw Error(error_of(conn_, described.res));
    const int n = PQnparams(described.res);
    values_.resize(static_cast<std::size_t>(n));
    set_.assign(static_cast<std::size_t>(n), false);
    binary_.assign(static_cast<std::size_t>(n), 0);
  }
  // Kept statements live as long as their connection, and the unnamed one is replaced by the
  // next: none needs closing on the server.
  ~PgStatement() override { reset(); }

  void bind_text(int i, std::string_view v) override { put(i, std::string(v), false); }
  void bind_blob(int i, std::string_view v) override { put(i, std::string(v), true); }
  void bind_integer(int i, std::int64_t v) override { put(i, std::to_string(v), false); }
  void bind_real(int i, double v) override {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back the same
    put(i, std::string(buf, end), false);
  }
  void bind_null(int i) override {
    slot(i);
    set_[static_cast<std::size_t>(i - 1)] = false;
  }

  bool step() override {
    if (!result_) execute();
    return ++row_ < PQntuples(result_);
  }
  std::int64_t run() override {
    execute();
    std::int64_t changed = std::atoll(PQcmdTuples(result_));
    drop_result();
    return changed;
  }

  bool is_null(int i) override { return PQgetisnull(result_, row_, i) != 0; }
  const char* c_text(int i) override { return PQgetvalue(result_, row_, i); }
  std::int64_t integer(int i) override {
    const char* v = PQgetvalue(result_, row_, i);
    if (v[0] == 't' && v[1] == 0) return 1;  // booleans (EXISTS, comparisons) as on SQLite
    if (v[0] == 'f' && v[1] == 0) return 0;
    return std::strtoll(v, nullptr, 10);
  }
  double real(int i) override { return std::strtod(PQgetvalue(result_, row_, i), nullptr); }
  std::string text(int i) override {
    return std::string(PQgetvalue(result_, row_, i), static_cast<std::size_t>(PQgetlength(result_, row_, i)));
  }
  std::string blob(int i) override {
    const char* v = PQgetvalue(result_, row_, i);
    const std::size_t n = static_cast<std::size_t>(PQgetlength(result_, row_, i));
    if (n < 2 || v[0] != '\\' || v[1] != 'x') return std::string(v, n);
    std::string out((n - 2) / 2, '\0');
    for (std::size_t k = 0; k < out.size(); ++k)
      out[k] = static_cast<char>(hex_value(v[2 + 2 * k]) << 4 | hex_value(v[3 + 2 * k]));
    return out;
  }

  void reset() noexcept override {
    drop_result();
    std::fill(set_.begin(), set_.end(), false);
  }

 private:
  void slot(int i) {
    if (i < 1 || static_cast<std::size_t>(i) > values_.size())
      throw Error("parameter " + std::to_string(i) + " is not in the statement " + name_);
  }
  void put(int i, std::string v, bool binary) {
    slot(i);
    auto k = static_cast<std::size_t>(i - 1);
    values_[k] = std::move(v);
    set_[k] = true;
    binary_[k] = binary ? 1 : 0;
  }
  void execute() {
    drop_result();
    const std::size_t n = values_.size();
    std::vector<const char*> values(n);
    std::vector<int> lengths(n);
    for (std::size_t k = 0; k < n; ++k) {
      values[k] = set_[k] ? values_[k].data() : nullptr;
      lengths[k] = static_cast<int>(values_[k].size());
    }
    result_ = PQexecPrepared(conn_, name_.c_str(), static_cast<int>(n), values.data(), lengths.data(),
                             binary_.data(), 0);
    if (!succeeded(result_)) {
      std::string error = error_of(conn_, result_);
      drop_result();
      throw Error(error);
    }
    row_ = -1;
  }
  void drop_result() noexcept {
    PQclear(result_);
    result_ = nullptr;
    row_ = -1;
  }

  PGconn* conn_;
  std::string name_;
  std::vector<std::string> values_;
  std::vector<bool> set_;
  std::vector<int> binary_;
  PGresult* result_ = nullptr;
  int row_ = -1;
};

void quiet(void*, const char*) {}  // NOTICEs ("… already exists, skipping") are not news

class PgConnection final : public Connection {
 public:
  explicit PgConnection(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string error = conn_ ? error_of(conn_, nullptr) : "out of memory";
      PQfinish(conn_);
      conn_ = nullptr;
      throw Error("cannot connect: " + error);
    }
    PQsetNoticeProcessor(conn_, quiet, nullptr);
    // Timestamps are texts the store writes itself; the server's own clock only in migrations.
    exec("SET TIME ZONE 'UTC'");
  }
  ~PgConnection() override {
    drop_statements();
    PQfinish(conn_);
  }

  Dialect dialect() const override { return Dialect::postgresql; }
  std::unique_ptr<Statement> prepare_kept(const std::string& sql) override {
    return std::make_unique<PgStatement>(conn_, "ostrel_" + std::to_string(++statements_), sql);
  }
  std::unique_ptr<Statement> prepare_once(const std::string& sql) override {
    return std::make_unique<PgStatement>(conn_, "", sql);
  }
  void exec(const std::string& sql) override {
    Result r{PQexec(conn_, sql.c_str())};
    if (!succeeded(r.res)) throw Error(error_of(conn_, r.res));
  }
  void begin() override { exec(begin_unit); }
  void lock_units() override { exec(lock_unit); }
  bool healthy() override {
    return PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE;
  }

  static std::string describe_of(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
      PQfreemem(error);
      return "(an unreadable connection string)";
    }
    std::string host, port, dbname, user;
    for (auto* o = options; o->keyword; ++o) {
      if (!o->val) continue;
      if (!std::strcmp(o->keyword, "host")) host = o->val;
      else if (!std::strcmp(o->keyword, "port")) port = o->val;
      else if (!std::strcmp(o->keyword, "dbname")) dbname = o->val;
      else if (!std::strcmp(o->keyword, "user")) user = o->val;
    }
    PQconninfoFree(options);
    std::string out = "\"" + (dbname.empty() ? std::string("(default)") : dbname) + "\"";
    if (!host.empty()) out += " on " + host + (port.empty() ? "" : ":" + port);
    if (!user.empty()) out += " as " + user;
    return out;
  }

 private:
  PGconn* conn_;
  std::uint64_t statements_ = 0;
};

}  // namespace

std::unique_ptr<Connection> connect_postgresql(const std::string& conninfo) {
  return std::make_unique<PgConnection>(conninfo);
}

std::string describe_postgresql(const std::string& conninfo) { return PgConnection::describe_of(conninfo); }

}  // namespace ostrel::store::db
