#include "harness.h"

#include <SQLiteCpp/SQLiteCpp.h>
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

namespace ostrel::test {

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

Service::Service(std::vector<std::string> args, std::optional<std::filesystem::path> data,
                 std::map<std::string, std::string> env) {
  if (data) {
    data_ = *data;
  } else {
    data_ = temp_dir() / "data";
    own_data_ = true;
  }
  log_path_ = data_.parent_path() / ("service-" + std::to_string(getpid()) + ".log");
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = free_port();
    std::vector<std::string> all = {"--listen", "127.0.0.1:" + std::to_string(port_), "--data",
                                    data_.string()};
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
  if (own_data_) remove_tree(data_.parent_path());
}

int Service::stop() {
  if (pid_ <= 0) return 0;
  kill(pid_, SIGTERM);
  int status = wait_for(pid_);
  pid_ = -1;
  return status;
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
  SQLite::Database db((data_ / "budget.sqlite").string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(5000);
  SQLite::Statement q(db,
                      "INSERT INTO transactions (budget_id, account_id, date, amount, payee, "
                      "description, category_id, source, created_at, updated_at) "
                      "VALUES (?, ?, ?, ?, X'', X'', ?, 'manual', '2025-01-01T00:00:00Z', "
                      "'2025-01-01T00:00:00Z')");
  q.bind(1, static_cast<int64_t>(std::stoll(budget_id)));
  q.bind(2, static_cast<int64_t>(std::stoll(account_id)));
  q.bind(3, date);
  q.bind(4, static_cast<int64_t>(amount));
  if (category_id) q.bind(5, static_cast<int64_t>(std::stoll(*category_id))); else q.bind(5);
  q.exec();
}

void Service::exec_sql(const std::string& sql) const {
  SQLite::Database db((data_ / "budget.sqlite").string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(5000);
  db.exec(sql);
}

void Service::add_member(const std::string& budget_id, const std::string& name,
                         const std::string& role) const {
  SQLite::Database db((data_ / "budget.sqlite").string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(5000);
  SQLite::Statement q(db,
                      "INSERT INTO members (budget_id, user_id, role, joined_at) SELECT ?, id, ?, "
                      "'2025-01-01T00:00:00Z' FROM users WHERE subject = ?");
  q.bind(1, static_cast<int64_t>(std::stoll(budget_id)));
  q.bind(2, role);
  q.bind(3, "dev|" + name);
  if (q.exec() != 1) throw std::runtime_error("no such development user: " + name);
}

long long Service::count_rows(const std::string& table) const {
  SQLite::Database db((data_ / "budget.sqlite").string(), SQLite::OPEN_READONLY);
  db.setBusyTimeout(5000);
  return db.execAndGet("SELECT COUNT(*) FROM " + table).getInt64();
}

}  // namespace ostrel::test
