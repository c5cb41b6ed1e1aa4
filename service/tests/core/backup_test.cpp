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

// The program run to its end on a folder whose key is kept in `key` (as the harness keeps it),
// with the passphrase "correct horse battery" from a file.
Run service_run(std::vector<std::string> args, const std::filesystem::path& key) {
  auto phrase = key.parent_path() / "passphrase";
  if (!std::filesystem::exists(phrase)) std::ofstream(phrase) << "correct horse battery\n";
  args.insert(args.begin(), {"--key-file", key.string(), "--passphrase-file", phrase.string()});
  return run_program(args);
}

std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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
    auto taken = service_run({"--data", data.string(), "--backup", file.string()}, running.key_file());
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
    auto refused = service_run({"--data", data.string(), "--restore", file.string()}, running.key_file());
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("another budget service is using"), std::string::npos) << refused.output;
  }

  const auto key = dir / "sealing.key";
  // The backup holds the key only sealed with the passphrase.
  EXPECT_EQ(bytes_of(file).find(bytes_of(key)), std::string::npos);
  auto wrong = dir / "wrong";
  std::ofstream(wrong) << "not the passphrase\n";
  auto refused = run_program({"--data", data.string(), "--key-file", key.string(), "--restore", file.string(),
                              "--passphrase-file", wrong.string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("that passphrase does not open"), std::string::npos) << refused.output;

  auto restored = service_run({"--data", data.string(), "--restore", file.string()}, key);
  ASSERT_EQ(restored.status, 0) << restored.output;
  {
    Service again({"--dev-login"}, data);
    EXPECT_EQ(everything(again, ann), before);
  }
  // Another computer: a fresh folder whose place holds no key yet gets the backup's with it.
  auto other = temp_dir();
  auto fresh = other / "data";
  ASSERT_EQ(service_run({"--data", fresh.string(), "--restore", file.string()}, other / "sealing.key").status, 0);
  {
    Service elsewhere({"--dev-login"}, fresh);
    EXPECT_EQ(everything(elsewhere, ann), before);
    EXPECT_EQ(elsewhere.count_rows("sqlite_master WHERE name LIKE 'backup_%'"), 0);
  }
  // A hosted service whose key file holds a key of its own keeps it: the backup is sealed again.
  auto hosted = temp_dir();
  {
    Service made({"--dev-login"}, hosted / "data");
  }
  auto own_key = bytes_of(hosted / "sealing.key");
  ASSERT_EQ(service_run({"--data", (hosted / "data").string(), "--restore", file.string()}, hosted / "sealing.key").status, 0);
  EXPECT_EQ(bytes_of(hosted / "sealing.key"), own_key);
  {
    Service resealed({"--dev-login"}, hosted / "data");
    EXPECT_EQ(everything(resealed, ann), before);
  }
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(other);
  std::filesystem::remove_all(hosted);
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
      {{"--backup", (dir / "x").string(), "--restore", (dir / "y").string()}, "each run on their own"},
      {{"--backup", (dir / "no-folder" / "x.backup").string()}, "cannot write"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--data", data.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = service_run(args, dir / "sealing.key");
    EXPECT_EQ(run.status, 1) << c.args[0];
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  // Without a passphrase (no terminal, no file) there is no backup.
  auto no_phrase = run_program({"--data", data.string(), "--key-file", (dir / "sealing.key").string(),
                                "--backup", (dir / "n.backup").string()});
  EXPECT_EQ(no_phrase.status, 1);
  EXPECT_NE(no_phrase.output.find("a backup needs a passphrase"), std::string::npos) << no_phrase.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "n.backup"));
  auto empty = service_run({"--data", (dir / "empty").string(), "--backup", (dir / "e.backup").string()},
                           dir / "sealing.key");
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
