// Reading in a process of its own: results come back whole, a reader that crashes, hangs or
// eats memory ends that one reading with a sentence while this process carries on, no child
// reads two files, and a reader process that dies is replaced.
//
// This test program is its own reader process (as the service is), with a reader that
// misbehaves on cue by file name; every other name is read as the service reads it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/landlock.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "statements/apart.h"
#include "statements/json.h"
#include "statements/scratch.h"
#include "statements/wire.h"

using namespace ostrel::statements;
using namespace std::chrono_literals;

namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(OSTREL_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int files_read = 0;      // by this process, of the files that ask
std::string users_folder;  // stands for the user's own files: the budgets' database, their home

ReadResult misbehaving(std::string_view bytes, std::string_view name, const ReadOptions& options) {
  ReadResult out;
  out.outcome = Outcome::rows;
  if (name == "crash.csv") std::raise(SIGSEGV);
  if (name == "spin.csv") {
    volatile unsigned long i = 0;
    for (;;) i = i + 1;
  }
  if (name == "wait.csv") ::pause();
  if (name == "hog.csv") {
    std::vector<std::vector<char>> hog;
    for (;;) hog.emplace_back(16u << 20, 'x');
  }
  if (name == "garbled.csv") ::_exit(0);
  if (name == "who.csv") {
    out.message = std::to_string(::getpid()) + " " + std::to_string(++files_read);
    return out;
  }
  if (name == "escape.csv") {
    // Each attempt's result, one letter each: "d" denied, "!" it went through. The file holds
    // the pid of the process that asked for the reading and a folder of the user's.
    std::istringstream says{std::string(bytes)};
    pid_t asker = 0;
    std::string users;
    says >> asker >> users;
    out.message += ::socket(AF_INET, SOCK_STREAM, 0) < 0 ? "d" : "!";
    out.message += ::fork() < 0 ? "d" : "!";
    out.message += ::kill(::getppid(), 0) < 0 ? "d" : "!";
    out.message += ::kill(asker, 0) < 0 ? "d" : "!";
    char* argv[] = {nullptr};
    out.message += ::execve("/bin/true", argv, argv) < 0 ? "d" : "!";
    // Nor look into the memory of the reader process or of the spare beside it ("?": none found).
    const pid_t reader = ::getppid();
    std::string siblings = "?";
    std::ifstream in("/proc/" + std::to_string(reader) + "/task/" + std::to_string(reader) + "/children");
    for (pid_t other; in >> other;)
      if (other != ::getpid()) siblings = ::open(("/proc/" + std::to_string(other) + "/mem").c_str(), O_RDONLY) < 0 ? "d" : "!";
    out.message += ::open(("/proc/" + std::to_string(reader) + "/mem").c_str(), O_RDONLY) < 0 ? "d" : "!";
    out.message += siblings;
    out.message += ::open("/proc/self/status", O_RDONLY) >= 0 ? "f" : "x";  // files still open
    // Nor open the user's files, to read or to write; the temporary folder stays open to it.
    out.message += ::open((users + "/budget.sqlite").c_str(), O_RDONLY) < 0 ? "d" : "!";
    out.message += ::open((users + "/planted").c_str(), O_WRONLY | O_CREAT, 0600) < 0 ? "d" : "!";
    const std::string scratch = std::string(std::getenv("TMPDIR")) + "/scratch";
    out.message += ::open(scratch.c_str(), O_WRONLY | O_CREAT, 0600) >= 0 && ::unlink(scratch.c_str()) == 0 ? "t" : "x";
    return out;
  }
  return read_statement(bytes, name, options);
}

// Every field, compared through the shapes the import record keeps plus the rest.
void expect_same(const ReadResult& a, const ReadResult& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.outcome, b.outcome);
  EXPECT_EQ(a.message, b.message);
  ASSERT_EQ(a.rows.size(), b.rows.size());
  for (std::size_t i = 0; i < a.rows.size(); ++i) {
    EXPECT_EQ(row_to_json(a.rows[i]), row_to_json(b.rows[i]));
    EXPECT_EQ(a.rows[i].bank_id, b.rows[i].bank_id);
  }
  EXPECT_EQ(a.opening, b.opening);
  EXPECT_EQ(a.closing, b.closing);
  EXPECT_EQ(a.closing_date, b.closing_date);
  EXPECT_EQ(a.header, b.header);
  EXPECT_EQ(a.sample, b.sample);
  EXPECT_EQ(a.suggestion.has_value(), b.suggestion.has_value());
  if (a.suggestion && b.suggestion) {
    EXPECT_EQ(suggestion_to_json(*a.suggestion), suggestion_to_json(*b.suggestion));
  }
  EXPECT_EQ(a.signature, b.signature);
  EXPECT_EQ(a.used, b.used);
  EXPECT_EQ(a.mapping_refused, b.mapping_refused);
  EXPECT_EQ(a.accounts, b.accounts);
  EXPECT_EQ(a.skipped, b.skipped);
  EXPECT_EQ(a.balances_checked, b.balances_checked);
}

std::vector<pid_t> children_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> out;
  for (pid_t c; in >> c;) out.push_back(c);
  return out;
}

// Gone, or dead and waiting for whoever inherited it to reap it.
bool ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return true;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

template <class F>
bool within(std::chrono::milliseconds limit, F done) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

ReaderProcess& reader() {
  static ReaderProcess r;
  return r;
}

bool unreadable(const ReadResult& r) {
  return r.outcome == Outcome::failed && r.message.starts_with("This file couldn't be read.") && r.rows.empty();
}

}  // namespace

TEST(Apart, ResultsComeBackWhole) {
  const char* files[] = {"debit_credit_newest_first.csv", "no_headings.csv", "bank_sgml.ofx", "bank.qif",
                         "balance_gap.csv", "card_xml.qfx", "truncated.ofx", "current_account.pdf.txt"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    auto bytes = fixture(name);
    auto here = read_statement(bytes, name, {});
    expect_same(reader().read(bytes, name, {}), here);
    expect_same(read_apart([&] { return read_statement(bytes, name, {}); }), here);
  }
  // The options cross too: the user's columns, remembered layouts and the kind of account.
  auto card = fixture("card_money_out_positive.csv");
  ReadOptions o;
  o.credit_card = true;
  auto plain = read_statement(card, "card.csv", o);
  ASSERT_TRUE(plain.used);
  Mapping remembered = *plain.used;
  remembered.payee = remembered.description;
  o.layouts = {{"another", {}}, {plain.signature, remembered}};
  auto here = read_statement(card, "card.csv", o);
  EXPECT_EQ(here.used, remembered);
  expect_same(reader().read(card, "card.csv", o), here);
  Mapping m;
  m.date = 0;
  m.amount = 1;
  m.description = 2;
  m.direction = 2;
  ReadOptions chosen;
  chosen.mapping = m;
  auto bytes = fixture("no_headings.csv");
  expect_same(reader().read(bytes, "a.csv", chosen), read_statement(bytes, "a.csv", chosen));
}

TEST(Apart, ACrashAHangOrAMemoryBlowUpEndsThatReadingOnly) {
  Limits quick;
  quick.cpu_seconds = 1;
  quick.wall = 2000ms;
  quick.memory = 64u << 20;
  const char* bad[] = {"crash.csv", "spin.csv", "wait.csv", "hog.csv", "garbled.csv"};
  // Through the reader process all at once, with a good file beside them that is not held up.
  std::vector<std::future<ReadResult>> readings;
  for (const char* name : bad)
    readings.push_back(std::async(std::launch::async, [=] { return reader().read("", name, {}, quick); }));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(reader().read(fixture("bank.qif"), "bank.qif", {}, quick).outcome, Outcome::rows);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, quick.wall);
  for (std::size_t i = 0; i < readings.size(); ++i) {
    SCOPED_TRACE(bad[i]);
    auto r = readings[i].get();
    EXPECT_TRUE(unreadable(r)) << r.message;
  }
  // And in children forked from here.
  readings.clear();
  for (const char* name : bad)
    readings.push_back(std::async(std::launch::async, [=] {
      return read_apart([=] { return misbehaving("", name, {}); }, quick);
    }));
  for (std::size_t i = 0; i < readings.size(); ++i) {
    SCOPED_TRACE(std::string("forked: ") + bad[i]);
    auto r = readings[i].get();
    EXPECT_TRUE(unreadable(r)) << r.message;
  }
  // This process reads on, both ways.
  EXPECT_EQ(reader().read(fixture("bank.qif"), "bank.qif", {}, quick).outcome, Outcome::rows);
  EXPECT_EQ(read_statement_apart(fixture("bank.qif"), "bank.qif", {}, quick).outcome, Outcome::rows);
}

TEST(Apart, AReadingsTemporaryCopiesGoWhenItEndsHoweverItEnds) {
  namespace fs = std::filesystem;
  auto root = fs::temp_directory_path() / ("ostrel-reading-" + std::to_string(::getpid()));
  fs::create_directories(root / "reading-1");
  std::ofstream(root / "reading-1" / "left by a stop") << "statement";
  const char* before = std::getenv("TMPDIR");
  std::string kept = before ? before : "";
  ASSERT_FALSE(prepare_reading_folder(root));
  EXPECT_TRUE(fs::is_empty(root)) << "a stop's leftovers stay";
  EXPECT_EQ(fs::status(root).permissions() & fs::perms::all, fs::perms::owner_all);
  Limits quick;
  quick.cpu_seconds = 1;
  quick.wall = std::chrono::milliseconds(3000);
  auto copy_then = [](bool spin) {
    return [spin]() -> ReadResult {
      std::ofstream(fs::path(std::getenv("TMPDIR")) / "copy.ofx") << "<OFX>";
      volatile unsigned long i = 0;
      while (spin) i = i + 1;
      return {};
    };
  };
  for (bool spin : {false, true}) {
    read_apart(copy_then(spin), quick);
    EXPECT_TRUE(fs::is_empty(root)) << (spin ? "a reader killed for its time" : "a reading that ended");
  }
  if (before) ::setenv("TMPDIR", kept.c_str(), 1);
  else ::unsetenv("TMPDIR");
  fs::remove_all(root);
}

TEST(Apart, NoChildReadsTwoFiles) {
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) seen.push_back(reader().read("", "who.csv", {}).message);
  std::vector<std::future<ReadResult>> side_by_side;
  for (int i = 0; i < 3; ++i)
    side_by_side.push_back(std::async(std::launch::async, [] { return reader().read("", "who.csv", {}); }));
  for (auto& f : side_by_side) seen.push_back(f.get().message);
  std::sort(seen.begin(), seen.end());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_TRUE(seen[i].ends_with(" 1")) << seen[i];  // its first file
    if (i > 0) {
      EXPECT_NE(seen[i], seen[i - 1]);  // in a process of its own
    }
  }
}

TEST(Apart, AReaderProcessThatDiesIsReplaced) {
  ASSERT_TRUE(reader().start());
  // Killed while it waits: the next file starts another.
  pid_t first = reader().pid();
  ASSERT_GT(first, 0);
  ::kill(first, SIGKILL);
  EXPECT_EQ(reader().read(fixture("bank.qif"), "bank.qif", {}).outcome, Outcome::rows);
  pid_t second = reader().pid();
  ASSERT_GT(second, 0);
  EXPECT_NE(second, first);
  // Killed while a child of it reads: that reading ends at once, and the child with it.
  Limits slow;
  slow.wall = 60'000ms;
  // The spare alone (the last reading's child reaped), then the waiting child and the spare
  // readied after it.
  ASSERT_TRUE(within(10s, [&] { return children_of(second).size() == 1; }));
  auto waiting = std::async(std::launch::async, [&] { return reader().read("", "wait.csv", {}, slow); });
  ASSERT_TRUE(within(10s, [&] { return children_of(second).size() == 2; }));
  auto children = children_of(second);
  ::kill(second, SIGKILL);
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(unreadable(waiting.get()));
  for (pid_t c : children) EXPECT_TRUE(within(10s, [&] { return ended(c); })) << c;
  EXPECT_EQ(reader().read(fixture("bank.qif"), "bank.qif", {}).outcome, Outcome::rows);
  EXPECT_NE(reader().pid(), second);
}

TEST(Apart, AReaderCannotReachOutOfItsProcess) {
  const std::string asks = std::to_string(::getpid()) + " " + users_folder;
  // The user's files are out of reach where the kernel can confine a process's files.
  const bool confined = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
  const std::string files = confined ? "ddt" : "!!t";
  // Confined, it cannot even list the reader process's children ("?"); else it finds the spare.
  EXPECT_EQ(reader().read(asks, "escape.csv", {}).message, (confined ? "dddddd?f" : "dddddddf") + files);
  // A child forked from here has no reader process above it or spare beside it.
  auto forked = read_apart([&] { return misbehaving(asks, "escape.csv", {}); }).message;
  EXPECT_EQ(forked.substr(0, 5), "ddddd");
  EXPECT_TRUE(forked.ends_with("f" + files)) << forked;
  EXPECT_FALSE(std::filesystem::exists(users_folder + "/planted"));
}

TEST(Apart, DamagedFormsAreRefused) {
  auto whole = encode_result(read_statement(fixture("debit_credit_newest_first.csv"), "a.csv"));
  ASSERT_TRUE(decode_result(whole));
  for (std::size_t cut : {std::size_t{0}, std::size_t{7}, whole.size() / 2, whole.size() - 1})
    EXPECT_FALSE(decode_result(std::string_view(whole).substr(0, cut))) << cut;
  EXPECT_FALSE(decode_result(whole + "x"));

  Request q;
  q.limits.memory = 1u << 20;
  q.limits.cpu_seconds = 2;
  q.limits.wall = 3000ms;
  q.file_name = "a.csv";
  Mapping m;
  m.date = 1;
  m.direction = 4;
  m.date_format = DateFormat::YMD;
  m.invert = true;
  q.options.mapping = m;
  q.options.layouts = {{"sig", m}};
  q.options.credit_card = true;
  q.options.account_number = "12345678";
  const auto request = encode_request(q);
  const auto with_file = request + "the file";
  std::string_view rest;
  auto back = decode_request(with_file, rest);
  ASSERT_TRUE(back);
  EXPECT_EQ(rest, "the file");
  EXPECT_EQ(back->limits.memory, q.limits.memory);
  EXPECT_EQ(back->limits.cpu_seconds, 2);
  EXPECT_EQ(back->limits.wall, 3000ms);
  EXPECT_EQ(back->file_name, "a.csv");
  EXPECT_EQ(back->options.mapping, m);
  ASSERT_EQ(back->options.layouts.size(), 1u);
  EXPECT_EQ(back->options.layouts[0].signature, "sig");
  EXPECT_EQ(back->options.layouts[0].mapping, m);
  EXPECT_TRUE(back->options.credit_card);
  EXPECT_EQ(back->options.account_number, "12345678");
  for (std::size_t cut : {std::size_t{0}, std::size_t{20}, request.size() - 1})
    EXPECT_FALSE(decode_request(std::string_view(request).substr(0, cut), rest)) << cut;
}

int main(int argc, char** argv) {
  if (is_reader_process(argc, argv)) return run_reader_process(misbehaving);
  testing::InitGoogleTest(&argc, argv);
  // A temporary folder of this run's own, so a folder of the user's can be anywhere else, even
  // beside it under /tmp; the reader process and its children find it as the service's would.
  const auto base = std::filesystem::temp_directory_path();
  std::string tmp = (base / "ostrel-apart-tmp-XXXXXX").string(), users = (base / "ostrel-apart-user-XXXXXX").string();
  if (!::mkdtemp(tmp.data()) || !::mkdtemp(users.data())) return 1;
  std::ofstream(users + "/budget.sqlite") << "the user's budgets";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  users_folder = users;
  int status = RUN_ALL_TESTS();
  // The reader process may still be tidying its children's folders in here: clearing the folder
  // races it, so each try takes what is there and the next takes what came or went meanwhile.
  std::error_code ec;
  for (int tries = 0; tries < 50 && std::filesystem::exists(tmp); ++tries) {
    std::filesystem::remove_all(tmp, ec);
    if (std::filesystem::exists(tmp)) ::usleep(20000);
  }
  std::filesystem::remove_all(users, ec);
  return status;
}
