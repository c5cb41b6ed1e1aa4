// Speed of the plan's pages on a budget with ten years of history: GET /home, /month/{m} (the
// current month) and /forecast?months=12 against GET /api/me in the same run. The requests go
// round in turn over one keep-alive loopback connection, so whatever else the machine does
// falls on all of them alike. The budget is the generated household
// (bench/household/generate.mjs), loaded through the store: accounts, starter categories, every
// transaction with its category, transfers paired, the regular payments as planned items with
// their payments matched, and an amount for every spending category each January.
//
//   ostrel-plan-bench SERVICE_PROGRAM TRUTH_JSON [--requests N] [--reports] [--keep DIR]
//
// With --keep DIR, the household is loaded into DIR and kept there, and nothing is timed: for
// a profiler run against the service started on it by hand (user "dev" of development sign-in).
//
// With --reports, the reports' endpoints join the judged pages: the 36 months up to the current
// one, and the balances of the 3 years up to today.
//
// Exits 1 when a page misses its target: within 20 ms at the median and within 10 times
// GET /api/me's median.
#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../common/service.h"
#include "budgets/starter.h"
#include "common/budget_month.h"
#include "store/keys.h"
#include "store/sql_store.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace st = ostrel::store;

constexpr double kTargetMs = 20;
constexpr double kTargetTimesMe = 10;

struct Seeded {
  std::size_t transactions = 0, planned = 0, matched = 0, transfers = 0;
};

template <class T>
T must(st::Result<T> r, const char* what) {
  if (!r) throw std::runtime_error(std::string("the store refused ") + what);
  return *r;
}

Seeded seed(const fs::path& data, const json& truth) {
  std::string error;
  auto sealer = st::open_key(data, {st::KeyPlace::Kind::file, ostrel::bench::key_file(data)}, error);
  if (!sealer) throw std::runtime_error(error);
  st::SqlStore store(data / "budget.sqlite", std::move(*sealer));
  auto user = store.upsert_user("dev|dev", "dev@example.com", "Dev");
  auto budget = store.ensure_personal_budget(user);
  store.accept_terms(budget, user.id);
  store.set_up(budget, 1, ostrel::budgets::starter_groups());

  std::map<std::string, st::Id> categories;
  for (const auto& c : store.categories(budget)) categories[c.fields.name] = c.id;
  std::map<std::string, st::Id> accounts;
  for (const auto& a : truth.at("accounts")) {
    std::string kind = a.at("kind") == "credit_card" ? "credit" : a.at("kind").get<std::string>();
    accounts[a.at("id")] = store.add_account(
        budget, {a.at("name"), kind, "Northbank", a.at("opening_pence").get<long long>(),
                 truth.at("start").get<std::string>()});
  }

  // Planned items first, as a user sets up the plan before importing.
  std::map<std::string, st::Id> planned;
  for (const auto& r : truth.at("regular_payments")) {
    st::PlanStore::PlannedFields f;
    f.name = r.at("payee");
    f.amount = r.at("amounts").back().at("amount_pence");
    f.freq = "monthly";
    f.start = r.at("amounts").front().at("from");
    f.day = r.at("day_of_month").get<int>() >= 31 ? -1 : r.at("day_of_month").get<int>();
    f.shift = f.amount > 0 ? "before" : "after";
    f.category_id = categories.at(r.at("category"));
    f.account_id = accounts.at(r.at("account"));
    planned[r.at("id")] = must(store.add_planned(budget, f), "a planned item");
  }

  const json& rows_in = truth.at("transactions");
  std::vector<st::NewTransaction> rows;
  for (const auto& t : rows_in) {
    st::NewTransaction n;
    n.account_id = accounts.at(t.at("account"));
    n.date = t.at("date");
    n.amount = t.at("amount");
    n.payee = t.at("payee");
    n.description = t.at("description");
    if (t.at("category").is_string()) {
      n.category_id = categories.at(t.at("category"));
      n.cat_source = "ai";
      n.cat_confidence = 0.9;
    }
    n.source = "import";
    rows.push_back(std::move(n));
  }
  auto ids = store.add_transactions(budget, rows);
  std::map<std::string, st::Id> by_name;
  for (std::size_t i = 0; i < ids.size(); ++i) by_name[rows_in[i].at("id")] = ids[i];

  Seeded out{rows.size(), planned.size(), 0, 0};
  for (const auto& t : rows_in) {
    if (!t.at("regular").is_string()) continue;
    must(store.match_to_plan(budget, by_name.at(t.at("id")), planned.at(t.at("regular")),
                             t.at("date").get<std::string>()),
         "a match to the plan");
    ++out.matched;
  }
  for (const auto& pair : truth.at("transfer_pairs")) {
    must(store.mark_transfer(budget, by_name.at(pair.at(0)), by_name.at(pair.at(1))),
         "a transfer");
    ++out.transfers;
  }

  const int first = std::stoi(truth.at("start").get<std::string>().substr(0, 4));
  const int last = std::stoi(truth.at("end").get<std::string>().substr(0, 4));
  for (int y = first; y <= last; ++y)
    for (const auto& c : store.categories(budget))
      if (c.fields.kind == "expense")
        must(store.set_month_amount(budget, c.id, std::to_string(y) + "-01",
                                    10000 + 500 * (y - first), "user", user.id),
             "a month's amount");
  return out;
}

struct Page {
  std::string name, path;
  bool judged;  // held to the targets
  std::vector<double> ms;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SERVICE_PROGRAM TRUTH_JSON [--requests N]\n", argv[0]);
    return 2;
  }
  int requests = 300;
  bool reports = false;
  std::string keep;
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == "--reports") reports = true;
    if (std::string(argv[i]) == "--keep" && i + 1 < argc) keep = argv[++i];
    if (std::string(argv[i]) == "--requests" && i + 1 < argc) requests = std::max(1, std::stoi(argv[++i]));
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (sodium_init() < 0) return 1;

  std::ifstream in(argv[2]);
  const json truth = json::parse(in);
  const fs::path data = keep.empty()
                            ? fs::temp_directory_path() / ("ostrel-plan-bench-" + std::to_string(getpid()))
                            : fs::path(keep);
  fs::create_directories(data);
  int status = 0;
  try {
    auto seeding = Clock::now();
    const Seeded seeded = seed(data, truth);
    std::printf("loaded %zu transactions (%zu matched to %zu planned items, %zu transfers) in %.1f s\n",
                seeded.transactions, seeded.matched, seeded.planned, seeded.transfers,
                std::chrono::duration<double>(Clock::now() - seeding).count());
    if (!keep.empty()) return 0;

    ostrel::bench::Service service(argv[1], data);
    auto client = service.client(service.sign_in());
    auto get_json = [&](const std::string& path) {
      auto r = client->Get(path);
      if (!r || r->status != 200) throw std::runtime_error("GET " + path + " failed");
      return json::parse(r->body);
    };
    const std::string base = "/api/b/" + get_json("/api/me").at("budgets").at(0).at("id").get<std::string>();
    const std::string month = get_json(base).at("month");

    std::vector<Page> pages = {
        {"GET /api/me", "/api/me", false, {}},
        {"GET /home", base + "/home", true, {}},
        {"GET /month/" + month, base + "/month/" + month, true, {}},
        {"GET /forecast?months=12", base + "/forecast?months=12", true, {}},
        {"GET /month/" + month + "/suggest", base + "/month/" + month + "/suggest", false, {}},
        {"GET /planned", base + "/planned", false, {}},
    };
    if (reports) {
      const ostrel::MonthKey now{std::stoi(month.substr(0, 4)),
                                 static_cast<unsigned>(std::stoi(month.substr(5, 2)))};
      const std::string first = ostrel::format_month_key(ostrel::add_months(now, -35));
      const ostrel::Date today = ostrel::today_local();
      const std::string from = ostrel::format_date(ostrel::add_days(today, -3 * 365));
      pages.push_back({"GET /reports/months (36)", base + "/reports/months?from=" + first + "&to=" + month, true, {}});
      pages.push_back({"GET /reports/balances (3 y)",
                       base + "/reports/balances?from=" + from + "&to=" + ostrel::format_date(today), true, {}});
    }
    for (int round = -5; round < requests; ++round) {  // five rounds to warm up
      for (Page& p : pages) {
        auto t0 = Clock::now();
        auto r = client->Get(p.path);
        auto t1 = Clock::now();
        if (!r || r->status != 200)
          throw std::runtime_error(p.name + " answered " + (r ? std::to_string(r->status) : httplib::to_string(r.error())));
        if (round >= 0) p.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      }
    }

    const double me = ostrel::bench::percentile(pages[0].ms, 0.5);
    std::printf("%d requests each\n%-28s %9s %9s %10s  %s\n", requests, "request", "p50 ms",
                "p95 ms", "x /api/me", "target");
    for (Page& p : pages) {
      const double p50 = ostrel::bench::percentile(p.ms, 0.5);
      const double p95 = ostrel::bench::percentile(p.ms, 0.95);
      std::string verdict;
      if (p.judged) {
        const bool met = p50 <= kTargetMs && p50 <= kTargetTimesMe * me;
        verdict = met ? "met" : "MISSED";
        if (!met) status = 1;
      }
      std::printf("%-28s %9.2f %9.2f %10.1f  %s\n", p.name.c_str(), p50, p95, p50 / me,
                  verdict.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 2;
  }
  ostrel::bench::remove_data(data);
  return status;
}
