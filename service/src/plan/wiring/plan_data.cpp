#include "plan/wiring/plan_data.h"
#include "store/budgets.h"
#include "store/plan.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace ostrel::plan {

namespace {

std::string text(store::Id id) { return std::to_string(id); }

std::optional<std::string> text(const std::optional<store::Id>& id) {
  if (!id) return std::nullopt;
  return text(*id);
}

Date date_or(const std::string& s, Date fallback) { return parse_date(s).value_or(fallback); }

}  // namespace

std::optional<plan::PlanItem> to_plan_item(const Planned& planned) {
  const PlannedFields& f = planned.fields;
  plan::ScheduleFields sf;
  sf.freq = f.freq;
  sf.start = f.start;
  sf.end = f.end;
  sf.day = f.day;
  sf.last_working = f.last_working;
  sf.shift = f.shift;
  auto schedule = plan::make_schedule(sf);
  if (!schedule) return std::nullopt;
  plan::PlanItem item;
  item.id = text(planned.id);
  item.name = f.name;
  item.amount = f.amount;
  item.category_id = text(f.category_id);
  item.account_id = text(f.account_id);
  item.match = f.match;
  item.tolerance_pct = f.tolerance_pct;
  item.schedule = *schedule;
  item.active = f.active;
  item.created_by = f.created_by;
  return item;
}

std::vector<plan::PlanItem> plan_items(const std::vector<Planned>& planned,
                                           const std::vector<store::PlanStore::PlannedPayment>& paid,
                                           std::optional<Date> paid_from) {
  std::vector<plan::PlanItem> items;
  items.reserve(planned.size());
  std::unordered_map<store::Id, std::size_t> index;
  for (const Planned& p : planned) {
    auto item = to_plan_item(p);
    if (!item) continue;
    index[p.id] = items.size();
    items.push_back(std::move(*item));
  }
  // Years of payments are skipped as text (dates compare as text) before anything is parsed.
  const std::string from_text = paid_from ? format_date(*paid_from) : std::string{};
  for (const auto& pay : paid) {
    if (pay.planned_date < from_text) continue;
    auto it = index.find(pay.planned_id);
    auto due = parse_date(pay.planned_date);
    auto date = parse_date(pay.date);
    if (it == index.end() || !due || !date) continue;
    items[it->second].paid.push_back(
        plan::PaidDate{*due, text(pay.transaction_id), *date, pay.amount});
  }
  return items;
}

std::vector<plan::PlanItem> load_plan(store::PlanStore& store, store::Id budget_id) {
  return plan_items(store.planned(budget_id), store.planned_payments(budget_id));
}

void set_schedule(PlannedFields& f, const plan::Schedule& s) {
  f.freq = std::string(plan::frequency_key(s.freq));
  f.start = format_date(s.start);
  f.end = s.end ? std::optional(format_date(*s.end)) : std::nullopt;
  f.day = s.day;
  f.last_working = s.last_working;
  f.shift = std::string(plan::shift_key(s.shift));
}

plan::Payment to_payment(const store::PlanStore::PaymentToMatch& p) {
  return plan::Payment{text(p.id), date_or(p.date, Date{}), p.amount, p.payee, p.description,
                           text(p.account_id)};
}

bool counts(const store::Account& account) { return !account.archived || account.balance != 0; }

plan::BudgetData Snapshot::data() const {
  plan::BudgetData d;
  d.categories = categories;
  d.amounts = amounts;
  d.plan = plan;
  d.transactions = transactions;
  d.month_start = month_start;
  d.late_days = late_days;
  d.today = today;
  d.history_from = history_from;
  return d;
}

Snapshot load_snapshot(store::BudgetStore& budgets, store::PlanStore& store, const store::Budget& budget, Date today,
                       const Wanted& wanted) {
  Snapshot s;
  s.month_start = budget.settings.month_start;
  s.late_days = budget.settings.late_days;
  s.today = today;
  const store::Id id = budget.id;

  s.store_categories = budgets.categories(id);
  for (const store::Category& c : s.store_categories)
    s.categories.push_back(plan::Category{
        text(c.id),
        c.fields.kind == "income" ? plan::CategoryKind::income : plan::CategoryKind::expense,
        c.archived});

  for (const auto& a : store.month_amounts(id, format_month_key(wanted.from),
                                           format_month_key(wanted.to))) {
    auto key = plan::parse_month_key(a.month);
    if (!key) continue;
    s.amounts.push_back(plan::SetAmount{text(a.category_id), *key, a.amount, a.set_by});
  }

  const Date from = budget_month(wanted.from, s.month_start).from;
  // No answer made from a snapshot looks at due dates before the first month, or before the
  // furthest back that an unpaid date is still expected.
  const Date first_due =
      std::min(from, add_days(today, -plan::match_window(s.late_days).after_days));
  s.plan = plan_items(store.planned(id), store.planned_payments(id, format_date(first_due)),
                      first_due);

  const Date to = budget_month(wanted.to, s.month_start).to;
  for (const auto& t : store.transactions_between(id, format_date(from), format_date(to))) {
    auto date = parse_date(t.date);
    if (!date) continue;
    s.transactions.push_back(plan::Transaction{text(t.id), *date, t.amount,
                                                   text(t.category_id), t.transfer,
                                                   text(t.account_id)});
  }

  if (wanted.history)
    if (auto first = store.first_transaction_date(id)) s.history_from = parse_date(*first);

  if (wanted.accounts) {
    s.store_accounts = budgets.accounts(id);
    for (const store::Account& a : s.store_accounts)
      if (counts(a))
        s.accounts.push_back(plan::Account{text(a.id), a.fields.name, a.fields.kind, a.balance,
                                               a.archived});
  }
  return s;
}

}  // namespace ostrel::plan
