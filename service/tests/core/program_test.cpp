// The program itself: options, start and stop, what it keeps on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "harness.h"

namespace ostrel::test {
namespace {

// Checks the program from the outside: run_program starts it with options and gives back its exit
// status and output, while Service keeps it running so its log, answers, stored rows and files can
// be inspected. The restart test hands one data directory to two Service objects in turn, so
// whatever the second one sees must have come from disk.
std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  // A file that can't be opened yields an empty string, in which a search finds nothing.
  s << in.rdbuf();
  return s.str();
}

TEST(Program, OptionsAreCheckedBeforeAnythingStarts) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"--help"}, 0, "--client-dist DIR"},
      {{"--dev-login", "--listen", "0.0.0.0:8787"}, 1, "only allowed on a loopback address"},
      {{"--dev-login", "--listen", "192.168.1.5:8787"}, 1, "refusing to start on 192.168.1.5"},
      {{"--listen", "nonsense"}, 1, "--listen needs an address and a port"},
      {{"--issuer", "http://127.0.0.1:1"}, 1, "--issuer needs --client-id"},
      {{"--frobnicate"}, 2, "unknown option --frobnicate"},
      {{"--database", "budget.sqlite"}, 1, "--database needs a PostgreSQL connection string"},
      {{"--database-file", "/nonexistent/db.conf"}, 1, "/nonexistent/db.conf cannot be read"},
      {{"--database", "postgresql://db.example/budget", "--backup", "copy"}, 1, "pg_dump"},
      {{"--database", "postgresql://db.example/budget", "--rotate-key"}, 1, "cannot yet do so on a PostgreSQL"},
  };
  for (const auto& c : cases) {
    auto run = run_program(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0];
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
}

// A server that does not answer stops the start with a sentence naming it, and the password in
// the connection string is never printed; from a file, its line end is no part of it.
TEST(Program, AnUnreachableDatabaseIsASentenceWithoutItsPassword) {
  auto dir = temp_dir();
  const std::string conninfo = "postgresql://budget:sekrit-word@127.0.0.1:1/budgets";
  std::ofstream(dir / "db.conf") << conninfo << "\r\n";
  for (const auto& how : {std::vector<std::string>{"--database", conninfo},
                          std::vector<std::string>{"--database-file", (dir / "db.conf").string()}}) {
    auto args = how;
    args.insert(args.begin(), {"--data", (dir / "keys").string()});
    auto run = run_program(args);
    EXPECT_EQ(run.status, 1) << how[0];
    EXPECT_NE(run.output.find("cannot open the database \"budgets\" on 127.0.0.1:1 as budget"),
              std::string::npos) << how[0] << ": " << run.output;
    EXPECT_EQ(run.output.find("sekrit-word"), std::string::npos) << run.output;
  }
  std::filesystem::remove_all(dir);
}

TEST(Program, LogsWhereItListensAndStopsCleanlyOnSigterm) {
  Service service;
  EXPECT_NE(service.log().find("listening on " + service.origin() + ", data in " +
                               store::db::describe(service.database())),
            std::string::npos)
      << service.log();
  EXPECT_EQ(service.stop(), 0);
}

TEST(Program, KeepsDataAcrossRestartsWithSealedNamesAndPrivateFilesAndPurgesOldUploads) {
  auto dir = temp_dir();
  auto data = dir / "data";
  std::string token;
  {
    Service first({"--dev-login"}, data);
    auto who = first.sign_in("ann");
    token = who.bearer;
    auto id = first.ready_budget(who);
    auto made = first.post("/api/b/" + id + "/accounts", who,
                           {{"name", "Rainy Day Pot"}, {"kind", "savings"}, {"bank", "Northbank"},
                            {"opening_pence", 500}, {"opening_date", "2025-01-01"}});
    ASSERT_EQ(made.status, 201) << made.raw;
    first.stop();
    // Two uploads, one past the 90 days the terms promise to keep files for.
    for (auto [row, when] : {std::pair{1, "2020-01-01T00:00:00Z"}, {2, "2099-01-01T00:00:00Z"}})
      first.exec_sql("INSERT INTO imports (id, budget_id, account_id, filename, kind, status, file, "
                     "created_at) VALUES (" + std::to_string(row) + ", " + id +
                     ", " + made.body["id"].get<std::string>() + ", " + first.bytes("") +
                     ", 'csv', 'done', " + first.bytes("0102") + ", '" + when + "')");
    // Account names are sealed: neither the database nor its log holds the name in the clear.
    if (first.dialect() == store::db::Dialect::postgresql) {
      EXPECT_EQ(first.count_rows("accounts WHERE position(convert_to('Rainy Day Pot', 'UTF8') IN name) > 0"), 0);
    }
  }
  if (!on_postgresql()) {
    for (auto file : {"budget.sqlite", "budget.sqlite-wal"})
      EXPECT_EQ(file_bytes(data / file).find("Rainy Day Pot"), std::string::npos) << file;
  }
  if (!on_postgresql()) {
    // Account names are sealed: neither the database nor its log holds the name in the clear.
    for (auto file : {"budget.sqlite", "budget.sqlite-wal"})
      EXPECT_EQ(file_bytes(data / file).find("Rainy Day Pot"), std::string::npos) << file;
  }
  // The key is kept away from the folder.
  EXPECT_FALSE(std::filesystem::exists(data / "secret.key"));

  Service second({"--dev-login"}, data);
  EXPECT_EQ(second.log().find("applied migration"), std::string::npos) << "migrated twice";
  EXPECT_EQ(second.count_rows("imports WHERE file IS NULL AND id = 1"), 1);
  EXPECT_EQ(second.count_rows("imports WHERE file IS NOT NULL AND id = 2"), 1);
  Caller who{token, {}, {}};
  auto accounts = second.get("/api/b/" + second.personal_budget(who) + "/accounts", who);
  ASSERT_EQ(accounts.status, 200);
  ASSERT_EQ(accounts.body["accounts"].size(), 1u);
  EXPECT_EQ(accounts.body["accounts"][0]["name"], "Rainy Day Pot");
  second.stop();
  std::filesystem::remove_all(dir);
}

TEST(Program, ServesTheBuiltClientAtTheRoot) {
  auto dist = temp_dir();
  // The temporary stream closes at the end of this statement, so the page is fully written before
  // the service starts.
  std::ofstream(dist / "index.html") << "<!doctype html><title>client</title>";
  Service service({"--dev-login", "--client-dist", dist.string()});
  auto page = service.get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.raw.find("<title>client</title>"), std::string::npos);
  EXPECT_EQ(service.get("/api/me").body["signedIn"], false);  // the API still answers beside it
  std::filesystem::remove_all(dist);
}

}  // namespace
}  // namespace ostrel::test
