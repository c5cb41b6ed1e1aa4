// Load on the budget service: requests per second and p50/p99 latency of GET /api/me and
// GET /api/b/{id}/accounts under concurrent keep-alive clients on loopback. The budget is
// seeded with accounts and 50,000 transactions first (balances are summed from them).
//
//   ostrel-core-bench SERVICE_PROGRAM [--clients N] [--requests N] [--seconds S] [--transactions N]
#include <sodium.h>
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

#include "../common/service.h"
#include "store/keys.h"
#include "store/sql_store.h"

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

void seed(const fs::path& data, int count) {
  std::string error;
  auto sealer = ostrel::store::open_key(data, {ostrel::store::KeyPlace::Kind::file, ostrel::bench::key_file(data)}, error);
  if (!sealer) throw std::runtime_error(error);
  ostrel::store::SqlStore store(data / "budget.sqlite", std::move(*sealer));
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

Result hammer(const ostrel::bench::Service& service, const std::string& path,
              const std::string& token, int clients, const Options& o) {
  std::atomic<long> issued{0};
  std::atomic<long> failed{0};
  std::vector<std::vector<double>> latencies(clients);
  auto deadline = Clock::now() + std::chrono::duration<double>(o.seconds);
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      auto client = service.client(token);
      client->set_keep_alive(keep_alive);
      while (issued.fetch_add(1) < o.requests && Clock::now() < deadline) {
        auto t0 = Clock::now();
        auto res = client->Get(path);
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
  const double p50 = ostrel::bench::percentile(all, 0.50), p99 = ostrel::bench::percentile(all, 0.99);
  return Result{clients, static_cast<long>(all.size()), seconds, p50, p99, failed.load()};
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

  int status = 0;
  try {
    ostrel::bench::Service service(o.program, data);
    const std::string token = service.sign_in();
    auto me_answer = service.client(token)->Get("/api/me");
    if (!me_answer || me_answer->status != 200) throw std::runtime_error("/api/me did not answer");
    std::string budget = nlohmann::json::parse(me_answer->body)["budgets"][0]["id"];

    std::printf("%-28s %8s %9s %9s %9s %9s\n", "endpoint", "clients", "requests", "req/s", "p50 ms", "p99 ms");
    for (std::string path : {std::string("/api/me"), "/api/b/" + budget + "/accounts"}) {
      for (int clients : {1, o.clients}) {
        hammer(service, path, token, clients, Options{o.program, clients, 200, 2, 0});  // warm-up
        auto r = hammer(service, path, token, clients, o);
        std::printf("%-28s %8d %9ld %9.0f %9.2f %9.2f%s\n",
                    path.find("/accounts") != std::string::npos ? "/api/b/{id}/accounts" : path.c_str(),
                    r.clients, r.done, r.done / r.seconds, r.p50_ms, r.p99_ms,
                    r.failed ? (" (" + std::to_string(r.failed) + " failed)").c_str() : "");
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  ostrel::bench::remove_data(data);
  return status;
}
