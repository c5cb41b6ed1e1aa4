// Reading in a child process: results cross back whole, and a reader that crashes, hangs or
// eats memory ends that one reading with a sentence while this process carries on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <vector>

#include "statements/apart.h"
#include "statements/json.h"
#include "statements/scratch.h"

using namespace ostrel::statements;

namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(OSTREL_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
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

}  // namespace

TEST(Apart, ResultsComeBackWhole) {
  const char* files[] = {"debit_credit_newest_first.csv", "no_headings.csv", "bank_sgml.ofx", "bank.qif",
                         "balance_gap.csv", "card_xml.qfx", "truncated.ofx"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    auto bytes = fixture(name);
    expect_same(read_statement_apart(bytes, name, {}), read_statement(bytes, name, {}));
  }
  Mapping m;
  m.date = 0;
  m.amount = 1;
  m.description = 2;
  m.direction = 2;
  ReadOptions o;
  o.mapping = m;
  auto bytes = fixture("no_headings.csv");
  expect_same(read_statement_apart(bytes, "a.csv", o), read_statement(bytes, "a.csv", o));
}

TEST(Apart, ACrashAHangOrAMemoryBlowUpEndsThatReadingOnly) {
  Limits quick;
  quick.cpu_seconds = 1;
  quick.wall = std::chrono::milliseconds(2000);
  quick.memory = 64u << 20;
  struct Case {
    const char* what;
    std::function<ReadResult()> read;
  };
  const Case cases[] = {
      {"a crash", []() -> ReadResult { std::raise(SIGSEGV); return {}; }},
      {"a spin", []() -> ReadResult {
         volatile unsigned long i = 0;
         for (;;) i = i + 1;
       }},
      {"a wait", []() -> ReadResult { ::pause(); return {}; }},
      {"a runaway allocation", []() -> ReadResult {
         std::vector<std::vector<char>> hog;
         for (;;) hog.emplace_back(16u << 20, 'x');
       }},
      {"a garbled answer", []() -> ReadResult { ::_exit(0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = read_apart(c.read, quick);
    EXPECT_EQ(r.outcome, Outcome::failed);
    EXPECT_TRUE(r.message.starts_with("This file couldn't be read.")) << r.message;
    EXPECT_TRUE(r.rows.empty());
  }
  // And this process reads on.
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

TEST(Apart, DamagedAnswersAreRefused) {
  auto whole = encode_result(read_statement(fixture("debit_credit_newest_first.csv"), "a.csv"));
  ASSERT_TRUE(decode_result(whole));
  for (std::size_t cut : {std::size_t{0}, std::size_t{7}, whole.size() / 2, whole.size() - 1})
    EXPECT_FALSE(decode_result(std::string_view(whole).substr(0, cut))) << cut;
  EXPECT_FALSE(decode_result(whole + "x"));
}

TEST(Apart, AReaderCannotReachOutOfItsProcess) {
  auto r = read_apart([]() -> ReadResult {
    ReadResult out;
    out.outcome = Outcome::rows;
    // Each attempt's result, one letter each: "d" denied, "!" it went through.
    out.message += ::socket(AF_INET, SOCK_STREAM, 0) < 0 ? "d" : "!";
    out.message += ::fork() < 0 ? "d" : "!";
    out.message += ::kill(::getppid(), 0) < 0 ? "d" : "!";
    char* argv[] = {nullptr};
    out.message += ::execve("/bin/true", argv, argv) < 0 ? "d" : "!";
    out.message += ::open("/proc/self/status", O_RDONLY) >= 0 ? "f" : "x";  // files still open
    return out;
  });
  EXPECT_EQ(r.message, "ddddf");
}
