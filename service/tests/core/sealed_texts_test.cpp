// A database as the version before sealed texts left it opens with the current program: its
// plain texts come out sealed and read back the same.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>

#include "harness.h"
#include "store/embedded.h"
#include "store/sql_store.h"

namespace ostrel::test {
namespace {

std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SealedTexts, PlainTextsOfStatementsAndTypingComeOutSealed) {
  ASSERT_GE(sodium_init(), 0);
  auto dir = temp_dir();
  auto file = dir / "budget.sqlite";
  {
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE schema_migrations (number INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at TEXT NOT NULL)");
    for (const auto& m : store::migrations()) {
      if (m.number > 12) break;  // the schema before the texts were sealed
      db.exec(std::string(m.sql));
      db.exec("INSERT INTO schema_migrations VALUES (" + std::to_string(m.number) + ", 'm', 'now')");
    }
    db.exec(R"(
      INSERT INTO users (id, subject, created_at) VALUES (1, 'dev|kim', 'now');
      INSERT INTO budgets (id, name, personal, owner_id, created_at) VALUES (1, 'Personal budget', 1, 1, 'now');
      INSERT INTO accounts (id, budget_id, name, kind, bank, opening_date, created_at)
        VALUES (1, 1, X'', 'current', 'Northbank Secretive', '2025-01-01', 'now');
      INSERT INTO imports (id, budget_id, account_id, filename, kind, status, message, mapping, stats,
                           layout_signature, created_at)
        VALUES (1, 1, 1, X'', 'csv', 'check', 'One transaction couldn''t be read: the first has "PAYEE ZEBRAWOOD".',
                '{"by":"ai"}', '{"rows":3,"check":{"message":"ZEBRAWOOD short"}}', 'csv:date|zebrawood', 'now');
      INSERT INTO column_layouts (id, budget_id, signature, mapping, account_id, used_at)
        VALUES (1, 1, 'csv:date|zebrawood', '{"date":0}', 1, 'now');
      INSERT INTO planned (id, budget_id, name, amount, freq, start_date, match_text, created_at, updated_at)
        VALUES (1, 1, 'Quagga rent', -65000, 'monthly', '2025-01-01', 'QUAGGA LETTINGS', 'now', 'now');
      INSERT INTO people_log (id, budget_id, at, text) VALUES (1, 1, 'now', 'Kim invited Ocelot Smith.');
      INSERT INTO categories (id, budget_id, name, kind, position, created_at) VALUES (1, 1, 'Bills', 'expense', 1, 'now');
      INSERT INTO month_amounts (budget_id, category_id, month, amount, set_by, updated_at)
        VALUES (1, 1, '2025-03', 9223372036854775807, 'user', 'now');
    )");
  }
  store::Sealer sealer(store::Sealer::random_key());
  {
    store::SqlStore s(file, sealer);
    EXPECT_EQ(s.schema_version(), 16);
    auto accounts = s.accounts(1);
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].fields.bank, "Northbank Secretive");
    auto imp = s.import(1, 1);
    ASSERT_TRUE(imp);
    EXPECT_EQ(imp->message, "One transaction couldn't be read: the first has \"PAYEE ZEBRAWOOD\".");
    EXPECT_EQ(imp->stats, R"({"rows":3,"check":{"message":"ZEBRAWOOD short"}})");
    EXPECT_EQ(imp->layout_signature, "csv:date|zebrawood");
    auto layouts = s.column_layouts(1);
    ASSERT_EQ(layouts.size(), 1u);
    EXPECT_EQ(layouts[0].signature, "csv:date|zebrawood");
    // The same layout remembered again is the same row, found by its hash.
    s.remember_layout(1, "csv:date|zebrawood", R"({"date":1})", 1);
    ASSERT_EQ(s.column_layouts(1).size(), 1u);
    EXPECT_EQ(s.column_layouts(1)[0].mapping, R"({"date":1})");
    auto planned = s.planned(1);
    ASSERT_EQ(planned.size(), 1u);
    EXPECT_EQ(planned[0].fields.name, "Quagga rent");
    EXPECT_EQ(planned[0].fields.match, "QUAGGA LETTINGS");
    EXPECT_EQ(s.people_log(1, 10).at(0).text, "Kim invited Ocelot Smith.");
    EXPECT_EQ(s.month_amounts(1, "2025-03", "2025-03").at(0).amount, 100'000'000'000);
  }
  SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
  db.exec("VACUUM");  // nothing of the old pages left behind
  auto raw = bytes_of(file);
  for (auto plain : {"Secretive", "ZEBRAWOOD", "zebrawood", "Quagga", "QUAGGA", "Ocelot"})
    EXPECT_EQ(raw.find(plain), std::string::npos) << plain << " is still in the clear";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ostrel::test
