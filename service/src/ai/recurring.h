#pragma once
// Regular payments spotted in the statements, and price changes of planned items.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ai/types.h"

namespace ostrel::ai {

using WorkingDayFn = std::function<bool(Date)>;

// A schedule in the plan's own terms (freq and shift are the plan's keys), ready to be stored
// as a planned item's schedule.
struct ProposedSchedule {
  std::string freq;          // "weekly", "fortnightly", "four_weekly", "monthly", "quarterly", "yearly"
  Date start{};              // the first date (before any weekend shift)
  std::optional<int> day;    // monthly, quarterly, yearly: 1..31 or -1 for the last day
  bool last_working = false; // the month's last working day
  std::string shift = "none";  // "none", "before", "after"
};

struct RegularPayment {
  std::string name;         // to show: "British Gas"
  std::string match;        // words of the statement: "BRITISH GAS"
  Pence amount = 0;         // the latest payment's amount, signed
  std::string account_id;
  std::string category_id;  // the series' most common category; empty when none
  double tolerance_pct = 10;
  ProposedSchedule schedule;
  std::optional<Date> next; // the next date expected after today
  std::vector<std::string> transaction_ids;  // the payments it was found in, oldest first
  double confidence = 0;
};

// A planned item as the AI needs to see it.
struct KnownPlanned {
  std::string id;
  std::string name;
  std::string match;  // empty: the name is used
  Pence amount = 0;
  std::string account_id;  // empty: any account
  double tolerance_pct = 10;
};

// Series of at least three payments with the same payee, direction and account, at a regular
// interval (weekly, fortnightly, four-weekly, monthly, quarterly or yearly) and a stable amount,
// still going as of `today`. Transactions that are transfers or already paid a planned item are
// left out, and so are series an existing planned item already covers. Card payments must keep
// nearly the same amount (a weekly shop is not a bill); direct debits, standing orders and
// credits may vary more.
std::vector<RegularPayment> find_regular_payments(const std::vector<Transaction>& transactions,
                                                  const std::vector<KnownPlanned>& planned, Date today,
                                                  const WorkingDayFn& is_working_day);

struct PriceChange {
  std::string planned_id;
  Pence old_amount = 0;
  Pence new_amount = 0;  // signed, like the planned amount
  Date since{};          // the first payment at the new amount
  std::vector<std::string> transaction_ids;  // the payments at the new amount
  double confidence = 0;
};

// A planned item whose latest two or more payments (those matched to it, and those naming it
// that were too far off to match) agree on a new amount.
std::vector<PriceChange> find_price_changes(const std::vector<KnownPlanned>& planned,
                                            const std::vector<Transaction>& transactions);

}  // namespace ostrel::ai
