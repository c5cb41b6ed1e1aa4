// The store's hot queries use the indexes meant for them: SQLite's plan for each names its
// index and reads no table whole, so an index added later cannot steal one.
#include <gtest/gtest.h>

#include <sodium.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>
#include <vector>

#include "harness.h"
#include "store/sqlite_internal.h"

namespace ostrel::test {
namespace {

std::string plan_of(SQLite::Database& db, const std::string& sql) {
  SQLite::Statement q(db, "EXPLAIN QUERY PLAN " + sql);
  std::string out;
  while (q.executeStep()) out += q.getColumn(3).getString() + "\n";
  return out;
}

// A SCAN line other than SQLite's one constant row reads a table or an index from end to end.
bool reads_a_table_whole(const std::string& plan) {
  for (std::size_t at = 0; (at = plan.find("SCAN ", at)) != std::string::npos; at += 5)
    if ((at == 0 || plan[at - 1] == '\n') && plan.compare(at, 17, "SCAN CONSTANT ROW") != 0) return true;
  return false;
}

TEST(StorePlans, HotQueriesUseTheirIndexes) {
  ASSERT_GE(sodium_init(), 0);
  auto dir = temp_dir();
  std::string error;
  auto sealer = store::Sealer::from_key_file(dir / "secret.key", error);
  ASSERT_TRUE(sealer) << error;
  { store::SqliteStore made(dir / "budget.sqlite", std::move(*sealer)); }  // migrated
  SQLite::Database db((dir / "budget.sqlite").string(), SQLite::OPEN_READWRITE);
  db.exec("ANALYZE");

  struct Case {
    const char* what;
    std::string sql;
    std::string index;
    bool sorts = false;  // a sort of the few rows found is fine
  };
  const std::vector<Case> cases = {
      {"changes about one target", store::detail::changes_for_target_sql, "changes_by_target"},
      {"review's count", store::detail::review_count_sql, "review_counts"},
      {"review's waiting transactions", store::detail::waiting_page_sql,
       "USING INDEX transactions_waiting (budget_id=? AND review=?)"},
      {"how many wait", store::detail::waiting_total_sql, "review_counts"},
      {"review's proposals", store::detail::proposed_page_sql,
       "USING INDEX changes_waiting (budget_id=? AND status=?)"},
      {"the plan's payments from a due date", store::detail::planned_payments_from_sql,
       "transactions_by_planned (planned_id=? AND planned_date>?)", true},
      {"the plan's payments dated from a day", store::detail::planned_payments_from_sql,
       "transactions_by_planned (planned_id=? AND planned_date=? AND date>?)", true},
      {"the search's check", store::detail::texts_stamp_sql, "transaction_removals"},
      {"the search's check: kept counts", store::detail::texts_stamp_sql,
       "SEARCH k USING INTEGER PRIMARY KEY (rowid=?)"},
      {"texts added since", store::detail::texts_after_sql,
       "SEARCH transactions USING INTEGER PRIMARY KEY (rowid>?)"},
      {"month amounts: the latest of each category",
       store::detail::month_amounts_sql, "USING PRIMARY KEY (category_id=? AND month<?)", true},
      {"month amounts: those after it", store::detail::month_amounts_sql,
       "USING INDEX month_amounts_by_budget (budget_id=? AND month>? AND month<?)", true},
  };
  for (const auto& c : cases) {
    auto plan = plan_of(db, c.sql);
    EXPECT_NE(plan.find(c.index), std::string::npos) << c.what << ":\n" << plan;
    EXPECT_FALSE(reads_a_table_whole(plan)) << c.what << ":\n" << plan;
    if (!c.sorts) {
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << c.what << ":\n" << plan;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ostrel::test
