#pragma once
// The plan: planned items and the payments matched to them, month amounts, and transactions as
// the month arithmetic reads them (store/sql_plan.cpp).
#include <optional>
#include <string>
#include <vector>

#include "common/date.h"
#include "store/base.h"

namespace ostrel::store {

class PlanStore : public virtual Unit {
 public:
  virtual ~PlanStore() = default;

  // A planned item as stored. The schedule's fields are kept as the checked texts and numbers
  // they arrive as; the calendar library reads them (plan/plan_data.h converts).
  struct PlannedFields {
    std::string name;
    Pence amount = 0;  // signed: money in positive
    std::string freq;  // once, weekly, fortnightly, four_weekly, monthly, quarterly, yearly
    std::string start;                // YYYY-MM-DD
    std::optional<std::string> end;   // YYYY-MM-DD; none: no end
    std::optional<int> day;           // 1..31, -1 the last day; none: the start's day
    bool last_working = false;
    std::string shift = "none";       // none, before, after
    std::optional<Id> category_id;
    std::optional<Id> account_id;     // none: any account
    std::string match;                // words in the statement; empty: the name is used
    double tolerance_pct = 10;
    bool active = true;
    std::string created_by = "user";  // user or ai; set when added, kept by updates
  };
  struct Planned {
    Id id = 0;
    PlannedFields fields;
  };
  // A payment matched to one due date of a planned item.
  struct PlannedPayment {
    Id planned_id = 0;
    std::string planned_date;  // the due date it paid
    Id transaction_id = 0;
    std::string date;          // the day it was paid
    Pence amount = 0;
  };

  // Planned items, oldest first. Adding and updating answer not_found when the category or the
  // account named is not the budget's (an update also when the item is not).
  virtual std::vector<Planned> planned(Id budget_id) = 0;
  virtual Result<Id> add_planned(Id budget_id, const PlannedFields& fields) = 0;
  virtual Result<Done> update_planned(Id budget_id, Id planned_id, const PlannedFields& fields) = 0;
  // Its matched payments stay where they are, no longer matched: planned_id and planned_date
  // are both cleared (their category stays).
  virtual Result<Done> delete_planned(Id budget_id, Id planned_id) = 0;
  // Every payment matched to a planned item of the budget, oldest first; with `due_from`
  // (YYYY-MM-DD), only those paying due dates from that day on.
  virtual std::vector<PlannedPayment> planned_payments(Id budget_id,
                                                       const std::string& due_from = {}) = 0;

  // Plan matching, called by the AI's pass after imports and entries: read `planned` and
  // `planned_payments` (the paid dates), the payments that could still pay a due date, then
  // match each with calendar/matching.h and record it with `match_to_plan`.
  struct PaymentToMatch {
    Id id = 0;
    std::string date;
    Pence amount = 0;
    std::string payee;
    std::string description;
    Id account_id = 0;
    std::optional<Id> category_id;
  };
  // Transactions dated from `from` to `to` (both included) that pay no planned item and are not
  // transfers, oldest first.
  virtual std::vector<PaymentToMatch> unmatched_payments(Id budget_id, const std::string& from,
                                                         const std::string& to) = 0;
  struct PlanMatched {
    // The payment had no category and took the item's, with cat_source "plan".
    bool category_set = false;
    std::optional<Id> category_id;
  };
  // Sets the transaction's planned_id and planned_date, and its category (cat_source "plan")
  // when it has none and the item has one. not_found when either is not the budget's.
  virtual Result<PlanMatched> match_to_plan(Id budget_id, Id transaction_id, Id planned_id,
                                            const std::string& planned_date) = 0;
  // Undoes a match: clears planned_id and planned_date, and the category when the match set it
  // (cat_source "plan").
  virtual Result<Done> unmatch_from_plan(Id budget_id, Id transaction_id) = 0;

  // A category's amount from a budget month on (month key YYYY-MM).
  struct MonthAmount {
    Id category_id = 0;
    std::string month;
    Pence amount = 0;   // zero or more
    std::string set_by;  // user or ai
  };
  // What the months from `from_month` to `to_month` need: each category's latest amount at or
  // before `from_month`, and every amount after it up to `to_month`, in month order.
  virtual std::vector<MonthAmount> month_amounts(Id budget_id, const std::string& from_month,
                                                 const std::string& to_month) = 0;
  // Sets (or replaces) a category's amount for one month; not_found when the category is not
  // the budget's. `set_by` is "user" (with the user) or "ai" (a re-plan).
  virtual Result<Done> set_month_amount(Id budget_id, Id category_id, const std::string& month,
                                        Pence amount, const std::string& set_by,
                                        std::optional<Id> user_id) = 0;

  // Transactions as the month arithmetic reads them.
  struct BudgetTransaction {
    Id id = 0;
    std::string date;
    Pence amount = 0;
    std::optional<Id> category_id;
    Id account_id = 0;
    bool transfer = false;  // one side of a transfer between the user's own accounts
  };
  // Dated from `from` to `to`, both included.
  virtual std::vector<BudgetTransaction> transactions_between(Id budget_id, const std::string& from,
                                                              const std::string& to) = 0;
  // The date of the budget's first transaction; none when it has none.
  virtual std::optional<std::string> first_transaction_date(Id budget_id) = 0;
  // ...and of its newest.
  virtual std::optional<std::string> last_transaction_date(Id budget_id) = 0;

  // Home's getting-started steps.
  struct SetupProgress {
    bool accounts = false;  // there is an account
    bool imported = false;  // a statement was imported
    bool planned = false;   // the plan has items
    bool amounts = false;   // a category amount was set
  };
  virtual SetupProgress setup_progress(Id budget_id) = 0;
  // Takes away a category's own amount for one month, so the month carries the earlier amount
  // (or the plan's) again: undoing a re-plan that set it.
  virtual void clear_month_amount(Id budget_id, Id category_id, const std::string& month) = 0;
};

}  // namespace ostrel::store
