#pragma once
// Planned items (regular and one-off money in and out) and their due dates: which dates are
// paid, which are late, which are still expected, and what falls in a budget month.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plan/months.h"
#include "plan/schedule.h"
#include "common/date.h"

namespace ostrel::plan {

// A payment matched to one due date of a planned item.
struct PaidDate {
  Date due;  // the due date it paid (`planned_date`)
  std::string transaction_id;
  Date date;         // the day the payment was made
  Pence amount = 0;  // signed
};

struct PlanItem {
  std::string id;
  std::string name;
  Pence amount = 0;  // signed: money in positive, money out negative
  std::optional<std::string> category_id;
  std::optional<std::string> account_id;  // nullopt: any account
  std::string match;                      // words in the statement; empty: the name is used
  double tolerance_pct = 10;
  Schedule schedule;
  bool active = true;
  std::string created_by = "user";  // `ai` when the AI spotted it
  std::vector<PaidDate> paid;

  const PaidDate* paid_for(Date due) const;
};

// How far a payment may be from a due date and still pay it: a few days early, or late up to
// a while after the date would have been flagged late. A due date further back than that can
// no longer be paid by a matching payment, so it is no longer expected either.
struct MatchWindow {
  int before_days;  // payment this many days before the due date at most
  int after_days;   // payment this many days after it at most
};
MatchWindow match_window(int late_days);

// Unpaid for more than `late_days` days after the due date, as of `today`.
bool is_late(Date due, Date today, int late_days);
// An unpaid due date is still expected when it is today or later, or recent enough that a
// payment may still match it.
bool still_expected(Date due, Date today, int late_days);

// One due date of the plan.
struct DueEntry {
  Date date;
  std::string planned_id;
  std::string name;
  Pence amount = 0;
  std::optional<std::string> category_id;
  std::optional<std::string> account_id;
  std::optional<std::string> paid_by;  // the matched transaction
  bool late = false;
};

// Every due date of the active items from `from` to `to`, in date order (then name).
std::vector<DueEntry> due_dates(std::span<const PlanItem> items, Date from, Date to, Date today,
                                int late_days);
// The due list of a budget month.
inline std::vector<DueEntry> due_list(std::span<const PlanItem> items, const BudgetMonth& month,
                                      Date today, int late_days) {
  return due_dates(items, month.from, month.to, today, late_days);
}

// Unpaid due dates of active items from today to `today + days - 1`: the home page's
// "Coming up" (10 days).
std::vector<DueEntry> upcoming(std::span<const PlanItem> items, Date today, int late_days,
                               int days = 10);

// The next date still to come (on or after today); nullopt when there are no more.
std::optional<Date> next_due(const PlanItem& item, Date today);
// The latest matched payment, by payment date.
std::optional<PaidDate> last_paid(const PlanItem& item);

}  // namespace ostrel::plan
