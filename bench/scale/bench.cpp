// How the service scales with history and with what waits in Review: for each size of history
// (1,000 to 100,000 transactions over ten years) and each number waiting in Review (10, 1,000,
// 10,000; never more than the history holds), a fresh budget is loaded through the store, the
// real program started on it, and then timed:
//   - a 1,000-row statement imported over HTTP: upload to `done`, then the AI's pass over it
//     (the service's first of the budget: it trains the classifier); then a second 1,000-row
//     statement of the nine days after and its pass (the "next pass": the classifier is kept);
//   - the first search, which opens the budget's payees and descriptions;
//   - GET /api/me, /home, /month/{current}, /forecast?months=12, /review (its first page),
//     /review/count, /changes (its first page), /transactions?q=tesco, /transactions?q=12.50 and
//     /transactions/{id}, in turn over one keep-alive connection, N rounds after five to warm
//     up: each page's median and its ratio to /api/me's median in the same run.
//
//   ostrel-scale-bench SERVICE_PROGRAM [--sizes 1000,10000,50000,100000] [--waiting 10,1000,10000]
//                      [--requests N] [--keep DIR]
//
// With --keep DIR, the first size and number waiting are loaded into DIR and kept there, and
// nothing is timed (for bench/common/callgrind.py).
//
// Half of what waits is a transaction with a category proposal about it, half a transaction
// that waits on its own (no guess at all): both sections of Review.
#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/service.h"
#include "budgets/starter.h"
#include "common/budget_month.h"
#include "store/sealer.h"
#include "store/keys.h"
#include "store/sql_store.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace st = ostrel::store;
using ostrel::Pence;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::vector<int> numbers(const std::string& list) {
  std::vector<int> out;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::stoi(item));
  return out;
}

// Shops with the starter category they belong to; a number in the payee makes most unique.
struct Shop {
  const char* payee;
  const char* category;
  int low, high;  // pence spent
};
const std::vector<Shop> shops = {
    {"TESCO STORES %d", "Groceries", 500, 9000},      {"SAINSBURYS S/MKTS", "Groceries", 800, 12000},
    {"ALDI %d", "Groceries", 500, 6000},              {"COSTA COFFEE %d", "Eating out", 250, 900},
    {"PRET A MANGER", "Eating out", 300, 1500},       {"DELIVEROO", "Eating out", 1200, 4500},
    {"TFL TRAVEL CH", "Transport", 150, 1200},        {"SHELL %d", "Transport", 2000, 7000},
    {"AMAZON.CO.UK*%d", "Shopping", 500, 8000},       {"BOOTS %d", "Shopping", 300, 3000},
    {"ARGOS LTD", "Shopping", 1000, 15000},           {"NETFLIX.COM", "Subscriptions", 1099, 1099},
    {"OCTOPUS ENERGY", "Energy", 6000, 14000},        {"THAMES WATER", "Water", 3000, 4500},
    {"COUNCIL TAX DD", "Council tax", 14000, 16000},  {"GREGGS %d", "Eating out", 200, 800},
};

struct Budget {
  st::Id id = 0;
  st::Id account = 0;       // the current account, where the import goes
  Pence account_end = 0;    // its balance at the end of the history
  st::Id some_transaction = 0;
  std::string first_import_day;  // the statement's first day, after the history
};

Budget seed(const fs::path& data, int size, int waiting) {
  std::string error;
  auto sealer = st::open_key(data, {st::KeyPlace::Kind::file, ostrel::bench::key_file(data)}, error);
  if (!sealer) throw std::runtime_error(error);
  st::SqlStore store(data / "budget.sqlite", std::move(*sealer));
  auto user = store.upsert_user("dev|dev", "dev@example.com", "Dev");
  Budget b;
  b.id = store.ensure_personal_budget(user);
  store.accept_terms(b.id, user.id);
  store.set_up(b.id, 1, ostrel::budgets::starter_groups());
  std::map<std::string, st::Id> categories;
  for (const auto& c : store.categories(b.id)) categories[c.fields.name] = c.id;

  // Ten years ending 40 days ago; the import takes the 30 days after.
  const ostrel::Date today = ostrel::today_local();
  const ostrel::Date end = ostrel::add_days(today, -40);
  const ostrel::Date start = ostrel::add_days(end, -3652);
  b.first_import_day = ostrel::format_date(ostrel::add_days(end, 1));
  const std::vector<st::Id> accounts = {
      store.add_account(b.id, {"Current account", "current", "Northbank", 250000, ostrel::format_date(start)}),
      store.add_account(b.id, {"Savings", "savings", "Northbank", 500000, ostrel::format_date(start)}),
      store.add_account(b.id, {"Credit card", "credit", "Northbank", 0, ostrel::format_date(start)})};
  b.account = accounts[0];
  b.account_end = 250000;

  st::Store::PlannedFields rent;
  rent.name = "Rent";
  rent.amount = -95000;
  rent.freq = "monthly";
  rent.start = ostrel::format_date(start);
  rent.day = 1;
  rent.category_id = categories.at("Rent or mortgage");
  rent.account_id = b.account;
  if (!store.add_planned(b.id, rent)) throw std::runtime_error("the store refused the plan");

  std::mt19937 random(7);
  std::vector<st::NewTransaction> rows;
  rows.reserve(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    st::NewTransaction t;
    const int day = static_cast<int>(static_cast<long long>(i) * 3652 / size);
    t.date = ostrel::format_date(ostrel::add_days(start, day));
    t.account_id = accounts[i % 5 == 4 ? 2 : (i % 17 == 0 ? 1 : 0)];
    char payee[64];
    if (i % 40 == 0) {
      std::snprintf(payee, sizeof payee, "ACME LTD SALARY");
      t.amount = 250000;
      t.category_id = categories.at("Salary");
    } else {
      const Shop& shop = shops[random() % shops.size()];
      std::snprintf(payee, sizeof payee, shop.payee, static_cast<int>(random() % 9000 + 1000));
      t.amount = -(shop.low + static_cast<Pence>(random() % static_cast<unsigned>(shop.high - shop.low + 1)));
      t.category_id = categories.at(shop.category);
    }
    t.payee = payee;
    t.description = std::string("CARD PAYMENT TO ") + payee + " ON " + t.date;
    t.cat_source = "ai";
    t.cat_confidence = 0.95;
    t.source = "import";
    if (i >= size - waiting) {  // the newest wait in Review
      t.category_id.reset();
      t.cat_source.reset();
      t.cat_confidence.reset();
      t.review = ostrel::ReviewReason::category;
    }
    if (t.account_id == b.account) b.account_end += t.amount;
    rows.push_back(std::move(t));
  }
  const auto ids = store.add_transactions(b.id, rows);
  b.some_transaction = ids[ids.size() / 2];
  store.ai_mark_seen(b.id, ids);

  // Half of what waits has a category proposal about it.
  store.atomically([&] {
    for (int i = size - waiting; i < size; i += 2) {
      st::NewChange ch;
      ch.kind = ostrel::ChangeKind::categorise;
      ch.status = ostrel::ChangeStatus::proposed;
      ch.confidence = 0.6;
      ch.target = "transaction";
      ch.target_id = std::to_string(ids[static_cast<std::size_t>(i)]);
      ch.data = json{{"summary", "Sorted into Groceries?"},
                     {"after", {{"category_id", std::to_string(categories.at("Groceries"))}}},
                     {"before", {{"category_id", nullptr}}}}
                    .dump();
      store.record_change(b.id, ch);
    }
  });

  const int first = static_cast<int>(start.year()), last = static_cast<int>(end.year());
  for (int y = first; y <= last; ++y)
    for (const auto& c : store.categories(b.id))
      if (c.fields.kind == "expense")
        if (!store.set_month_amount(b.id, c.id, std::to_string(y) + "-01", 20000, "user", user.id))
          throw std::runtime_error("the store refused a month's amount");
  return b;
}

// A signed CSV of `rows` rows over the `days` days from `first_day`, whose running balance
// carries on from `balance` (left at the statement's closing balance).
std::string statement(int rows, const std::string& first_day, Pence& balance, int days = 30, unsigned seed = 11) {
  const ostrel::Date first = *ostrel::parse_date(first_day);
  std::mt19937 random(seed);
  std::string out = "Date,Description,Amount,Balance\n";
  for (int i = 0; i < rows; ++i) {
    const ostrel::Date d = ostrel::add_days(first, i * days / rows);
    const Shop& shop = shops[random() % shops.size()];
    char payee[64];
    std::snprintf(payee, sizeof payee, shop.payee, static_cast<int>(random() % 9000 + 1000));
    const Pence amount = -(shop.low + static_cast<Pence>(random() % static_cast<unsigned>(shop.high - shop.low + 1)));
    balance += amount;
    char line[160];
    std::snprintf(line, sizeof line, "%02u/%02u/%04d,%s %d,%.2f,%.2f\n",
                  static_cast<unsigned>(d.day()), static_cast<unsigned>(d.month()),
                  static_cast<int>(d.year()), payee, i, static_cast<double>(amount) / 100,
                  static_cast<double>(balance) / 100);
    out += line;
  }
  return out;
}

struct Page {
  std::string name, path;
  std::vector<double> ms;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SERVICE_PROGRAM [--sizes LIST] [--waiting LIST] [--requests N]\n", argv[0]);
    return 2;
  }
  std::vector<int> sizes = {1000, 10000, 50000, 100000}, waitings = {10, 1000, 10000};
  int requests = 200;
  std::string keep;
  for (int i = 2; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--keep") keep = argv[++i];
    if (a == "--sizes") sizes = numbers(argv[++i]);
    else if (a == "--waiting") waitings = numbers(argv[++i]);
    else if (a == "--requests") requests = std::max(1, std::stoi(argv[++i]));
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (sodium_init() < 0) return 1;
  if (!keep.empty()) {
    fs::create_directories(keep);
    seed(keep, sizes.at(0), std::min(waitings.at(0), sizes.at(0)));
    return 0;
  }

  const std::vector<std::string> columns = {"/api/me", "/home", "/month", "/forecast", "/review",
                                            "/review/count", "/changes", "q=tesco", "q=12.50",
                                            "one transaction"};
  std::printf("history  waiting  import ms  pass ms  next pass ms  first search ms");
  for (const auto& c : columns) std::printf(" | %s p50 ms (x)", c.c_str());
  std::printf("\n");
  int status = 0;
  for (int size : sizes) {
    for (int waiting : waitings) {
      if (waiting > size) continue;
      const fs::path data = fs::temp_directory_path() /
                            ("ostrel-scale-bench-" + std::to_string(getpid()) + "-" + std::to_string(size));
      ostrel::bench::remove_data(data);
      fs::create_directories(data);
      try {
        const Budget b = seed(data, size, waiting);
        ostrel::bench::Service service(argv[1], data);
        auto client = service.client(service.sign_in());
        auto get = [&](const std::string& path) {
          auto r = client->Get(path);
          if (!r || r->status != 200)
            throw std::runtime_error("GET " + path + " answered " +
                                     (r ? std::to_string(r->status) : httplib::to_string(r.error())));
          return r;
        };
        const std::string base = "/api/b/" + std::to_string(b.id);
        const std::string month = json::parse(get(base)->body).at("month");

        // The import: upload to done, then the pass to its end. The service's first pass of the
        // budget trains its classifier; the next import's (the nine days after) finds it kept.
        Pence balance = b.account_end;
        auto import = [&](const std::string& csv, const char* name) {
          auto t0 = Clock::now();
          auto up = client->Post(base + "/imports?account=" + std::to_string(b.account) + "&name=" + name,
                                 csv, "text/csv");
          if (!up || up->status != 200) throw std::runtime_error("the import was refused");
          const std::string import_id = json::parse(up->body).at("id");
          for (;;) {
            if (json::parse(get(base + "/imports/" + import_id)->body).at("import").at("status") == "done") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          const double import_ms = ms_since(t0);
          auto t1 = Clock::now();
          while (json::parse(get(base + "/jobs")->body).value("working", false))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          return std::pair{import_ms, ms_since(t1)};
        };
        const auto [import_ms, pass_ms] = import(statement(1000, b.first_import_day, balance), "s.csv");
        const std::string next_day = ostrel::format_date(ostrel::add_days(*ostrel::parse_date(b.first_import_day), 30));
        const double next_pass_ms = import(statement(1000, next_day, balance, 9, 12), "t.csv").second;

        auto t2 = Clock::now();
        get(base + "/transactions?q=tesco");
        const double first_search_ms = ms_since(t2);

        std::vector<Page> pages = {
            {"/api/me", "/api/me", {}},
            {"/home", base + "/home", {}},
            {"/month", base + "/month/" + month, {}},
            {"/forecast", base + "/forecast?months=12", {}},
            {"/review", base + "/review", {}},
            {"/review/count", base + "/review/count", {}},
            {"/changes", base + "/changes", {}},
            {"q=tesco", base + "/transactions?q=tesco", {}},
            {"q=12.50", base + "/transactions?q=12.50", {}},
            {"one transaction", base + "/transactions/" + std::to_string(b.some_transaction), {}},
        };
        for (int round = -5; round < requests; ++round) {
          for (Page& p : pages) {
            auto t = Clock::now();
            get(p.path);
            if (round >= 0) p.ms.push_back(ms_since(t));
          }
        }
        const double me = ostrel::bench::percentile(pages[0].ms, 0.5);
        std::printf("%7d  %7d  %9.0f  %7.0f  %12.0f  %15.1f", size, waiting, import_ms, pass_ms, next_pass_ms,
                    first_search_ms);
        for (Page& p : pages) {
          const double p50 = ostrel::bench::percentile(p.ms, 0.5);
          std::printf(" | %.2f (%.1f)", p50, p50 / me);
        }
        std::printf("\n");
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%d transactions, %d waiting: %s\n", size, waiting, e.what());
        status = 2;
      }
      ostrel::bench::remove_data(data);
    }
  }
  return status;
}
