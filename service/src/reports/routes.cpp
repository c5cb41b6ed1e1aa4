// Reports: months of income and spending by category, and balances day by day. Read only.
#include <unordered_map>

#include "http/router.h"
#include "plan/wiring/plan_data.h"
#include "reports/figures.h"
#include "reports/routes.h"
#include "store/reports.h"
#include "store/budgets.h"
#include "store/plan.h"
#include "store/reports.h"

namespace ostrel::reports {
namespace {

using namespace ostrel::http;


json id_or_null(const std::optional<std::string>& id) { return id ? json(*id) : json(nullptr); }

Reply months(Context& ctx) {
  auto range = read_month_range(ctx.query("from"), ctx.query("to"));
  if (!range) return Reply::refuse(Fault::bad_request, range.error());
  auto& sums = ctx.reports();
  auto& budgets = ctx.budgets();
  auto& plan_store = ctx.plan();
  const store::Id id = ctx.budget_id();
  const int month_start = ctx.budget().settings.month_start;
  const auto [first, last] = *range;
  const Date from = budget_month(first, month_start).from;
  const Date to = budget_month(last, month_start).to;

  const auto store_categories = budgets.categories(id);
  std::vector<plan::Category> categories;
  json category_list = json::array();
  for (const store::Category& c : store_categories) {
    const bool income = c.fields.kind == "income";
    categories.push_back(plan::Category{
        id_text(c.id), income ? plan::CategoryKind::income : plan::CategoryKind::expense,
        c.archived});
    category_list.push_back({{"id", id_text(c.id)},
                             {"name", c.fields.name},
                             {"kind", income ? "income" : "expense"},
                             {"archived", c.archived}});
  }
  std::vector<plan::SetAmount> amounts;
  for (const auto& a : plan_store.month_amounts(id, format_month_key(first), format_month_key(last)))
    if (auto key = plan::parse_month_key(a.month))
      amounts.push_back(plan::SetAmount{id_text(a.category_id), *key, a.amount, a.set_by});
  // What the plan expects does not depend on what paid it, so payments are not read.
  const auto plan = plan::plan_items(plan_store.planned(id), {});
  std::vector<DaySum> day_sums;
  for (const auto& s : sums.day_category_sums(id, format_date(from), format_date(to)))
    if (auto date = parse_date(s.date))
      day_sums.push_back(DaySum{*date,
                                s.category_id ? std::optional(id_text(*s.category_id)) : std::nullopt,
                                s.net, s.in, s.count});

  const auto figures = month_figures({.from = first,
                                      .to = last,
                                      .month_start = month_start,
                                      .today = today_local(),
                                      .categories = categories,
                                      .amounts = amounts,
                                      .plan = plan,
                                      .sums = day_sums});
  json list = json::array();
  for (const MonthFigures& m : figures) {
    json lines = json::array();
    for (const CategoryMonth& c : m.categories)
      lines.push_back({{"id", id_or_null(c.category_id)},
                       {"spent", c.spent},
                       {"budgeted", c.budgeted},
                       {"count", c.count}});
    list.push_back({{"month", format_month_key(m.month.key)},
                    {"from", format_date(m.month.from)},
                    {"to", format_date(m.month.to)},
                    {"income", m.income},
                    {"spending", m.spending},
                    {"net", m.net},
                    {"categories", std::move(lines)}});
  }
  return Reply::ok({{"from", format_month_key(first)},
                    {"to", format_month_key(last)},
                    {"categories", std::move(category_list)},
                    {"months", std::move(list)}});
}

Reply balances(Context& ctx) {
  auto range = read_day_range(ctx.query("from"), ctx.query("to"));
  if (!range) return Reply::refuse(Fault::bad_request, range.error());
  auto& sums = ctx.reports();
  const store::Id id = ctx.budget_id();
  const auto [from, to] = *range;

  std::unordered_map<store::Id, Pence> before;
  for (const auto& b : sums.balances_before(id, format_date(from))) before[b.account_id] = b.balance;
  std::vector<std::pair<std::string, Pence>> accounts;
  json account_list = json::array();
  for (const store::Account& a : ctx.budgets().accounts(id)) {
    accounts.emplace_back(id_text(a.id), before[a.id]);
    account_list.push_back({{"id", id_text(a.id)},
                            {"name", a.fields.name},
                            {"kind", a.fields.kind},
                            {"archived", a.archived}});
  }
  std::vector<AccountChange> changes;
  for (const auto& d : sums.account_days(id, format_date(from), format_date(to)))
    if (auto date = parse_date(d.date))
      changes.push_back(AccountChange{*date, id_text(d.account_id), d.change});

  const Balances b = balance_figures(from, accounts, changes);
  json days = json::array();
  for (const BalanceDay& d : b.days)
    days.push_back({{"date", format_date(d.date)}, {"total", d.total}, {"balances", d.balances}});
  return Reply::ok({{"from", format_date(from)},
                    {"to", format_date(to)},
                    {"accounts", std::move(account_list)},
                    {"start", {{"total", b.start_total}, {"balances", b.start}}},
                    {"days", std::move(days)},
                    {"lowest", {{"date", format_date(b.lowest_date)}, {"total", b.lowest}}}});
}

}  // namespace

void register_routes(Router& r) {
  r.budget("GET", "/reports/months", Access::member, months);
  r.budget("GET", "/reports/balances", Access::member, balances);
}
}  // namespace ostrel::reports
