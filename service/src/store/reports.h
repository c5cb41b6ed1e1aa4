#pragma once
// What the reports read from storage: sums, never single transactions, so years of history
// come back as a few rows per day. A narrow interface of its own, like every area's.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/date.h"
#include "store/base.h"

namespace ostrel::store {

class ReportsStore : public virtual Unit {
 public:
  virtual ~ReportsStore() = default;

  // One day's transactions of one category (none: uncategorised), transfers left out.
  struct DaySum {
    std::string date;  // YYYY-MM-DD
    std::optional<Id> category_id;
    Pence net = 0;     // signed sum
    Pence in = 0;      // the money in within it
    std::int64_t count = 0;
  };
  // Days from `from` to `to` (YYYY-MM-DD, both included), oldest first.
  virtual std::vector<DaySum> day_category_sums(Id budget_id, const std::string& from,
                                                const std::string& to) = 0;

  // Each account's balance at the end of the day before `date`: the opening balance plus
  // every transaction before that day. Every account, archived ones too, by id.
  struct AccountBalance {
    Id account_id = 0;
    Pence balance = 0;
  };
  virtual std::vector<AccountBalance> balances_before(Id budget_id, const std::string& date) = 0;

  // How much each account moved on each day from `from` to `to`, days with a change only,
  // oldest first.
  struct AccountDay {
    std::string date;
    Id account_id = 0;
    Pence change = 0;
  };
  virtual std::vector<AccountDay> account_days(Id budget_id, const std::string& from,
                                               const std::string& to) = 0;
};

}  // namespace ostrel::store
