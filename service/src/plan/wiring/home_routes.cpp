// The home summary: the current budget month at a glance, in one answer.
#include <algorithm>

#include "plan/home.h"
#include "plan/json.h"
#include "common/text.h"
#include "http/records.h"
#include "http/router.h"
#include "plan/wiring/plan_data.h"
#include "plan/wiring/routes.h"
#include "plan/wiring/texts.h"
#include "store/store.h"

namespace ostrel::plan {
namespace {

using namespace ostrel::http;

constexpr std::size_t kTopCategories = 6;
constexpr std::size_t kMostAlertsOfAKind = 3;
constexpr int kRecentChanges = 5;

json alert(const std::string& kind, const std::string& text, const std::string& link) {
  return {{"kind", kind}, {"text", text}, {"link", link}};
}

json note_json(const std::optional<store::Note>& note) {
  if (!note) return nullptr;
  // Notes are written from templates, never by a language model.
  return {{"text", note->text},
          {"kind", note->kind == "month" ? "month" : "weekly"},
          {"at", note->at},
          {"by", "plain"}};
}

std::string category_name(const Snapshot& s, const std::string& id) {
  for (const store::Category& c : s.store_categories)
    if (std::to_string(c.id) == id) return c.fields.name;
  return {};
}

bool is_expense(const Snapshot& s, const std::string& id) {
  for (const plan::Category& c : s.categories)
    if (c.id == id) return c.kind == plan::CategoryKind::expense;
  return false;
}

// Spending categories with something in them this month, the most used first.
json top_json(const Snapshot& s, const plan::MonthSummary& month) {
  std::vector<const plan::CategoryLine*> lines;
  for (const plan::CategoryLine& l : month.categories)
    if (is_expense(s, l.category_id) && (l.budgeted || l.spent || l.planned_left))
      lines.push_back(&l);
  std::stable_sort(lines.begin(), lines.end(), [](const auto* a, const auto* b) {
    const Pence used_a = a->spent + a->planned_left, used_b = b->spent + b->planned_left;
    if (used_a != used_b) return used_a > used_b;
    return a->budgeted > b->budgeted;
  });
  if (lines.size() > kTopCategories) lines.resize(kTopCategories);
  json top = json::array();
  for (const auto* l : lines)
    top.push_back({{"name", category_name(s, l->category_id)},
                   {"budgeted", l->budgeted},
                   {"spent", l->spent},
                   {"planned_left", l->planned_left},
                   {"left", l->left}});
  return top;
}

json alerts_json(const Snapshot& s, const plan::MonthSummary& month,
                 const plan::HomeFigures& h, std::int64_t review) {
  json alerts = json::array();

  std::vector<const plan::CategoryLine*> over;
  for (const plan::CategoryLine& l : month.categories)
    if (l.left < 0 && is_expense(s, l.category_id)) over.push_back(&l);
  std::stable_sort(over.begin(), over.end(),
                   [](const auto* a, const auto* b) { return a->left < b->left; });
  if (over.size() > kMostAlertsOfAKind) over.resize(kMostAlertsOfAKind);
  for (const auto* l : over)
    alerts.push_back(alert("over",
                           category_name(s, l->category_id) + " is " + money_text(-l->left) +
                               " over budget this month.",
                           "#/budget"));

  if (!s.accounts.empty() && h.lowest_balance < 0)
    alerts.push_back(alert("low",
                           "Your balance is forecast to fall to " + money_text(h.lowest_balance) +
                               " on " + short_date_text(h.lowest_date) + ".",
                           "#/forecast?months=1"));

  // Late dates that a payment may still pay, this month's or the end of the last one's.
  const Date today = s.today;
  const Date back = add_days(today, -plan::match_window(s.late_days).after_days);
  std::size_t late = 0;
  for (const auto& e : plan::due_dates(s.plan, back, today, today, s.late_days)) {
    if (!e.late || e.paid_by) continue;
    if (++late > kMostAlertsOfAKind) break;
    alerts.push_back(alert("late",
                           e.name + " (" + money_text(e.amount) + ") was due on " +
                               short_date_text(e.date) + " and hasn't been seen yet.",
                           "#/plan"));
  }

  if (review > 0)
    alerts.push_back(alert("review",
                           counted(review, "thing is", "things are") +
                               " waiting for your answer in Review.",
                           "#/review"));
  return alerts;
}

Reply home(Context& ctx) {
  store::Store& store = ctx.store();
  const store::Id budget = ctx.budget_id();
  const Date today = today_local();
  const auto key = budget_month_containing(today, ctx.budget().settings.month_start).key;
  const Snapshot s =
      load_snapshot(store, store, ctx.budget(), today, {.from = key, .to = key, .accounts = true});
  const plan::BudgetData data = s.data();
  const plan::MonthSummary month = plan::month_summary(data, key);
  const plan::HomeFigures h = plan::home_figures(data, s.accounts);
  const auto setup = store.setup_progress(budget);
  const std::int64_t review = store.review_count(budget);

  json accounts = json::array();
  Pence balance = 0;
  for (const store::Account& a : s.store_accounts) {
    if (!counts(a)) continue;
    accounts.push_back({{"name", a.fields.name}, {"kind", a.fields.kind}, {"balance", a.balance}});
    balance += a.balance;
  }
  json recent = json::array();
  for (const store::Change& c : store.changes(budget, kRecentChanges, std::nullopt))
    recent.push_back(change_json(c));

  const auto& t = h.totals;
  return Reply::ok({
      {"empty", !setup.accounts && !setup.imported && !setup.planned && !setup.amounts},
      {"setup",
       {{"accounts", setup.accounts},
        {"imported", setup.imported},
        {"planned", setup.planned},
        {"amounts", setup.amounts}}},
      {"month", format_month_key(h.month.key)},
      {"from", format_date(h.month.from)},
      {"to", format_date(h.month.to)},
      {"days_left", h.days_left},
      {"working", ctx.working()},
      {"review", review},
      {"totals",
       {{"left", h.left},
        {"per_day", h.per_day},
        {"budgeted", t.budgeted},
        {"spent", t.spent},
        {"planned_left", t.planned_left},
        {"income_received", t.income_received},
        {"income_planned_left", t.income_planned_left}}},
      {"end_of_month",
       {{"balance", h.end_of_month_balance}, {"date", format_date(h.end_of_month_date)}}},
      {"alerts", alerts_json(s, month, h, review)},
      {"top", top_json(s, month)},
      {"accounts", std::move(accounts)},
      {"balance", balance},
      {"upcoming", plan::wire::upcoming_json(h.upcoming)},
      {"recent", std::move(recent)},
      {"summary", note_json(store.latest_note(budget))},
  });
}

}  // namespace

void register_home_routes(Router& r) { r.budget("GET", "/home", Access::member, home); }
}  // namespace ostrel::plan
