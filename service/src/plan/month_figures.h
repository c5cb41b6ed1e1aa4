#pragma once
// The arithmetic of a budget month: what each category has, has spent and still has planned,
// the month's totals, and suggested amounts.
//
//   budgeted      the latest amount set for the category in this month or an earlier one (an
//                 amount carries on until changed); with none ever set, what the plan expects
//                 of the category this month (`from_plan`)
//   spent         money out net of refunds in the budget month (for an income category, money
//                 in received); transfers between the user's own accounts never count
//   planned_left  the category's unpaid due dates in the month that are still expected
//   left          budgeted - spent - planned_left
//   status        `income` for income categories; else `over` when left is below zero, `near`
//                 when spent and planned reach 90 % of a non-zero amount, `ok` otherwise
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plan/months.h"
#include "plan/plan.h"
#include "common/date.h"

namespace ostrel::plan {

enum class CategoryKind { expense, income };

struct Category {
  std::string id;
  CategoryKind kind = CategoryKind::expense;
  bool archived = false;
};

// An amount set for a category from a month on.
struct SetAmount {
  std::string category_id;
  MonthKey month;
  Pence amount = 0;    // zero or more
  std::string set_by;  // `ai` when the AI re-planned it
};

struct Transaction {
  std::string id;
  Date date;
  Pence amount = 0;  // signed
  std::optional<std::string> category_id;
  bool transfer = false;
  std::string account_id;
};

// What the arithmetic reads. Transactions outside the months asked about are ignored, so a
// caller may pass only the ones it needs.
struct BudgetData {
  std::span<const Category> categories;
  std::span<const SetAmount> amounts;
  std::span<const PlanItem> plan;
  std::span<const Transaction> transactions;
  int month_start = 1;
  int late_days = 3;
  Date today;
  // The first day the budget has transactions for; months starting earlier are not averaged
  // for suggestions. Nullopt: the earliest of `transactions`.
  std::optional<Date> history_from;
};

struct CategoryLine {
  std::string category_id;
  Pence budgeted = 0;
  Pence spent = 0;
  Pence planned_left = 0;
  Pence left = 0;
  std::string status;  // over, near, ok, income
  bool from_plan = false;
  std::string set_by;
};

// Sizes without sign; lines of expense categories make budgeted/spent/planned_left, those of
// income categories the income figures.
struct MonthTotals {
  Pence income_budgeted = 0;
  Pence income_received = 0;
  Pence income_planned_left = 0;
  Pence budgeted = 0;
  Pence spent = 0;
  Pence planned_left = 0;
  Pence uncategorised_out = 0;
};

struct MonthSummary {
  BudgetMonth month;
  MonthKey previous, next;
  MonthTotals totals;
  // Every category that is not archived, and archived ones with spending in the month, in the
  // order given.
  std::vector<CategoryLine> categories;
};

MonthSummary month_summary(const BudgetData& data, MonthKey m);

// A category's sum as a size: money out for a spending category, money in for an income one;
// never below 0. The reports use it too, so both pages give the same figures.
Pence size_for(CategoryKind kind, Pence signed_sum);

struct Suggestion {
  std::string category_id;
  Pence current = 0;    // the month's amount now
  Pence average = 0;    // average spent (received) over the last 3 full months
  Pence planned = 0;    // what the plan expects this month
  Pence suggested = 0;  // the average in whole pounds, never less than planned
};

// One suggestion per category that is not archived. The last 3 full months are the three
// before `m`, or before the current month when `m` is later; months before the budget's
// history are left out of the average.
std::vector<Suggestion> suggest_amounts(const BudgetData& data, MonthKey m);

// To the nearest whole pound (halves up), and up to the next whole pound.
Pence round_to_pounds(Pence p);
Pence ceil_to_pounds(Pence p);

}  // namespace ostrel::plan
