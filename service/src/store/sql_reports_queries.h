#pragma once
// The reports' SQL, apart so the tests can check each query's plan. Each reads one range of an
// index that holds every column it needs: transactions_for_reports for the month sums, and the
// (account, date, amount) index for the balances.
namespace ostrel::store::reports_sql {

inline constexpr const char* day_category_sums =
    "SELECT date, category_id, SUM(amount), SUM(CASE WHEN amount > 0 THEN amount ELSE 0 END), COUNT(*) "
    "FROM transactions WHERE budget_id = ? AND date BETWEEN ? AND ? "
    "AND transfer_id IS NULL GROUP BY date, category_id ORDER BY date, category_id";

inline constexpr const char* balances_before =
    "SELECT a.id, a.opening_pence + COALESCE((SELECT SUM(t.amount) FROM transactions t "
    "WHERE t.account_id = a.id AND t.date < ?), 0) "
    "FROM accounts a WHERE a.budget_id = ? ORDER BY a.id";

inline constexpr const char* account_days =
    "SELECT t.date, a.id, SUM(t.amount) FROM accounts a "
    "JOIN transactions t ON t.account_id = a.id AND t.date BETWEEN ? AND ? "
    "WHERE a.budget_id = ? GROUP BY t.date, a.id HAVING SUM(t.amount) != 0 "
    "ORDER BY t.date, a.id";

}  // namespace ostrel::store::reports_sql
