// The store's hot queries use the indexes meant for them: SQLite's plan for each names its
// index and reads no table whole, so an index added later cannot steal one.
#include <gtest/gtest.h>

#include <sodium.h>

#include <string>
#include <vector>

#include "harness.h"
#include "store/sql_internal.h"

namespace ostrel::test {
namespace {

std::string plan_of(store::db::Connection& db, const std::string& sql) {
  auto q = db.prepare_once("EXPLAIN QUERY PLAN " + sql);
  std::string out;
  while (q->step()) out += q->text(3) + "\n";
  return out;
}

TEST(StorePlans, HotQueriesUseTheirIndexes) {
  ASSERT_GE(sodium_init(), 0);
  auto dir = temp_dir();
  std::string error;
  auto sealer = store::Sealer::from_key_file(dir / "secret.key", error);
  ASSERT_TRUE(sealer) << error;
  { store::SqlStore made(dir / "budget.sqlite", std::move(*sealer)); }  // migrated
  auto db = store::db::connect({store::db::Dialect::sqlite, dir / "budget.sqlite", {}});
  db->exec("ANALYZE");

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
    auto plan = plan_of(*db, c.sql);
    EXPECT_NE(plan.find(c.index), std::string::npos) << c.what << ":\n" << plan;
    EXPECT_EQ(plan.find("SCAN changes\n"), std::string::npos) << c.what << ":\n" << plan;
    EXPECT_EQ(plan.find("SCAN t\n"), std::string::npos) << c.what << ":\n" << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << c.what << ":\n" << plan;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ostrel::test
