// How fast statements are read and checked for duplicates, and whether every file of the
// synthetic household reads back to the truth it was written from.
//
//   statements_bench                  timings on a generated 10,000-row CSV
//   statements_bench <household dir>  also reads every statement file there (bench/household),
//                                     through the reader process as the service does
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "statements/apart.h"
#include "statements/duplicates.h"
#include "statements/export_csv.h"
#include "statements/read.h"
#include "statements/wire.h"

using namespace ostrel;
using namespace ostrel::statements;
using Clock = std::chrono::steady_clock;

namespace {

// A current account export in the eight-column layout, newest first, `rows` long.
std::string big_csv(int rows) {
  const char* shops[] = {"TESCO STORES 3297", "SAINSBURYS S/MKTS", "COSTA COFFEE 1234", "TFL TRAVEL CH",
                         "AMAZON.CO.UK*AB12CD", "OCTOPUS ENERGY", "DELIVEROO", "BOOTS 1182"};
  std::vector<std::string> lines;
  Pence balance = 500000;
  Date day = *parse_date("2020-01-01");
  std::uint32_t seed = 7;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int i = 0; i < rows; ++i) {
    if (next() % 3 == 0) day = add_days(day, 1);
    bool in = next() % 15 == 0;
    Pence amount = in ? Pence(50000 + next() % 200000) : -Pence(100 + next() % 9000);
    balance += amount;
    char buf[256];
    auto ymd = format_date(day);
    std::snprintf(buf, sizeof buf, "%s/%s/%s,%s,'11-22-33,12345678,%s,%s,%s,%s", ymd.substr(8, 2).c_str(),
                  ymd.substr(5, 2).c_str(), ymd.substr(0, 4).c_str(), in ? "BGC" : "DEB", shops[next() % 8],
                  in ? "" : pounds_plain(-amount).c_str(), in ? pounds_plain(amount).c_str() : "",
                  pounds_plain(balance).c_str());
    lines.push_back(buf);
  }
  std::reverse(lines.begin(), lines.end());
  std::string out =
      "Transaction Date,Transaction Type,Sort Code,Account Number,Transaction Description,Debit Amount,"
      "Credit Amount,Balance\r\n";
  for (auto& l : lines) out += l + "\r\n";
  return out;
}

template <class F>
double median_ms(int runs, F f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int household(const std::string& dir, ReaderProcess& reader) {
  auto truth = nlohmann::json::parse(slurp(dir + "/truth.json"));
  std::map<std::string, std::map<std::string, int>> outcomes;  // layout -> outcome -> files
  int wrong = 0;
  // Each account as the service keeps it: its rows, and its start (the first statement's opening).
  struct Account {
    std::vector<Existing> held;
    std::set<std::string> ids;  // the truth's ids of the rows held
    std::optional<Pence> opening;
    Pence before(Date day) const {
      Pence sum = opening.value_or(0);
      for (const auto& e : held)
        if (e.date < day) sum += e.amount;
      return sum;
    }
  };
  std::map<std::string, Account> accounts;
  int added = 0, skipped = 0, flagged = 0;
  // Against the truth: rows a statement holds that the account holds already (copies), and the rest.
  int copies = 0, copies_skipped = 0, copies_flagged = 0, copies_added = 0;
  int real = 0, real_skipped = 0, real_flagged = 0;
  std::map<std::string, int> evidence;
  double read_ms = 0, check_ms = 0;
  const auto& transactions = truth["transactions"];
  std::map<std::string, const nlohmann::json*> by_id;
  for (const auto& t : transactions) by_id[t["id"].get<std::string>()] = &t;
  int text_differs = 0;
  for (const auto& f : truth["files"]) {
    std::string path = f["path"], layout = f["layout"], name = f["account"];
    std::string bytes = slurp(dir + "/" + path);
    ReadOptions o;
    o.credit_card = name == "card";
    auto t0 = Clock::now();
    auto r = reader.read(bytes, path, o);
    read_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    outcomes[layout][outcome_key(r.outcome)]++;
    bool ok = r.outcome == Outcome::rows && r.rows.size() == f["rows"].get<std::size_t>() &&
              (!r.closing || *r.closing == f["closing_pence"].get<Pence>());
    if (!ok && wrong++ < 5)
      std::printf("  %s: %s, %zu rows (want %d) %s\n", path.c_str(), outcome_key(r.outcome), r.rows.size(),
                  f["rows"].get<int>(), r.message.c_str());
    // Which transaction of the truth each row is: the file's ids by day and amount, in order.
    std::vector<std::string> row_ids(r.rows.size());
    if (f.contains("ids")) {
      std::vector<bool> used(f["ids"].size(), false);
      for (std::size_t i = 0; i < r.rows.size(); ++i)
        for (std::size_t k = 0; k < f["ids"].size(); ++k) {
          const auto& t = *by_id.at(f["ids"][k].get<std::string>());
          if (used[k] || t["date"] != format_date(r.rows[i].date) || t["amount"] != r.rows[i].amount) continue;
          used[k] = true;
          row_ids[i] = f["ids"][k];
          break;
        }
    }
    // Import into the account as the service does: overlapping files must add each transaction once.
    Account& account = accounts[name];
    Balances balances;
    // STATEMENTS_BENCH_NO_BALANCES=1 measures what the texts settle on their own.
    if (!r.rows.empty() && r.opening && !std::getenv("STATEMENTS_BENCH_NO_BALANCES")) {
      if (account.held.empty()) account.opening = *r.opening;
      balances.opening = r.opening;
      balances.held_before = account.before(r.rows.front().date);
    }
    auto t1 = Clock::now();
    auto verdicts = find_duplicates(account.held, r.rows, balances);
    check_ms += std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
      const Verdict v = verdicts[i].verdict;
      const bool copy = !row_ids[i].empty() && account.ids.count(row_ids[i]);
      if (copy) {
        ++copies;
        copies_skipped += v == Verdict::duplicate;
        copies_flagged += v == Verdict::possible;
        copies_added += v == Verdict::fresh;
      } else if (!row_ids[i].empty()) {
        ++real;
        real_skipped += v == Verdict::duplicate;
        real_flagged += v == Verdict::possible;
      }
      if (v != Verdict::fresh) ++evidence[std::to_string(static_cast<int>(verdicts[i].evidence))];
      if (v == Verdict::duplicate) {
        ++skipped;
        continue;
      }
      if (v == Verdict::possible) ++flagged;
      ++added;
      const Row& row = r.rows[i];
      account.held.push_back({row.date, row.amount, row.payee, row.description, row.bank_id});
      if (!row_ids[i].empty()) {
        account.ids.insert(row_ids[i]);
        // The text the service keeps must be the one the truth says (the AI benchmark reads it).
        const auto& t = *by_id.at(row_ids[i]);
        if (t.contains("statement_description") && !copy &&
            (t["statement_description"] != row.description || t.value("statement_payee", "") != row.payee) &&
            text_differs++ < 3)
          std::printf("  %s: read \"%s\" / \"%s\", the truth says \"%s\" / \"%s\"\n", path.c_str(),
                      row.payee.c_str(), row.description.c_str(), t.value("statement_payee", "").c_str(),
                      t["statement_description"].get<std::string>().c_str());
      }
    }
  }
  std::printf("household %s: %zu files read through the reader process in %.0f ms, checked for duplicates in %.0f ms\n",
              dir.c_str(), truth["files"].size(), read_ms, check_ms);
  for (const auto& [layout, counts] : outcomes) {
    std::printf("  %-20s", layout.c_str());
    for (const auto& [k, n] : counts) std::printf(" %s=%d", k.c_str(), n);
    std::printf("\n");
  }
  std::size_t truth_rows = transactions.size();
  std::printf("  imported: %d added (%d flagged possible), %d skipped as duplicates; truth has %zu transactions\n",
              added, flagged, skipped, truth_rows);
  if (copies + real > 0) {
    std::printf("  overlapping rows (already held): %d; skipped %d, left double-counted until answered %d (%.1f%%), "
                "added silently %d\n",
                copies, copies_skipped, copies_flagged, 100.0 * copies_flagged / std::max(1, copies), copies_added);
    std::printf("  new rows: %d; skipped %d, flagged %d\n", real, real_skipped, real_flagged);
    std::printf("  evidence (1 id, 2 balances, 3 text, 4 repeated, 5 same day, 6 nearby):");
    for (const auto& [k, n] : evidence) std::printf(" %s=%d", k.c_str(), n);
    std::printf("\n");
  }
  std::printf("  files not read exactly: %d; rows whose text is not the truth's: %d\n", wrong, text_differs);
  return wrong == 0 && text_differs == 0 && static_cast<std::size_t>(added) == truth_rows ? 0 : 1;
}

// Processor time and page faults: of this thread, or of the children this process has reaped.
struct Use {
  double cpu_ms = 0;
  long faults = 0;
};
Use use_of(int who) {
  rusage u{};
  getrusage(who, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  Use out{ms(u.ru_utime) + ms(u.ru_stime), u.ru_minflt + u.ru_majflt};
  // A thread's own times come in scheduler ticks there; its clock is exact.
  if (timespec t{}; who == RUSAGE_THREAD && clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0)
    out.cpu_ms = t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
  return out;
}
Use operator-(Use a, Use b) { return {a.cpu_ms - b.cpu_ms, a.faults - b.faults}; }
Use operator+(Use a, Use b) { return {a.cpu_ms + b.cpu_ms, a.faults + b.faults}; }

// What a reader process and its children use for `n` readings, from its start to its end
// (it is reaped when it goes, so its use and its children's arrive here together), and what
// this thread spends asking.
Use reader_process_use(const std::string& csv, int n, Use& asking) {
  auto before = use_of(RUSAGE_CHILDREN);
  {
    ReaderProcess reader;
    reader.start();
    auto t = use_of(RUSAGE_THREAD);
    for (int k = 0; k < n; ++k) {
      (void)reader.read(csv, csv.empty() ? "empty.csv" : "statement.csv", {});
      // Time for the next child to be readied whole, as between real uploads.
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    asking = use_of(RUSAGE_THREAD) - t;
  }
  return use_of(RUSAGE_CHILDREN) - before;
}

template <class T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Measured {
  std::vector<double> ms, cpu_ms;
  std::vector<long> faults;
  void add(double wall, Use u) {
    ms.push_back(wall);
    cpu_ms.push_back(u.cpu_ms);
    faults.push_back(u.faults);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (is_reader_process(argc, argv)) return run_reader_process();
  const std::string csv = big_csv(10000);

  // The service reads every upload in a child of its reader process. Each round reads the file
  // here, through a reader process and in a child forked from here (the way without a reader
  // process), one after the other, so a change in the machine's load falls on all three alike.
  ReaderProcess reader;
  reader.start();
  ReadResult r, apart, forked;
  (void)reader.read(csv, "statement.csv", {});  // the reader process's start is not a reading's
  Measured here, through, fork;
  std::vector<double> ratio;
  const int rounds = 15;
  for (int k = 0; k < rounds; ++k) {
    r = read_statement(csv, "statement.csv");  // here at its best: a heap warm from the same file
    auto t0 = Clock::now();
    auto u0 = use_of(RUSAGE_THREAD);
    r = read_statement(csv, "statement.csv");
    here.add(std::chrono::duration<double, std::milli>(Clock::now() - t0).count(), use_of(RUSAGE_THREAD) - u0);
    t0 = Clock::now();
    apart = reader.read(csv, "statement.csv", {});
    through.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    ratio.push_back(through.ms.back() / here.ms.back());
    t0 = Clock::now();
    u0 = use_of(RUSAGE_THREAD);
    auto c0 = use_of(RUSAGE_CHILDREN);
    forked = read_apart([&] { return read_statement(csv, "statement.csv"); });
    fork.add(std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
             (use_of(RUSAGE_THREAD) - u0) + (use_of(RUSAGE_CHILDREN) - c0));
  }
  // The reader process's share: the difference between lives of 5 and 25 readings, so its
  // start and end drop out. The same with empty files gives what a child costs whatever it
  // reads (made, readied, ended: all before its file comes or after its answer has gone).
  Measured empty;
  for (int k = 0; k < 3; ++k)
    for (auto* m : {&through, &empty}) {
      const std::string& file = m == &through ? csv : std::string();
      Use ask_short, ask_long;
      auto short_life = reader_process_use(file, 5, ask_short);
      auto long_life = reader_process_use(file, 25, ask_long);
      auto d = (long_life - short_life) + (ask_long - ask_short);
      m->cpu_ms.push_back(d.cpu_ms / 20);
      m->faults.push_back(d.faults / 20);
    }
  const double base = median(here.ms);
  // Here nine times in a row as well: every cache as warm as it gets, the strictest baseline.
  double in_a_row = median_ms(9, [&] { r = read_statement(csv, "statement.csv"); });
  double load = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  std::printf("10,000-row CSV (%zu KB), %d rounds (medians), load %.1f:\n", csv.size() / 1024, rounds, load);
  std::printf("  read here:                    %s, %zu rows; %.1f ms, processor %.1f ms, %ld page faults\n",
              outcome_key(r.outcome), r.rows.size(), base, median(here.cpu_ms), median(here.faults));
  if (r.outcome != Outcome::rows) std::printf("  %s\n", r.message.c_str());
  std::printf("  read here nine times in a row: %.1f ms (through the reader process %+.0f %% on this)\n", in_a_row,
              (median(through.ms) / in_a_row - 1) * 100);
  std::printf("  through the reader process:   %s, %zu rows; %.1f ms (%+.0f %%, by round %+.0f %%), processor %.1f ms, "
              "%ld page faults\n",
              outcome_key(apart.outcome), apart.rows.size(), median(through.ms), (median(through.ms) / base - 1) * 100,
              (median(ratio) - 1) * 100, median(through.cpu_ms), median(through.faults));
  std::printf("    of which a child's life whatever it reads (an empty file): processor %.1f ms, %ld page faults;\n"
              "    the rest %.1f ms (%+.0f %% on reading here)\n",
              median(empty.cpu_ms), median(empty.faults), median(through.cpu_ms) - median(empty.cpu_ms),
              ((median(through.cpu_ms) - median(empty.cpu_ms)) / median(here.cpu_ms) - 1) * 100);
  std::printf("  in a child forked from here:  %s, %zu rows; %.1f ms (%+.0f %%), processor %.1f ms, %ld page faults\n",
              outcome_key(forked.outcome), forked.rows.size(), median(fork.ms), (median(fork.ms) / base - 1) * 100,
              median(fork.cpu_ms), median(fork.faults));
  double empty_ms = median_ms(9, [&] { (void)reader.read("", "empty.csv", {}); });
  std::string encoded;
  double encode_ms = median_ms(9, [&] { encoded = encode_result(r); });
  double decode_ms = median_ms(9, [&] { (void)decode_result(encoded); });
  std::printf("  of which: an empty file's round trip %.1f ms; the result (%zu KB) encoded %.1f ms, decoded %.1f ms\n",
              empty_ms, encoded.size() / 1024, encode_ms, decode_ms);

  std::vector<Existing> none, all, fifty;
  for (const auto& row : r.rows) all.push_back({row.date, row.amount, row.payee, row.description, row.bank_id});
  for (int k = 0; k < 5; ++k)
    for (const auto& row : r.rows)
      fifty.push_back({add_days(row.date, -400 * (k + 1)), row.amount, row.payee, row.description, ""});
  double fresh = median_ms(9, [&] { (void)find_duplicates(none, r.rows); });
  double overlap = median_ms(9, [&] { (void)find_duplicates(all, r.rows); });
  auto both = fifty;
  both.insert(both.end(), all.begin(), all.end());
  double big = median_ms(9, [&] { (void)find_duplicates(both, r.rows); });
  std::printf("duplicates, 10,000 rows against: nothing %.1f ms; the same 10,000 %.1f ms; 60,000 %.1f ms\n", fresh,
              overlap, big);

  // Two files of one amount a year long (standing transfers, a fixed fare): every new row has
  // thousands of held rows of its amount, but only a few days' worth of them are near it.
  std::vector<Row> same;
  std::vector<Existing> same_held;
  for (int i = 0; i < 8000; ++i) {
    Row row;
    row.date = add_days(r.rows.front().date, i / 22);
    row.amount = -280;
    row.payee = "TFL TRAVEL CH";
    row.description = "CARD PAYMENT TO TFL TRAVEL CH " + std::to_string(i);
    same.push_back(row);
    same_held.push_back({row.date, row.amount, row.payee, "TFL " + std::to_string(i), ""});
  }
  double one_amount = median_ms(3, [&] { (void)find_duplicates(same_held, same); });
  std::printf("duplicates, 8,000 rows of one amount against 8,000 of it: %.1f ms\n", one_amount);

  double exp = median_ms(9, [&] {
    ExportCsv out;
    for (int k = 0; k < 5; ++k)
      for (const auto& row : r.rows)
        out.add({row.date, "Current account", row.payee, row.description, row.amount, "Groceries", ""});
  });
  std::printf("export of 50,000 transactions: %.1f ms\n", exp);
  return argc > 1 ? household(argv[1], reader) : 0;
}
