// Two instances of the service on one PostgreSQL database: either takes any request, a
// statement's AI pass runs exactly once whichever takes it, and a pass left by an instance that
// died is taken up by the other.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "harness.h"

namespace ostrel::test {
namespace {

const char* payees[] = {"TESCO STORES", "SAINSBURYS", "SHELL OIL", "NETFLIX.COM", "OCTOPUS ENERGY",
                        "PRET A MANGER", "AMAZON MKTPLACE", "TFL TRAVEL", "BOOTS", "COSTA COFFEE"};

// A statement of `rows` rows, a few a day from the start of 2024.
std::string statement(int rows) {
  std::string csv = "Date,Description,Amount\n";
  for (int i = 0; i < rows; ++i) {
    int day = i / 4;
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2024 + day / 336, day / 28 % 12 + 1, day % 28 + 1);
    csv += std::string(date) + "," + payees[i % 10] + " " + std::to_string(i) + ",-" +
           std::to_string(1 + i % 90) + "." + std::to_string(10 + i % 89) + "\n";
  }
  return csv;
}

struct Pair {
  Service a{{"--dev-login"}};
  Service b{{"--dev-login"}, a.data()};  // the same keys and the same database
  Caller who = a.sign_in("two");
  std::string budget = a.ready_budget(who, true);
  std::string account = b.post("/api/b/" + budget + "/accounts", who,
                               {{"name", "Current"}, {"kind", "current"}, {"opening_pence", 0},
                                {"opening_date", "2024-01-01"}}).body.value("id", "");
  std::string at(const std::string& rest) const { return "/api/b/" + budget + rest; }

  Answer upload(const Service& through, int rows) const {
    return through.call("POST", at("/imports?account=" + account + "&name=s.csv"), who,
                        statement(rows), "text/csv");
  }
  // Waits (a bounded while) until `through` says no work is under way.
  bool settled(const Service& through) const {
    for (int i = 0; i < 1200; ++i) {
      if (!through.get(at("/jobs"), who).body.value("working", true)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  long long unseen() const { return a.query_number("SELECT COUNT(*) FROM transactions WHERE ai_seen = 0"); }
  // Transactions with more than one categorising change: a pass that ran twice leaves some.
  long long doubled() const {
    return a.query_number("SELECT COUNT(*) FROM (SELECT target_id FROM changes WHERE kind = 'categorise' "
                          "GROUP BY target_id HAVING COUNT(*) > 1) d");
  }
};

// How many transactions the passes in `log` looked at.
int looked_at(const std::string& log) {
  int total = 0;
  for (std::size_t at = log.find("looked at "); at != std::string::npos; at = log.find("looked at ", at + 1))
    total += std::stoi(log.substr(at + 10));
  return total;
}

TEST(Instances, EitherAnswersAndTheAiLooksOnceAtAnUpload) {
  if (!on_postgresql()) GTEST_SKIP() << "needs a PostgreSQL server";
  Pair p;
  auto up = p.upload(p.a, 60);
  ASSERT_EQ(up.body["status"], "done") << up.raw;
  ASSERT_TRUE(p.settled(p.b));
  EXPECT_EQ(p.unseen(), 0);
  EXPECT_EQ(p.doubled(), 0);
  EXPECT_EQ(looked_at(p.a.log()) + looked_at(p.b.log()), 60) << p.a.log() << p.b.log();
  for (const char* page : {"/transactions?limit=100", "/review", "/changes", "/imports", "/home",
                           "/accounts", "/jobs", "/rules"}) {
    auto one = p.a.get(p.at(page), p.who), two = p.b.get(p.at(page), p.who);
    EXPECT_EQ(one.status, 200) << page;
    EXPECT_EQ(one.body, two.body) << page;
  }
}

// An instance given another key than the database was made with would seal what the others
// cannot open: it does not start.
TEST(Instances, OneWithAnotherKeyIsRefused) {
  if (!on_postgresql()) GTEST_SKIP() << "needs a PostgreSQL server";
  Service first{{"--dev-login"}};
  auto keys = temp_dir();
  auto run = run_program({"--data", (keys / "other").string(), "--key-file", (keys / "other.key").string(),
                          "--database", first.database().conninfo,
                          "--listen", "127.0.0.1:" + std::to_string(free_port())});
  std::filesystem::remove_all(keys);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("was made with another key"), std::string::npos) << run.output;
}

TEST(Instances, APassLeftByAnInstanceThatDiedIsTakenUpByTheOther) {
  if (!on_postgresql()) GTEST_SKIP() << "needs a PostgreSQL server";
  Pair p;
  constexpr int rows = 3000;
  auto up = p.upload(p.a, rows);
  ASSERT_EQ(up.body["status"], "done") << up.raw.substr(0, 300);
  // Whichever instance holds the pass (the connection keeping its queue row) dies in the middle.
  auto sql = p.a.sql();
  auto holder = sql->prepare_once("SELECT application_name FROM pg_stat_activity WHERE "
                                  "datname = current_database() AND state = 'idle in transaction' "
                                  "AND query LIKE '%FROM pass_queue%'");
  std::string held_by;
  for (int i = 0; i < 5000 && held_by.empty(); ++i) {
    const long long left = p.unseen();
    if (left == 0) break;
    if (left < rows && holder->step()) held_by = holder->text(0);
    holder->reset();
    if (held_by.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(held_by.empty()) << "the pass was never caught in the middle";
  Service& died = held_by == p.a.application_name() ? p.a : p.b;
  Service& other = &died == &p.a ? p.b : p.a;
  died.kill_now();
  ASSERT_GT(p.unseen(), 0);
  ASSERT_TRUE(p.settled(other));
  EXPECT_EQ(p.unseen(), 0);
  EXPECT_EQ(p.doubled(), 0);
  EXPECT_GT(looked_at(other.log()), 0) << other.log();
  EXPECT_EQ(other.get(p.at("/review"), p.who).status, 200);
}

}  // namespace
}  // namespace ostrel::test
