// The reports' sums (their SQL is in sql_reports_queries.h, where the tests read their plans).
#include "store/reports.h"
#include "store/sql_internal.h"
#include "store/sql_reports_queries.h"

namespace ostrel::store {

using namespace detail;

std::vector<ReportsStore::DaySum> SqlStore::day_category_sums(Id budget_id,
                                                                 const std::string& from,
                                                                 const std::string& to) {
  Lease c(*this);
  Query q(*c, reports_sql::day_category_sums);
  q.integer(1, budget_id).text(2, from).text(3, to);
  std::vector<DaySum> out;
  while (q.step())
    out.push_back(DaySum{q.text(0), q.maybe_integer(1), q.integer(2), q.integer(3), q.integer(4)});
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
  Query q(*c, reports_sql::account_days);
  q.text(1, from).text(2, to).integer(3, budget_id);
  std::vector<AccountDay> out;
  while (q.step()) out.push_back(AccountDay{q.text(0), q.integer(1), q.integer(2)});
  return out;
}

}  // namespace ostrel::store
