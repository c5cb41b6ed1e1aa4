#pragma once
// The reports' SQL, apart so the tests can check each query's plan. Each reads one range of an
// index that holds every column it needs, in the index's own order: transactions_for_reports
// for the month sums, and the (account, date, amount) index for the balances. The rows come
// back one by one and are added up in C++: SQLite's GROUP BY with its aggregate functions cost
// four times as much for the same sums.
namespace ostrel::store::reports_sql {

inline constexpr const char* day_category_rows =
    "SELECT date, category_id, amount FROM transactions "
    "WHERE budget_id = ? AND date BETWEEN ? AND ? AND transfer_id IS NULL "
    "ORDER BY date, category_id";

// From the kept total (migration 004) less what came on or after the day: the work grows with
// the days asked about, which the report reads anyway, rather than with all the years before.
inline constexpr const char* balances_before =
    "SELECT a.id, a.opening_pence + COALESCE(k.total, 0) - COALESCE((SELECT SUM(t.amount) "
    "FROM transactions t WHERE t.account_id = a.id AND t.date >= ?), 0) "
    "FROM accounts a LEFT JOIN account_totals k ON k.account_id = a.id "
    "WHERE a.budget_id = ? ORDER BY a.id";

inline constexpr const char* account_rows =
    "SELECT t.date, a.id, t.amount FROM accounts a "
    "JOIN transactions t ON t.account_id = a.id AND t.date BETWEEN ? AND ? "
    "WHERE a.budget_id = ? ORDER BY a.id, t.date";

}  // namespace ostrel::store::reports_sql
