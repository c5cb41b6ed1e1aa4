// The store's hot queries use the indexes meant for them: SQLite's plan for each names its
// index and reads no table whole, so an index added later cannot steal one.
#include <gtest/gtest.h>

#include <sodium.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>
#include <vector>

#include "harness.h"
#include "store/keys.h"
#include "store/sqlite_internal.h"

namespace ostrel::test {
namespace {

std::string plan_of(SQLite::Database& db, const std::string& sql) {
  SQLite::Statement q(db, "EXPLAIN QUERY PLAN " + sql);
  std::string out;
  while (q.executeStep()) out += q.getColumn(3).getString() + "\n";
  return out;
}

TEST(StorePlans, HotQueriesUseTheirIndexes) {
  ASSERT_GE(sodium_init(), 0);
  auto dir = temp_dir();
  std::string error;
  auto sealer = store::open_key(dir, {store::KeyPlace::Kind::file, dir.parent_path() / (dir.filename().string() + ".key")}, error);
  ASSERT_TRUE(sealer) << error;
  { store::SqliteStore made(dir / "budget.sqlite", std::move(*sealer)); }  // migrated
  SQLite::Database db((dir / "budget.sqlite").string(), SQLite::OPEN_READWRITE);
  db.exec("ANALYZE");

  struct Case {
    const char* what;
    std::string sql;
    std::string index;
  };
  const std::vector<Case> cases = {
      {"changes about one target", store::detail::changes_for_target_sql, "changes_by_target"},
      {"review's count", store::detail::review_count_sql, "review_counts"},
      {"review's waiting transactions",
       std::string("SELECT t.id FROM transactions t WHERE t.budget_id = ?1 AND ") +
           store::detail::waiting_condition,
       "transactions_waiting"},
  };
  for (const auto& c : cases) {
    auto plan = plan_of(db, c.sql);
    EXPECT_NE(plan.find(c.index), std::string::npos) << c.what << ":\n" << plan;
    EXPECT_EQ(plan.find("SCAN changes\n"), std::string::npos) << c.what << ":\n" << plan;
    EXPECT_EQ(plan.find("SCAN t\n"), std::string::npos) << c.what << ":\n" << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << c.what << ":\n" << plan;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ostrel::test
