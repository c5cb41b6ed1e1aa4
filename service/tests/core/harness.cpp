#include "harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "store/db/db.h"

namespace ostrel::test {

namespace db = store::db;

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& log,
            const std::map<std::string, std::string>& env = {}) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  ::setsid();  // no terminal: nothing the program runs may wait for a person to type
  for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  dup2(fd, 2);
  std::vector<char*> argv;
  std::string program = OSTREL_SERVICE_PROGRAM;
  argv.push_back(program.data());
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// Under the sanitizers (scripts/sanitize) a finding in the program, or in a statement reader it
// forked, goes to its log, where no exit status of a test shows it: the test that ran it fails.
void fail_on_sanitizer_report(const std::string& log) {
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
    auto at = log.find(mark);
    if (at == std::string::npos) continue;
    auto from = log.rfind('\n', at);
    ADD_FAILURE() << "the service reported a fault under the sanitizers:\n"
                  << log.substr(from == std::string::npos ? 0 : from + 1);
    return;
  }
}

int wait_for(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string Answer::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string{} : it->second;
}

std::vector<std::string> Answer::all(const std::string& name) const {
  std::vector<std::string> out;
  auto [from, to] = headers.equal_range(name);
  for (auto it = from; it != to; ++it) out.push_back(it->second);
  return out;
}

std::vector<Route> route_table() {
  std::string command = std::string(OSTREL_SERVICE_PROGRAM) + " --routes";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<Route> out;
  char line[1024];
  while (pipe && std::fgets(line, sizeof line, pipe.get())) {
    auto j = json::parse(line);
    out.push_back({j["method"], j["pattern"], j["access"], j["budget"]});
  }
  return out;
}

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

std::filesystem::path temp_dir() {
  static std::mt19937_64 random{std::random_device{}()};
  auto dir = std::filesystem::temp_directory_path() /
             ("ostrel-core-test-" + std::to_string(getpid()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(dir);
  return dir;
}

void remove_tree(const std::filesystem::path& dir) {
  // A stopped service's reader process may still be tidying its readings' folders in here for a
  // moment: each try takes what is there, and the next what came or went meanwhile.
  std::error_code ec;
  for (int tries = 0; tries < 50 && std::filesystem::exists(dir, ec); ++tries) {
    std::filesystem::remove_all(dir, ec);
    if (std::filesystem::exists(dir, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Run run_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  auto dir = temp_dir();
  auto log = dir / "out.log";
  int status = wait_for(spawn(args, log, env));
  Run out{status, read_file(log)};
  fail_on_sanitizer_report(out.output);
  remove_tree(dir);
  return out;
}

bool on_postgresql() {
  const char* server = std::getenv("OSTREL_TEST_POSTGRESQL");
  return server && *server;
}

namespace {

std::string server_conninfo() { return std::getenv("OSTREL_TEST_POSTGRESQL"); }

// A test's database on the server is named in its data directory, so a service started again
// on the same directory finds it.
constexpr const char* database_note = "test-database";

}  // namespace

db::Location fresh_database(const std::filesystem::path& dir) {
  if (!on_postgresql()) return db::Location{db::Dialect::sqlite, dir / "budget.sqlite", {}};
  static std::mt19937_64 random{std::random_device{}()};
  const std::string name = "ostrel_test_" + std::to_string(getpid()) + "_" + std::to_string(random() % 1000000000);
  auto server = db::connect(db::Location{db::Dialect::postgresql, {}, server_conninfo()});
  server->exec("CREATE DATABASE " + name);
  return db::Location{db::Dialect::postgresql, {}, server_conninfo() + " dbname=" + name};
}

void drop_database(const db::Location& where) {
  if (where.dialect != db::Dialect::postgresql) return;
  auto at = where.conninfo.rfind(" dbname=");
  if (at == std::string::npos) return;
  const std::string name = where.conninfo.substr(at + 8);
  try {
    auto server = db::connect(db::Location{db::Dialect::postgresql, {}, server_conninfo()});
    server->exec("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
  } catch (const std::exception&) {
    // The server is going away with the test run; its folder goes with it.
  }
}

Service::Service(std::vector<std::string> args, std::optional<std::filesystem::path> data,
                 std::map<std::string, std::string> env) {
  if (data) {
    data_ = *data;
  } else {
    data_ = temp_dir() / "data";
    own_data_ = true;
  }
  std::filesystem::create_directories(data_);
  if (on_postgresql()) {
    if (auto noted = read_file(data_ / database_note); !noted.empty()) {
      database_ = db::Location{db::Dialect::postgresql, {}, noted};
    } else {
      database_ = fresh_database(data_);
      std::ofstream(data_ / database_note) << database_.conninfo;
    }
  } else {
    database_ = fresh_database(data_);
  }
  static int started = 0;
  log_path_ = data_.parent_path() /
              ("service-" + std::to_string(getpid()) + "-" + std::to_string(++started) + ".log");
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = free_port();
    std::vector<std::string> all = {"--listen", "127.0.0.1:" + std::to_string(port_), "--data",
                                    data_.string()};
    if (database_.dialect == db::Dialect::postgresql) {
      all.push_back("--database");
      all.push_back(database_.conninfo + " application_name=" + application_name());
    }
    all.insert(all.end(), args.begin(), args.end());
    if (std::find(args.begin(), args.end(), "--key-file") == args.end() && !env.contains("XDG_CONFIG_HOME")) {
      all.push_back("--key-file");
      all.push_back(key_file().string());
    }
    pid_ = spawn(all, log_path_, env);
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(0, 100000);
    for (int i = 0; i < 100; ++i) {
      if (auto res = client.Get("/api/auth/app-config"); res && res->status == 200) return;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) break;  // it ended: perhaps the port was taken
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  throw std::runtime_error("the service did not start: " + read_file(log_path_));
}

Service::~Service() {
  stop();
  fail_on_sanitizer_report(read_file(log_path_));
  std::filesystem::remove(log_path_);
  if (!own_data_) return;
  drop_database(database_);
  remove_tree(data_.parent_path());
}

int Service::stop() {
  if (pid_ <= 0) return 0;
  kill(pid_, SIGTERM);
  int status = wait_for(pid_);
  pid_ = -1;
  return status;
}

void Service::kill_now() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  wait_for(pid_);
  pid_ = -1;
}

const std::string& Service::log() const {
  log_ = read_file(log_path_);
  return log_;
}

Answer Service::call(const std::string& method, const std::string& path, const Caller& who,
                     const std::optional<std::string>& body, const std::string& content_type) const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(10, 0);
  httplib::Headers headers;
  if (!who.bearer.empty()) headers.emplace("Authorization", "Bearer " + who.bearer);
  if (!who.cookie.empty()) headers.emplace("Cookie", "budget_session=" + who.cookie);
  // A browser names the page's origin on every write; a caller's own Origin (empty: none) wins.
  if (!who.cookie.empty() && method != "GET" && method != "HEAD" && !who.headers.contains("Origin"))
    headers.emplace("Origin", origin());
  for (const auto& [k, v] : who.headers)
    if (!v.empty() || k != "Origin") headers.emplace(k, v);
  httplib::Request req;
  req.method = method;
  req.path = path;
  req.headers = headers;
  if (body) {
    req.body = *body;
    req.set_header("Content-Type", content_type);
  }
  auto res = client.send(req);
  Answer out;
  if (!res) return out;
  out.status = res->status;
  out.raw = res->body;
  out.headers = res->headers;
  out.body = json::parse(res->body, nullptr, false);
  if (out.body.is_discarded()) out.body = nullptr;
  return out;
}

Caller Service::sign_in(const std::string& name) const {
  auto a = post("/api/auth/app", {}, {{"as", name}, {"device", "Test device"}});
  if (a.status != 200 || !a.body.contains("token")) throw std::runtime_error("sign-in failed: " + a.raw);
  return Caller{a.body["token"].get<std::string>(), {}, {}};
}

std::string Service::personal_budget(const Caller& who) const {
  auto me = get("/api/me", who);
  for (const auto& b : me.body["budgets"])
    if (b["personal"].get<bool>()) return b["id"].get<std::string>();
  throw std::runtime_error("no personal budget");
}

std::string Service::ready_budget(const Caller& who, bool starter) const {
  auto id = personal_budget(who);
  post("/api/b/" + id + "/terms", who, {{"accept", true}});
  post("/api/b/" + id + "/setup", who, {{"month_start", 1}, {"starter", starter}});
  return id;
}

void Service::insert_transaction(const std::string& budget_id, const std::string& account_id,
                                 const std::string& date, long long amount,
                                 const std::optional<std::string>& category_id) const {
  auto c = sql();
  auto q = c->prepare_once("INSERT INTO transactions (budget_id, account_id, date, amount, payee, "
                           "description, category_id, source, created_at, updated_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, 'manual', '2025-01-01T00:00:00Z', "
                           "'2025-01-01T00:00:00Z')");
  q->bind_integer(1, std::stoll(budget_id));
  q->bind_integer(2, std::stoll(account_id));
  q->bind_text(3, date);
  q->bind_integer(4, amount);
  q->bind_blob(5, "");
  q->bind_blob(6, "");
  if (category_id) q->bind_integer(7, std::stoll(*category_id)); else q->bind_null(7);
  q->run();
}

void Service::exec_sql(const std::string& sql_text) const { sql()->exec(sql_text); }

void Service::add_member(const std::string& budget_id, const std::string& name,
                         const std::string& role) const {
  auto c = sql();
  auto q = c->prepare_once("INSERT INTO members (budget_id, user_id, role, joined_at) SELECT "
                           "CAST(? AS BIGINT), id, CAST(? AS TEXT), '2025-01-01T00:00:00Z' "
                           "FROM users WHERE subject = ?");
  q->bind_integer(1, std::stoll(budget_id));
  q->bind_text(2, role);
  q->bind_text(3, "dev|" + name);
  if (q->run() != 1) throw std::runtime_error("no such development user: " + name);
}

long long Service::query_number(const std::string& sql_text) const {
  auto c = sql();
  auto q = c->prepare_once(sql_text);
  if (!q->step()) throw std::runtime_error("no row from: " + sql_text);
  return q->integer(0);
}

long long Service::count_rows(const std::string& table) const {
  return query_number("SELECT COUNT(*) FROM " + table);
}

}  // namespace ostrel::test
