// The sealing key away from the data: where each kind of service keeps it, a copied folder
// that opens nothing, an older folder's key moved out whatever step a crash stopped at,
// rotation, and every sealed column of the schema known to the rotation.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <set>

#include "harness.h"
#include "store/keys.h"
#include "store/sql_store.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// A desktop session with no secret store on its bus, and a config folder of its own.
std::map<std::string, std::string> desktop(const fs::path& root) {
  return {{"XDG_CONFIG_HOME", (root / "config").string()},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-bus").string()}};
}

std::vector<fs::path> key_files(const fs::path& config) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(config / "ostrel-budget", ec)) out.push_back(e.path());
  return out;
}

// Signs in, makes an account whose name only the key opens, and gives the account list.
json make_account(const Service& s, Caller& who) {
  who = s.sign_in("kim");
  auto budget = s.ready_budget(who);
  s.post("/api/b/" + budget + "/accounts", who,
         {{"name", "Rainy Day Pot"}, {"kind", "savings"}, {"bank", ""}, {"opening_pence", 0},
          {"opening_date", "2025-01-01"}});
  return s.get("/api/b/" + budget + "/accounts", who).body;
}

json accounts_of(const Service& s, const Caller& who) {
  return s.get("/api/b/" + s.personal_budget(who) + "/accounts", who).body;
}

TEST(Keys, TheDesktopsServiceKeepsItsKeyInTheConfigFolderWhenNoSecretStoreAnswers) {
  auto root = temp_dir();
  auto data = root / "data";
  Caller who;
  json accounts;
  {
    Service s({"--dev-login"}, data, desktop(root));
    accounts = make_account(s, who);
    auto log = s.log();
    auto said = log.find("no secret store answered");
    EXPECT_NE(said, std::string::npos) << log;
    EXPECT_EQ(log.find("no secret store", said + 1), std::string::npos) << "said more than once: " << log;
  }
  auto keys = key_files(root / "config");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(mode_of(keys[0]), 0600u);
  EXPECT_EQ(mode_of(root / "config" / "ostrel-budget"), 0700u);
  // Nothing of the key in the data folder, in any file.
  auto key = bytes_of(keys[0]);
  ASSERT_EQ(key.size(), 32u);
  for (const auto& e : fs::recursive_directory_iterator(data)) {
    if (e.is_regular_file()) {
      EXPECT_EQ(bytes_of(e.path()).find(key), std::string::npos) << e.path();
    }
  }
  // The next start finds it there.
  Service again({"--dev-login"}, data, desktop(root));
  EXPECT_EQ(accounts_of(again, who), accounts);
  fs::remove_all(root);
}

TEST(Keys, ADataFolderCopiedAloneOpensNothing) {
  auto root = temp_dir();
  {
    Service s({"--dev-login"}, root / "data", desktop(root));
    Caller who;
    make_account(s, who);
  }
  auto thief = temp_dir();
  fs::copy(root / "data", thief / "data", fs::copy_options::recursive);
  fs::remove(thief / "data" / "service.lock");
  for (const auto& env : {desktop(thief), std::map<std::string, std::string>{}}) {
    std::vector<std::string> args = {"--data", (thief / "data").string(), "--listen", "127.0.0.1:0"};
    if (env.empty()) args.insert(args.end(), {"--key-file", (thief / "their.key").string()});
    auto run = run_program(args, env);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("A data folder copied on its own opens nothing"), std::string::npos) << run.output;
  }
  // And no key was made for it anywhere.
  EXPECT_TRUE(key_files(thief / "config").empty());
  EXPECT_FALSE(fs::exists(thief / "their.key"));
  fs::remove_all(root);
  fs::remove_all(thief);
}

TEST(Keys, AKeyInsideTheDataFolderIsRefused) {
  auto root = temp_dir();
  auto run = run_program({"--data", (root / "data").string(), "--key-file", (root / "data" / "k").string(),
                          "--listen", "127.0.0.1:0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("must not be kept inside the data folder"), std::string::npos) << run.output;
  fs::remove_all(root);
}

// A folder that names no key but holds sealed rows was sealed by a key lost since: a new key
// would open none of them, so none is made, whichever table the rows are in.
TEST(Keys, AFolderHoldingSealedRowsUnderNoNamedKeyGetsNoNewKey) {
  ASSERT_GE(sodium_init(), 0);
  const struct {
    const char* table;
    const char* row;
  } cases[] = {
      {"", nullptr},  // nothing sealed: a key is made
      {"signing_keys", "INSERT INTO signing_keys (id, private_key, created_at) VALUES (1, x'00', '2025-01-01')"},
      {"people_log", "INSERT INTO people_log (budget_id, at, text) VALUES (1, '2025-01-01', x'00')"},
      {"column_layouts", "INSERT INTO column_layouts (budget_id, signature, signature_key, mapping, used_at) "
                         "VALUES (1, x'00', x'01', x'00', '2025-01-01')"},
      {"accounts", "INSERT INTO accounts (budget_id, name, kind, bank, opening_date, created_at) "
                   "VALUES (1, x'00', 'current', x'00', '2025-01-01', '2025-01-01')"},
  };
  for (const auto& c : cases) {
    auto root = temp_dir();
    auto data = root / "data";
    fs::create_directories(data);
    { store::SqlStore made(data / "budget.sqlite", store::Sealer(store::Sealer::random_key())); }
    if (c.row) {
      SQLite::Database db((data / "budget.sqlite").string(), SQLite::OPEN_READWRITE);
      db.exec(c.row);
    }
    std::string error;
    auto sealer = store::open_key(data, {store::KeyPlace::Kind::file, root / "hosted.key"}, error);
    if (c.row) {
      EXPECT_FALSE(sealer) << c.table;
      EXPECT_NE(error.find("the folder names no key and holds none"), std::string::npos) << c.table << ": " << error;
      EXPECT_FALSE(fs::exists(root / "hosted.key")) << c.table;
    } else {
      EXPECT_TRUE(sealer) << error;
      EXPECT_EQ(bytes_of(root / "hosted.key").size(), 32u);
    }
    fs::remove_all(root);
  }
}

// A folder as every version before this one left it: the key beside the database, no record.
void make_older(const fs::path& data, const fs::path& key_file) {
  fs::copy_file(key_file, data / "secret.key");
  SQLite::Database db((data / "budget.sqlite").string(), SQLite::OPEN_READWRITE);
  db.exec("DROP TABLE sealing_key");
  fs::remove(key_file);
}

TEST(Keys, AnOlderFoldersKeyMovesOutWhereverACrashStoppedTheMove) {
  // Older folders sealed their hashes with a key made from the key itself; made here that way.
  ASSERT_GE(sodium_init(), 0);
  struct Case {
    const char* crash;  // what the step before the crash left
    bool kept;          // the key is in its new place already
    bool recorded;      // the folder names it already
  } cases[] = {
      {"nothing moved yet", false, false},
      {"kept in its place, not yet named", true, false},
      {"named, the old file still there", true, true},
      {"named, but its place lost it", false, true},
  };
  for (const auto& c : cases) {
    auto root = temp_dir();
    auto data = root / "data";
    auto key_file = root / "hosted.key";
    Caller who;
    json accounts;
    auto legacy = store::Sealer::random_key();
    {
      fs::create_directories(data);
      store::Sealer old(legacy);
      { store::SqlStore made(data / "budget.sqlite", old); }
      std::ofstream(key_file, std::ios::binary).write(reinterpret_cast<const char*>(legacy.data()), 32);
      {
        SQLite::Database db((data / "budget.sqlite").string(), SQLite::OPEN_READWRITE);
        store::record_key(db, old);
      }
      Service s({"--dev-login", "--key-file", key_file.string()}, data);
      accounts = make_account(s, who);
    }
    make_older(data, key_file);
    if (c.kept) fs::copy_file(data / "secret.key", key_file);
    if (c.recorded) {
      SQLite::Database db((data / "budget.sqlite").string(), SQLite::OPEN_READWRITE);
      store::record_key(db, store::Sealer(legacy));
    }
    Service s({"--dev-login", "--key-file", key_file.string()}, data);
    EXPECT_EQ(accounts_of(s, who), accounts) << c.crash;
    EXPECT_FALSE(fs::exists(data / "secret.key")) << c.crash;
    EXPECT_EQ(bytes_of(key_file).size(), 32u) << c.crash;
    fs::remove_all(root);
  }
}

TEST(Keys, AnOlderFolderUnderACredentialOfItsOwnIsSealedAgainWithIt) {
  auto root = temp_dir();
  auto data = root / "data";
  Caller who;
  json accounts;
  {
    Service s({"--dev-login"}, data);
    accounts = make_account(s, who);
  }
  make_older(data, root / "sealing.key");
  auto credentials = root / "credentials";
  fs::create_directories(credentials);
  auto fresh = store::Sealer::random_key();
  std::ofstream(credentials / "key-file", std::ios::binary).write(reinterpret_cast<const char*>(fresh.data()), 32);
  std::map<std::string, std::string> env = {{"CREDENTIALS_DIRECTORY", credentials.string()},
                                            {"XDG_CONFIG_HOME", (root / "config").string()}};
  {
    Service s({"--dev-login"}, data, env);
    EXPECT_EQ(accounts_of(s, who), accounts);
    EXPECT_NE(s.log().find("sealed the budgets in"), std::string::npos) << s.log();
  }
  EXPECT_FALSE(fs::exists(data / "secret.key"));
  EXPECT_TRUE(key_files(root / "config").empty());
  // A rotation cannot write a credential: it says so and changes nothing.
  auto run = run_program({"--data", data.string(), "--rotate-key"}, env);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("systemd credential"), std::string::npos) << run.output;
  Service after({"--dev-login"}, data, env);
  EXPECT_EQ(accounts_of(after, who), accounts);
  fs::remove_all(root);
}

TEST(Keys, RotationSealsEverythingWithANewKeyAndTheOldOneOpensNothing) {
  ASSERT_GE(sodium_init(), 0);
  for (bool on_desktop : {false, true}) {
    auto root = temp_dir();
    auto data = root / "data";
    auto env = on_desktop ? desktop(root) : std::map<std::string, std::string>{};
    Caller who;
    json accounts;
    {
      Service s({"--dev-login"}, data, env);
      accounts = make_account(s, who);
    }
    auto key_path = on_desktop ? key_files(root / "config").at(0) : root / "sealing.key";
    auto before = bytes_of(key_path);
    std::vector<std::string> args = {"--data", data.string(), "--rotate-key"};
    if (!on_desktop) args.insert(args.end(), {"--key-file", key_path.string()});
    auto run = run_program(args, env);
    ASSERT_EQ(run.status, 0) << run.output;
    if (on_desktop) {
      // The old key is forgotten; one key file is left, the new one.
      auto now = key_files(root / "config");
      ASSERT_EQ(now.size(), 1u);
      EXPECT_NE(now[0], key_path);
      EXPECT_EQ(mode_of(now[0]), 0600u);
    } else {
      EXPECT_NE(bytes_of(key_path), before);
      EXPECT_FALSE(fs::exists(key_path.string() + ".next"));
    }
    store::Sealer::Key old{};
    std::memcpy(old.data(), before.data(), 32);
    SQLite::Database db((data / "budget.sqlite").string(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT name FROM accounts");
    ASSERT_TRUE(q.executeStep());
    auto sealed = q.getColumn(0);
    EXPECT_FALSE(store::Sealer(old).open(std::string(static_cast<const char*>(sealed.getBlob()),
                                                     static_cast<std::size_t>(sealed.getBytes()))))
        << "the old key still opens an account's name";
    Service again({"--dev-login"}, data, env);
    EXPECT_EQ(accounts_of(again, who), accounts);
    fs::remove_all(root);
  }
}

TEST(Keys, EverySealedColumnOfTheSchemaIsKnownToTheRotation) {
  ASSERT_GE(sodium_init(), 0);
  auto root = temp_dir();
  { store::SqlStore made(root / "budget.sqlite", store::Sealer(store::Sealer::random_key())); }
  SQLite::Database db((root / "budget.sqlite").string(), SQLite::OPEN_READONLY);
  // Hashes and codes are kept as hashes: nothing to seal again.
  const std::set<std::string> hashes = {"sessions.token_hash", "transactions.payee_key", "transactions.fingerprint",
                                        "imports.file_sha256", "id_sessions.token_hash", "auth_codes.code_hash",
                                        "reset_codes.code_hash", "invitations.code_hash", "sealing_key.hash_key",
                                        "column_layouts.signature_key", "sign_in_failures.key_hash",
                                        "key_check.check_hash"};
  std::set<std::string> sealed(store::sealed_columns().begin(), store::sealed_columns().end());
  SQLite::Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
  while (tables.executeStep()) {
    auto table = tables.getColumn(0).getString();
    SQLite::Statement columns(db, "SELECT name, type FROM pragma_table_info(?)");
    columns.bind(1, table);
    while (columns.executeStep()) {
      auto name = table + "." + columns.getColumn(0).getString();
      bool blob = columns.getColumn(1).getString() == "BLOB";
      if (blob) {
        EXPECT_TRUE(sealed.count(name) || hashes.count(name)) << name << " is neither sealed nor a hash";
      }
      if (sealed.count(name)) {
        EXPECT_TRUE(blob) << name << " is listed as sealed but holds text";
      }
    }
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace ostrel::test
