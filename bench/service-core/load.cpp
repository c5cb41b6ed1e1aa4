// Load on the budget service: requests per second and p50/p99 latency of GET /api/me and
// GET /api/b/{id}/accounts under concurrent keep-alive clients on loopback. The budget is
// seeded with accounts and 50,000 transactions first (balances are summed from them).
//
//   ostrel-core-bench SERVICE_PROGRAM [--clients N] [--requests N] [--seconds S] [--transactions N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "store/sealer.h"
#include "store/sqlite_store.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Options {
  std::string program;
  int clients = 8;
  int requests = 20000;  // per endpoint and client count, at most
  double seconds = 10;   // per endpoint and client count, at most
  int transactions = 50000;
};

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

void seed(const fs::path& data, int count) {
  std::string error;
  auto sealer = ostrel::store::Sealer::from_key_file(data / "secret.key", error);
  if (!sealer) throw std::runtime_error(error);
  ostrel::store::SqliteStore store(data / "budget.sqlite", std::move(*sealer));
  auto user = store.upsert_user("dev|dev", "dev@example.com", "Dev");
  auto budget = store.ensure_personal_budget(user);
  store.accept_terms(budget, user.id);
  store.set_up(budget, 1, {});
  std::vector<ostrel::store::Id> accounts;
  for (auto [name, kind] : {std::pair{"Joint current", "current"}, {"Bills", "current"},
                            {"Rainy day", "savings"}, {"Credit card", "credit"},
                            {"Cash", "cash"}, {"Car loan", "loan"}})
    accounts.push_back(store.add_account(budget, {name, kind, "Northbank", 100000, "2024-01-01"}));
  std::mt19937 random(42);
  std::vector<ostrel::store::NewTransaction> rows;
  for (int i = 0; i < count; ++i) {
    ostrel::store::NewTransaction t;
    t.account_id = accounts[random() % accounts.size()];
    int day = static_cast<int>(random() % 700);
    t.date = ostrel::format_date(ostrel::add_days(*ostrel::parse_date("2024-01-01"), day));
    t.amount = -static_cast<ostrel::Pence>(random() % 20000) + (i % 30 == 0 ? 250000 : 0);
    t.payee = "CARD PAYMENT TO SHOP " + std::to_string(random() % 500);
    t.description = "REF " + std::to_string(random());
    t.source = "import";
    rows.push_back(std::move(t));
  }
  store.add_transactions(budget, rows);
}

struct Result {
  int clients;
  long done;
  double seconds;
  double p50_ms, p99_ms;
  long failed;
};

bool keep_alive = true;

Result hammer(int port, const std::string& path, const std::string& token, int clients,
              const Options& o) {
  std::atomic<long> issued{0};
  std::atomic<long> failed{0};
  std::vector<std::vector<double>> latencies(clients);
  auto deadline = Clock::now() + std::chrono::duration<double>(o.seconds);
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(keep_alive);
      client.set_tcp_nodelay(true);
      client.set_bearer_token_auth(token.c_str());
      while (issued.fetch_add(1) < o.requests && Clock::now() < deadline) {
        auto t0 = Clock::now();
        auto res = client.Get(path.c_str());
        auto t1 = Clock::now();
        if (!res || res->status != 200) ++failed;
        latencies[c].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      }
    });
  }
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  auto pct = [&](double p) { return all.empty() ? 0 : all[std::min(all.size() - 1, static_cast<size_t>(p * all.size()))]; };
  return Result{clients, static_cast<long>(all.size()), seconds, pct(0.50), pct(0.99), failed.load()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SERVICE_PROGRAM [--clients N] [--requests N] [--seconds S] [--transactions N]\n", argv[0]);
    return 2;
  }
  Options o;
  o.program = argv[1];
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--clients") o.clients = std::stoi(argv[i + 1]);
    else if (k == "--requests") o.requests = std::stoi(argv[i + 1]);
    else if (k == "--seconds") o.seconds = std::stod(argv[i + 1]);
    else if (k == "--transactions") o.transactions = std::stoi(argv[i + 1]);
    else if (k == "--keep-alive") keep_alive = std::string(argv[i + 1]) != "no";
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (sodium_init() < 0) return 1;

  fs::path data = fs::temp_directory_path() / ("ostrel-core-bench-" + std::to_string(getpid()));
  fs::create_directories(data);
  auto t0 = Clock::now();
  seed(data, o.transactions);
  std::printf("seeded 6 accounts and %d transactions in %.1f s\n", o.transactions,
              std::chrono::duration<double>(Clock::now() - t0).count());

  int port = free_port();
  pid_t pid = fork();
  if (pid == 0) {
    std::string listen = "127.0.0.1:" + std::to_string(port);
    execl(o.program.c_str(), o.program.c_str(), "--listen", listen.c_str(), "--data", data.c_str(),
          "--dev-login", static_cast<char*>(nullptr));
    _exit(127);
  }
  httplib::Client client("127.0.0.1", port);
  std::string token;
  for (int i = 0; i < 100 && token.empty(); ++i) {
    auto res = client.Post("/api/auth/app", R"({"as":"dev","device":"bench"})", "application/json");
    if (res && res->status == 200) token = nlohmann::json::parse(res->body)["token"].get<std::string>();
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (token.empty()) {
    std::fprintf(stderr, "the service did not start\n");
    kill(pid, SIGTERM);
    return 1;
  }
  httplib::Client reader("127.0.0.1", port);
  reader.set_bearer_token_auth(token.c_str());
  auto me_answer = reader.Get("/api/me");
  if (!me_answer || me_answer->status != 200) {
    std::fprintf(stderr, "/api/me did not answer: %d %s\n", me_answer ? me_answer->status : -1, me_answer ? me_answer->body.c_str() : httplib::to_string(me_answer.error()).c_str());
    kill(pid, SIGTERM);
    return 1;
  }
  auto me = nlohmann::json::parse(me_answer->body);
  std::string budget = me["budgets"][0]["id"];

  std::printf("%-28s %8s %9s %9s %9s %9s\n", "endpoint", "clients", "requests", "req/s", "p50 ms", "p99 ms");
  for (std::string path : {std::string("/api/me"), "/api/b/" + budget + "/accounts"}) {
    for (int clients : {1, o.clients}) {
      hammer(port, path, token, clients, Options{o.program, clients, 200, 2, 0});  // warm-up
      auto r = hammer(port, path, token, clients, o);
      std::printf("%-28s %8d %9ld %9.0f %9.2f %9.2f%s\n",
                  path.find("/accounts") != std::string::npos ? "/api/b/{id}/accounts" : path.c_str(),
                  r.clients, r.done, r.done / r.seconds, r.p50_ms, r.p99_ms,
                  r.failed ? (" (" + std::to_string(r.failed) + " failed)").c_str() : "");
    }
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  fs::remove_all(data);
  return 0;
}
