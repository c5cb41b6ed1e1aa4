// Speed of the plan's pages on a budget with ten years of history: GET /home, /month/{m} and
// /forecast?months=12 against GET /api/me in the same run, one client after another on loopback.
// The budget is the generated household (bench/household/generate.mjs), loaded through the
// store: accounts, starter categories, every transaction with its category, transfers paired,
// the regular payments as planned items with their payments matched, and yearly amounts.
//
//   ostrel-plan-bench SERVICE_PROGRAM TRUTH_JSON [--requests N]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "budgets/starter.h"
#include "store/sealer.h"
#include "store/sqlite_store.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace st = ostrel::store;

struct Seeded {
  std::size_t transactions = 0, planned = 0;
};

Seeded seed(const fs::path& data, const json& truth) {
  std::string error;
  auto sealer = st::Sealer::from_key_file(data / "secret.key", error);
  if (!sealer) throw std::runtime_error(error);
  st::SqliteStore store(data / "budget.sqlite", std::move(*sealer));
  auto user = store.upsert_user("dev|dev", "dev@example.com", "Dev");
  auto budget = store.ensure_personal_budget(user);
  store.accept_terms(budget, user.id);
  store.set_up(budget, 1, ostrel::budgets::starter_groups());

  std::map<std::string, st::Id> categories;
  for (const auto& c : store.categories(budget)) categories[c.fields.name] = c.id;
  std::map<std::string, st::Id> accounts;
  for (const auto& a : truth["accounts"]) {
    std::string kind = a["kind"] == "credit_card" ? "credit" : a["kind"].get<std::string>();
    accounts[a["id"]] = store.add_account(
        budget, {a["name"], kind, "Northbank", a["opening_pence"].get<long long>(),
                 truth["start"].get<std::string>()});
  }

  std::vector<st::NewTransaction> rows;
  for (const auto& t : truth["transactions"]) {
    st::NewTransaction n;
    n.account_id = accounts.at(t["account"]);
    n.date = t["date"];
    n.amount = t["amount"];
    n.payee = t["payee"];
    n.description = t["description"];
    if (t["category"].is_string()) {
      n.category_id = categories.at(t["category"]);
      n.cat_source = "ai";
      n.cat_confidence = 0.9;
    }
    n.source = "import";
    rows.push_back(std::move(n));
  }
  auto ids = store.add_transactions(budget, rows);
  std::map<std::string, st::Id> by_name;
  for (std::size_t i = 0; i < ids.size(); ++i) by_name[truth["transactions"][i]["id"]] = ids[i];

  std::map<std::string, st::Id> planned;
  for (const auto& r : truth["regular_payments"]) {
    st::Store::PlannedFields f;
    f.name = r["payee"];
    f.amount = r["amounts"].back()["amount_pence"];
    f.freq = "monthly";
    f.start = r["amounts"].front()["from"];
    f.day = r["day_of_month"].get<int>() >= 31 ? -1 : r["day_of_month"].get<int>();
    f.shift = f.amount > 0 ? "before" : "after";
    f.category_id = categories.at(r["category"]);
    f.account_id = accounts.at(r["account"]);
    planned[r["id"]] = *store.add_planned(budget, f);
  }

  SQLite::Database db((data / "budget.sqlite").string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(10000);
  SQLite::Transaction tx(db);
  for (const auto& t : truth["transactions"]) {
    if (!t["regular"].is_string()) continue;
    SQLite::Statement q(db, "UPDATE transactions SET planned_id = ?, planned_date = date WHERE id = ?");
    q.bind(1, static_cast<int64_t>(planned.at(t["regular"])));
    q.bind(2, static_cast<int64_t>(by_name.at(t["id"])));
    q.exec();
  }
  for (const auto& pair : truth["transfer_pairs"]) {
    db.exec("INSERT INTO transfers (budget_id, created_at) VALUES (" + std::to_string(budget) +
            ", '2026-01-01T00:00:00Z')");
    SQLite::Statement q(db, "UPDATE transactions SET transfer_id = last_insert_rowid() WHERE id IN (?, ?)");
    q.bind(1, static_cast<int64_t>(by_name.at(pair[0])));
    q.bind(2, static_cast<int64_t>(by_name.at(pair[1])));
    q.exec();
  }
  tx.commit();

  // An amount for every spending category each January, so amounts carry through the years.
  const int first = std::stoi(truth["start"].get<std::string>().substr(0, 4));
  const int last = std::stoi(truth["end"].get<std::string>().substr(0, 4));
  for (int y = first; y <= last; ++y)
    for (const auto& c : store.categories(budget))
      if (c.fields.kind == "expense")
        store.set_month_amount(budget, c.id, std::to_string(y) + "-01", 10000 + 500 * (y - first),
                               "user", user.id);
  return {rows.size(), planned.size()};
}

struct Timing {
  double p50, p90;
};

Timing time_get(httplib::Client& client, const std::string& path, const httplib::Headers& headers,
                int requests) {
  for (int i = 0; i < 5; ++i) client.Get(path, headers);
  std::vector<double> ms;
  for (int i = 0; i < requests; ++i) {
    auto t0 = Clock::now();
    auto res = client.Get(path, headers);
    auto t1 = Clock::now();
    if (!res || res->status != 200)
      throw std::runtime_error(path + " answered " + (res ? std::to_string(res->status) : "nothing"));
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[ms.size() * 9 / 10]};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SERVICE_PROGRAM TRUTH_JSON [--requests N]\n", argv[0]);
    return 2;
  }
  int requests = 50;
  for (int i = 3; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--requests") requests = std::stoi(argv[i + 1]);
  std::ifstream in(argv[2]);
  json truth = json::parse(in);
  fs::path data = fs::temp_directory_path() / ("ostrel-plan-bench-" + std::to_string(getpid()));
  fs::create_directories(data);
  auto t0 = Clock::now();
  Seeded seeded = seed(data, truth);
  std::printf("loaded %zu transactions and %zu planned items in %.1f s\n", seeded.transactions,
              seeded.planned, std::chrono::duration<double>(Clock::now() - t0).count());

  httplib::Server probe;
  int port = probe.bind_to_any_port("127.0.0.1");
  probe.stop();
  pid_t pid = fork();
  if (pid == 0) {
    std::string listen = "127.0.0.1:" + std::to_string(port);
    execl(argv[1], argv[1], "--listen", listen.c_str(), "--data", data.c_str(), "--dev-login",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  httplib::Client client("127.0.0.1", port);
  for (int i = 0; i < 100; ++i) {
    if (auto r = client.Get("/api/auth/app-config"); r && r->status == 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto signin = client.Post("/api/auth/app", R"({"as":"dev","device":"bench"})", "application/json");
  if (!signin || signin->status != 200) {
    std::fprintf(stderr, "sign-in failed\n");
    kill(pid, SIGTERM);
    return 1;
  }
  std::string token = json::parse(signin->body)["token"];
  httplib::Headers headers = {{"Authorization", "Bearer " + token}};
  auto me = json::parse(client.Get("/api/me", headers)->body);
  std::string budget = me["budgets"][0]["id"];
  std::string base = "/api/b/" + budget;
  std::string month = json::parse(client.Get(base, headers)->body)["month"];

  std::vector<std::pair<std::string, std::string>> paths = {
      {"GET /api/me", "/api/me"},
      {"GET /home", base + "/home"},
      {"GET /month/" + month, base + "/month/" + month},
      {"GET /forecast?months=12", base + "/forecast?months=12"},
      {"GET /month/" + month + "/suggest", base + "/month/" + month + "/suggest"},
      {"GET /planned", base + "/planned"},
  };
  std::printf("%-28s %10s %10s %10s\n", "request", "p50 ms", "p90 ms", "x /api/me");
  double me_p50 = 0;
  for (const auto& [name, path] : paths) {
    Timing t{};
    try {
      t = time_get(client, path, headers, requests);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      return 1;
    }
    if (me_p50 == 0) me_p50 = t.p50;
    std::printf("%-28s %10.2f %10.2f %10.1f\n", name.c_str(), t.p50, t.p90, t.p50 / me_p50);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  fs::remove_all(data);
  return 0;
}
