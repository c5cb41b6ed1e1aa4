// The reports' sums (their SQL is in sql_reports_queries.h, where the tests read their plans).
#include <algorithm>

#include "store/reports.h"
#include "store/sql_internal.h"
#include "store/sql_reports_queries.h"

namespace ostrel::store {

using namespace detail;

std::vector<ReportsStore::DaySum> SqlStore::day_category_sums(Id budget_id,
                                                                 const std::string& from,
                                                                 const std::string& to) {
  Lease c(*this);
  Query q(*c, reports_sql::day_category_rows);
  q.integer(1, budget_id).text(2, from).text(3, to);
  std::vector<DaySum> out;
  // The rows come by date and category, so each sum is one run of them.
  while (q.step()) {
    const char* date = q.c_text(0);  // not copied: only compared, or copied once per sum
    const std::optional<Id> category = q.maybe_integer(1);
    const Pence amount = q.integer(2);
    if (out.empty() || out.back().category_id != category || out.back().date != date)
      out.push_back(DaySum{date, category, 0, 0, 0});
    DaySum& sum = out.back();
    sum.net += amount;
    sum.in += std::max<Pence>(amount, 0);
    ++sum.count;
  }
  return out;
}

std::vector<ReportsStore::AccountBalance> SqlStore::balances_before(Id budget_id,
                                                                       const std::string& date) {
  Lease c(*this);
  Query q(*c, reports_sql::balances_before);
  q.text(1, date).integer(2, budget_id);
  std::vector<AccountBalance> out;
  while (q.step()) out.push_back(AccountBalance{q.integer(0), q.integer(1)});
  return out;
}

std::vector<ReportsStore::AccountDay> SqlStore::account_days(Id budget_id,
                                                                const std::string& from,
                                                                const std::string& to) {
  Lease c(*this);
  Query q(*c, reports_sql::account_rows);
  q.text(1, from).text(2, to).integer(3, budget_id);
  // Account by account, each by date: one run of rows per account and day, and one list of
  // days per account.
  std::vector<std::vector<AccountDay>> lists;
  while (q.step()) {
    const char* date = q.c_text(0);
    const Id account = q.integer(1);
    if (lists.empty() || lists.back().back().account_id != account) lists.emplace_back();
    std::vector<AccountDay>& days = lists.back();
    if (days.empty() || days.back().date != date) {
      if (!days.empty() && days.back().change == 0) days.pop_back();  // a day that moved nothing
      days.push_back(AccountDay{date, account, 0});
    }
    days.back().change += q.integer(2);
  }
  for (auto& days : lists)
    if (!days.empty() && days.back().change == 0) days.pop_back();
  // Merged by day, the accounts in id order within one: a few lists, each in order already.
  std::vector<AccountDay> out;
  std::vector<std::size_t> next(lists.size(), 0);
  for (;;) {
    const std::string* day = nullptr;
    for (std::size_t i = 0; i < lists.size(); ++i)
      if (next[i] < lists[i].size() && (!day || lists[i][next[i]].date < *day)) day = &lists[i][next[i]].date;
    if (!day) break;
    const std::string first = *day;
    for (std::size_t i = 0; i < lists.size(); ++i)
      if (next[i] < lists[i].size() && lists[i][next[i]].date == first)
        out.push_back(std::move(lists[i][next[i]++]));
  }
  return out;
}

}  // namespace ostrel::store
