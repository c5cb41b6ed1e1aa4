#pragma once
// Runs the real service program on a temporary data directory and talks HTTP to it.
#include <httplib.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/db/db.h"

namespace ostrel::test {

using json = nlohmann::json;

struct Answer {
  int status = 0;
  json body;             // null when the answer was not JSON
  std::string raw;
  httplib::Headers headers;
  std::string header(const std::string& name) const;
  std::vector<std::string> all(const std::string& name) const;
};

// How a caller identifies itself.
struct Caller {
  std::string bearer;  // app mode
  std::string cookie;  // browser mode: the "budget_session" value
  // Sent as they are; a cookie caller's writes also carry Origin (this service's own) unless
  // one is given here, and an empty Origin sends none.
  std::map<std::string, std::string> headers;
};

// The database the tests run on: SQLite by default; PostgreSQL when OSTREL_TEST_POSTGRESQL holds
// a libpq connection string (key=value form) of a server where the tests may create databases.
bool on_postgresql();
// A fresh, empty database for one test (a new file in `dir`, or a new database on the server),
// and dropping it afterwards.
store::db::Location fresh_database(const std::filesystem::path& dir);
void drop_database(const store::db::Location& where);

class Service {
 public:
  // Starts the program with `args` (plus --listen, --data and, on PostgreSQL, --database) and
  // waits until it answers, with `env` added to its environment. A service started on another's
  // data directory shares its database. Its key is kept in key_file() beside the data folder,
  // unless `args` name a --key-file or `env` a config folder of its own (the desktop's place).
  explicit Service(std::vector<std::string> args = {"--dev-login"},
                   std::optional<std::filesystem::path> data = std::nullopt,
                   std::map<std::string, std::string> env = {});
  ~Service();  // stops it (SIGTERM) and removes the data directory it made
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& data() const { return data_; }
  // Where its budgets are, for a store opened beside it.
  const store::db::Location& database() const { return database_; }
  store::db::Dialect dialect() const { return database_.dialect; }
  // A connection of the test's own to that database.
  std::unique_ptr<store::db::Connection> sql() const { return store::db::connect(database_); }
  // Bytes written in SQL (`hex` digits), as the database's dialect spells them.
  std::string bytes(const std::string& hex) const {
    return dialect() == store::db::Dialect::sqlite ? "X'" + hex + "'" : "'\\x" + hex + "'::bytea";
  }
  // The first column of the first row of `sql` (an integer).
  long long query_number(const std::string& sql) const;
  // Where the key is kept when the test chose no place of its own.
  std::filesystem::path key_file() const { return data_.parent_path() / "sealing.key"; }
  const std::string& log() const;

  // Sends SIGTERM and waits; the exit status (0 for a clean stop).
  int stop();
  // Ends it at once (SIGKILL), as a crash or a pulled plug would.
  void kill_now();
  // The name its connections give the PostgreSQL server (pg_stat_activity.application_name).
  std::string application_name() const { return "ostrel-test-" + std::to_string(port_); }

  Answer call(const std::string& method, const std::string& path, const Caller& who = {},
              const std::optional<std::string>& body = std::nullopt,
              const std::string& content_type = "application/json") const;
  Answer get(const std::string& path, const Caller& who = {}) const { return call("GET", path, who); }
  Answer post(const std::string& path, const Caller& who, const json& body = json::object()) const {
    return call("POST", path, who, body.dump());
  }
  Answer put(const std::string& path, const Caller& who, const json& body) const {
    return call("PUT", path, who, body.dump());
  }
  Answer patch(const std::string& path, const Caller& who, const json& body) const {
    return call("PATCH", path, who, body.dump());
  }
  Answer del(const std::string& path, const Caller& who) const { return call("DELETE", path, who); }

  // Development sign-in as `name`: a bearer caller.
  Caller sign_in(const std::string& name = "dev") const;
  // The caller's personal budget id.
  std::string personal_budget(const Caller& who) const;
  // A personal budget with the terms accepted and set up (starter categories on request).
  std::string ready_budget(const Caller& who, bool starter = false) const;

  // Writes rows straight into the database, as statement imports will: for balances and counts.
  void insert_transaction(const std::string& budget_id, const std::string& account_id,
                          const std::string& date, long long amount,
                          const std::optional<std::string>& category_id = std::nullopt) const;
  long long count_rows(const std::string& table) const;
  // Runs SQL on the database (fixtures the API cannot make yet, such as a second member).
  void exec_sql(const std::string& sql) const;
  // Makes the development user `name` a member of `budget_id` with `role`.
  void add_member(const std::string& budget_id, const std::string& name, const std::string& role) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path data_;
  store::db::Location database_;
  bool own_data_ = false;
  std::filesystem::path log_path_;
  mutable std::string log_;
};

// Runs the program to the end with `args` (no --listen added) and gives exit status and output.
struct Run {
  int status;
  std::string output;
};
Run run_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

// The program's route table (its hidden --routes option), in the order routes were added.
struct Route {
  std::string method, pattern, access;
  bool budget = false;
};
std::vector<Route> route_table();

int free_port();
std::filesystem::path temp_dir();
// Removes a test's folder, waiting out a reader process that still tidies it.
void remove_tree(const std::filesystem::path& dir);

}  // namespace ostrel::test
