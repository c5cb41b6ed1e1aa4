// --backup and --restore: a person's whole data folder out to one file and back, exactly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "harness.h"

namespace ostrel::test {
namespace {

// Everything a person sees of their budgets, as the service answers it.
json everything(const Service& service, const Caller& who) {
  json all;
  all["me"] = service.get("/api/me", who).body;
  for (const auto& b : all["me"]["budgets"]) {
    std::string id = b["id"].get<std::string>();
    for (std::string path : {"", "/accounts", "/categories", "/transactions", "/home"}) {
      auto answer = service.get("/api/b/" + id + path, who);
      // Whether the AI is busy this moment is not data: a restored folder resumes its work.
      // Nor is the address the service runs at, which a household's people page is linked under.
      if (answer.body.is_object()) {
        answer.body.erase("working");
        answer.body.erase("manage_url");
      }
      all[id + path] = {answer.status, answer.body};
    }
  }
  return all;
}

Run service_run(std::vector<std::string> args) { return run_program(args); }

TEST(Backup, ARestoreBringsBackEveryBudgetExactlyIntoTheSameOrAFreshFolder) {
  if (on_postgresql()) GTEST_SKIP() << "a SQLite data directory's backup";
  auto dir = temp_dir();
  auto data = dir / "data";
  auto file = dir / "budgets.backup";
  json before;
  Caller ann;
  {
    Service running({"--dev-login"}, data);
    ann = running.sign_in("ann");
    auto personal = running.ready_budget(ann, true);
    auto account = running.post("/api/b/" + personal + "/accounts", ann,
                                 {{"name", "Joint current"}, {"kind", "current"}, {"bank", "Northbank"},
                                  {"opening_pence", 12345}, {"opening_date", "2025-01-01"}});
    ASSERT_EQ(account.status, 201) << account.raw;
    running.insert_transaction(personal, account.body["id"].get<std::string>(), "2025-01-03", -4599);
    // Marked as seen by the AI, so no pass picks it up after a restart and changes the answers
    // compared below while they are read.
    running.exec_sql("UPDATE transactions SET ai_seen = 1");
    auto house = running.post("/api/households", ann, {{"name", "Our house"}});
    ASSERT_LT(house.status, 300) << house.raw;
    before = everything(running, ann);

    // Taken while the service runs and answers.
    auto taken = service_run({"--data", data.string(), "--backup", file.string()});
    ASSERT_EQ(taken.status, 0) << taken.output;
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Changes after the backup, which the restore must undo.
    running.post("/api/b/" + personal + "/accounts", ann,
                 {{"name", "Later savings"}, {"kind", "savings"}, {"bank", ""}, {"opening_pence", 1},
                  {"opening_date", "2025-02-01"}});
    ASSERT_NE(everything(running, ann), before);

    // Not while it runs on the folder.
    auto refused = service_run({"--data", data.string(), "--restore", file.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("another budget service is using"), std::string::npos) << refused.output;
  }

  auto restored = service_run({"--data", data.string(), "--restore", file.string()});
  ASSERT_EQ(restored.status, 0) << restored.output;
  {
    Service again({"--dev-login"}, data);
    EXPECT_EQ(everything(again, ann), before);
  }
  // A fresh folder has a key of its own until the backup's comes with the budgets.
  auto fresh = dir / "fresh";
  ASSERT_EQ(service_run({"--data", fresh.string(), "--restore", file.string()}).status, 0);
  {
    Service elsewhere({"--dev-login"}, fresh);
    EXPECT_EQ(everything(elsewhere, ann), before);
    EXPECT_EQ(elsewhere.count_rows("sqlite_master WHERE name = 'backup_sealing_key'"), 0);
  }
  std::filesystem::remove_all(dir);
}

TEST(Backup, BadInputIsASentenceAndChangesNothing) {
  if (on_postgresql()) GTEST_SKIP() << "a SQLite data directory's backup";
  auto dir = temp_dir();
  auto data = dir / "data";
  json before;
  Caller bob;
  {
    Service running({"--dev-login"}, data);
    bob = running.sign_in("bob");
    running.ready_budget(bob);
    before = everything(running, bob);
  }
  std::ofstream(dir / "notes.txt") << "not a database";
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--restore", (dir / "notes.txt").string()}, "is not a backup of Ostrel Budget"},
      {{"--restore", (data / "budget.sqlite").string()}, "is not a backup of Ostrel Budget"},
      {{"--restore", (dir / "missing.backup").string()}, "is not a file that can be read"},
      {{"--restore"}, "--restore needs the backup file"},
      {{"--backup", (dir / "x").string(), "--restore", (dir / "y").string()}, "cannot be used together"},
      {{"--backup", (dir / "no-folder" / "x.backup").string()}, "cannot write"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--data", data.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = service_run(args);
    EXPECT_EQ(run.status, 1) << c.args[0];
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  auto empty = service_run({"--data", (dir / "empty").string(), "--backup", (dir / "e.backup").string()});
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.output.find("there is no budget data"), std::string::npos) << empty.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "e.backup"));
  {
    Service after({"--dev-login"}, data);
    EXPECT_EQ(everything(after, bob), before);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ostrel::test
