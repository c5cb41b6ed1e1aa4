#pragma once
// Between the store's records and the calendar library's plain structs, and the one read of a
// budget that the month, forecast and home answers are computed from.
#include <optional>
#include <vector>

#include "plan/month_figures.h"
#include "plan/forecast.h"
#include "plan/matching.h"
#include "plan/plan.h"
#include "store/budgets.h"
#include "store/plan.h"

namespace ostrel::plan {

using Planned = store::PlanStore::Planned;
using PlannedFields = store::PlanStore::PlannedFields;

// The store keeps schedules exactly as they were checked on the way in, so reading one back
// always works; an item that somehow does not read is left out rather than failing the page.
std::optional<plan::PlanItem> to_plan_item(const Planned& planned);
// The items with their paid dates (from planned_payments); with `paid_from`, only the payments
// of due dates from that day on, for answers that never look further back.
std::vector<plan::PlanItem> plan_items(const std::vector<Planned>& planned,
                                           const std::vector<store::PlanStore::PlannedPayment>& paid,
                                           std::optional<Date> paid_from = std::nullopt);
std::vector<plan::PlanItem> load_plan(store::PlanStore& store, store::Id budget_id);

// A checked schedule as the store keeps it.
void set_schedule(PlannedFields& fields, const plan::Schedule& schedule);

// For plan matching after imports: a payment as calendar/matching.h reads it.
plan::Payment to_payment(const store::PlanStore::PaymentToMatch& payment);

// Everything the month arithmetic needs for the budget months `from` to `to`.
struct Snapshot {
  std::vector<store::Category> store_categories;
  std::vector<store::Account> store_accounts;  // only when asked for (balances cost a sum)
  std::vector<plan::Category> categories;
  std::vector<plan::SetAmount> amounts;
  std::vector<plan::PlanItem> plan;
  std::vector<plan::Transaction> transactions;
  std::vector<plan::Account> accounts;
  std::optional<Date> history_from;
  int month_start = 1;
  int late_days = 3;
  Date today;

  // Views into this snapshot: keep it alive while the answer is used.
  plan::BudgetData data() const;
};

struct Wanted {
  MonthKey from;
  MonthKey to;
  bool accounts = false;  // balances, for the forecast
  bool history = false;   // the first transaction's date, for suggestions
};

Snapshot load_snapshot(store::BudgetStore& budgets, store::PlanStore& store, const store::Budget& budget, Date today,
                       const Wanted& wanted);

// Accounts that count towards "all accounts": every open one, and archived ones that still
// hold money.
bool counts(const store::Account& account);

}  // namespace ostrel::plan
