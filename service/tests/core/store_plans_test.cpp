// The store's hot queries use the indexes meant for them: SQLite's plan for each names its
// index and reads no table whole, so an index added later cannot steal one.
#include <gtest/gtest.h>

#include <sodium.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>
#include <vector>

#include "harness.h"
#include "store/keys.h"
#include "store/sql_internal.h"
#include "store/sql_reports_queries.h"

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

struct Case {
  const char* what;
  std::string sql;
  std::string index;
  bool sorts = false;  // a sort of the few rows found is fine
};

const std::vector<Case>& hot_queries() {
  static const std::vector<Case> cases = {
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
      {"what the AI's pass has not seen", store::detail::ai_unseen_sql,
       "USING INDEX transactions_unseen (budget_id=?)"},
      {"the days around a batch", store::detail::ai_between_sql,
       "USING INDEX transactions_by_date (budget_id=? AND date>? AND date<?)"},
      {"the classifier's stamp", store::detail::classifier_stamp_sql, "classifier_stamps"},
      {"texts added since", store::detail::texts_after_sql,
       "SEARCH transactions USING INTEGER PRIMARY KEY (rowid>?)"},
      {"month amounts: the latest of each category",
       store::detail::month_amounts_sql, "USING PRIMARY KEY (category_id=? AND month<?)", true},
      {"month amounts: those after it", store::detail::month_amounts_sql,
       "USING INDEX month_amounts_by_budget (budget_id=? AND month>? AND month<?)", true},
      {"reports: month sums", store::reports_sql::day_category_rows,
       "USING COVERING INDEX transactions_for_reports (budget_id=? AND date>? AND date<?)"},
      {"reports: balances before", store::reports_sql::balances_before,
       "USING COVERING INDEX transactions_by_account (account_id=? AND date>?)"},
      {"reports: each account's days", store::reports_sql::account_rows,
       "USING COVERING INDEX transactions_by_account (account_id=? AND date>? AND date<?)"},
  };
  return cases;
}

void expect_plans(SQLite::Database& db, const std::string& state) {
  for (const auto& c : hot_queries()) {
    auto plan = plan_of(db, c.sql);
    EXPECT_NE(plan.find(c.index), std::string::npos) << c.what << ", " << state << ":\n" << plan;
    EXPECT_FALSE(reads_a_table_whole(plan)) << c.what << ", " << state << ":\n" << plan;
    if (!c.sorts) {
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << c.what << ", " << state << ":\n" << plan;
    }
  }
}

// The key beside the folder, never in it.
std::filesystem::path key_of(const std::filesystem::path& dir) {
  return dir.parent_path() / (dir.filename().string() + ".key");
}

void remove_store(const std::filesystem::path& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::remove(key_of(dir));
}

std::unique_ptr<store::SqlStore> open_store(const std::filesystem::path& dir) {
  std::string error;
  auto sealer = store::open_key(dir, {store::KeyPlace::Kind::file, key_of(dir)}, error);
  if (!sealer) throw std::runtime_error(error);
  return std::make_unique<store::SqlStore>(dir / "budget.sqlite", std::move(*sealer));
}

TEST(StorePlans, HotQueriesUseTheirIndexes) {
  ASSERT_GE(sodium_init(), 0);
  auto dir = temp_dir();
  open_store(dir);  // migrated
  SQLite::Database db((dir / "budget.sqlite").string(), SQLite::OPEN_READWRITE);
  db.exec("ANALYZE");
  expect_plans(db, "empty");
  remove_store(dir);
}

// Statistics tell the planner how the rows fall: one budget holding nearly every row, nearly
// none waiting or a transfer. They must not steal a hot query from its index either, neither
// as the store gathers them (sampled) nor from a whole ANALYZE.
TEST(StorePlans, StatisticsCannotStealThem) {
  ASSERT_GE(sodium_init(), 0);
  auto dir = temp_dir();
  {
    auto s = open_store(dir);
    auto user = s->upsert_user("plans|one", "one@example.com", "One");
    const store::Id budget = s->ensure_personal_budget(user);
    s->set_up(budget, 1, {{"Everyday", {{"Groceries", {}, "expense"}, {"Salary", {}, "income"}}}});
    const store::Id small = s->create_household(user.id, "Small");
    const store::Id current = s->add_account(budget, {"Current", "current", "", 0, "2023-01-01"});
    const store::Id savings = s->add_account(budget, {"Savings", "savings", "", 0, "2023-01-01"});
    const store::Id other = s->add_account(small, {"Other", "current", "", 0, "2023-01-01"});
    std::optional<store::Id> groceries;
    for (const auto& c : s->categories(budget))
      if (c.fields.name == "Groceries") groceries = c.id;
    store::Store::PlannedFields rent;
    rent.name = "Rent";
    rent.amount = -90000;
    rent.freq = "monthly";
    rent.start = "2023-01-01";
    rent.day = 1;
    const store::Id planned = *s->add_planned(budget, rent);

    std::vector<store::NewTransaction> rows;
    const Date start = *parse_date("2023-01-01");
    for (int i = 0; i < 3000; ++i) {
      store::NewTransaction t;
      t.account_id = i % 10 == 0 ? savings : current;
      t.date = format_date(add_days(start, i / 3));
      t.amount = -(100 + i % 5000);
      t.payee = "SHOP " + std::to_string(i % 97);
      t.category_id = groceries;
      if (i % 300 == 0) {  // a few wait in Review
        t.category_id.reset();
        t.review = ReviewReason::category;
      }
      rows.push_back(t);
    }
    const auto ids = s->add_transactions(budget, rows);
    store::NewTransaction elsewhere;
    elsewhere.account_id = other;
    elsewhere.date = "2023-02-01";
    elsewhere.amount = -500;
    s->add_transactions(small, {elsewhere});
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(s->mark_transfer(budget, ids[100 * i], ids[100 * i + 1]));
    for (int i = 0; i < 36; ++i)
      ASSERT_TRUE(s->match_to_plan(budget, ids[80 * i + 5], planned, rows[80 * i + 5].date));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      store::NewChange ch;
      ch.kind = ChangeKind::categorise;
      ch.status = i % 500 == 7 ? ChangeStatus::proposed : ChangeStatus::applied;
      ch.target = "transaction";
      ch.target_id = std::to_string(ids[i]);
      s->record_change(budget, ch);
    }
    for (const char* month : {"2023-01", "2024-01", "2025-01"})
      ASSERT_TRUE(s->set_month_amount(budget, *groceries, month, 30000, "user", user.id));
  }
  SQLite::Database db((dir / "budget.sqlite").string(), SQLite::OPEN_READWRITE);
  db.exec("DROP TABLE IF EXISTS sqlite_stat1");
  expect_plans(db, "no statistics");
  open_store(dir)->refresh_statistics();
  expect_plans(db, "the store's statistics");
  db.exec("PRAGMA analysis_limit = 0");
  db.exec("ANALYZE");
  expect_plans(db, "a whole ANALYZE");
  remove_store(dir);
}

}  // namespace
}  // namespace ostrel::test
