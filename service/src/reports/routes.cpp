// Reports: months of income and spending by category, and balances day by day. Read only.
#include <unordered_map>

#include "http/json_text.h"
#include "http/router.h"
#include "plan/wiring/plan_data.h"
#include "reports/figures.h"
#include "reports/routes.h"
#include "store/budgets.h"
#include "store/plan.h"
#include "store/reports.h"

namespace ostrel::reports {
namespace {

using namespace ostrel::http;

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
  for (const store::Category& c : store_categories) {
    const bool income = c.fields.kind == "income";
    categories.push_back(plan::Category{
        id_text(c.id), income ? plan::CategoryKind::income : plan::CategoryKind::expense,
        c.archived});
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
                                      .categories = categories,
                                      .amounts = amounts,
                                      .plan = plan,
                                      .sums = day_sums});
  // Members by name, as the service's other answers have them.
  JsonText out;
  out.object().key("categories").array();
  for (std::size_t i = 0; i < categories.size(); ++i)
    out.object()
        .member("archived", categories[i].archived)
        .member("id", categories[i].id)
        .member("kind", categories[i].kind == plan::CategoryKind::income ? "income" : "expense")
        .member("name", store_categories[i].fields.name)
        .end();
  out.end().member("from", format_month_key(first)).key("months").array();
  for (const MonthFigures& m : figures) {
    out.object().key("categories").array();
    for (const CategoryMonth& c : m.categories) {
      out.object().member("budgeted", c.budgeted).member("count", c.count).key("id");
      if (c.category_id) out.text(*c.category_id);
      else out.null();
      out.member("spent", c.spent).end();
    }
    out.end()
        .member("from", m.month.from)
        .member("income", m.income)
        .member("month", format_month_key(m.month.key))
        .member("net", m.net)
        .member("spending", m.spending)
        .member("to", m.month.to)
        .end();
  }
  out.end().member("to", format_month_key(last)).end();
  return Reply::json_text(out.take());
}

Reply balances(Context& ctx) {
  auto range = read_day_range(ctx.query("from"), ctx.query("to"));
  if (!range) return Reply::refuse(Fault::bad_request, range.error());
  auto& sums = ctx.reports();
  const store::Id id = ctx.budget_id();
  const auto [from, to] = *range;

  std::unordered_map<store::Id, Pence> before;
  for (const auto& b : sums.balances_before(id, format_date(from))) before[b.account_id] = b.balance;
  const auto store_accounts = ctx.budgets().accounts(id);
  std::vector<std::pair<std::string, Pence>> accounts;
  for (const store::Account& a : store_accounts) accounts.emplace_back(id_text(a.id), before[a.id]);
  std::vector<AccountChange> changes;
  for (const auto& d : sums.account_days(id, format_date(from), format_date(to)))
    if (auto date = parse_date(d.date))
      changes.push_back(AccountChange{*date, id_text(d.account_id), d.change});

  const Balances b = balance_figures(from, accounts, changes);
  auto numbers = [](JsonText& out, const std::vector<Pence>& list) {
    out.array();
    for (Pence p : list) out.number(p);
    out.end();
  };
  JsonText out;
  out.object().key("accounts").array();
  for (const store::Account& a : store_accounts)
    out.object()
        .member("archived", a.archived)
        .member("id", id_text(a.id))
        .member("kind", a.fields.kind)
        .member("name", a.fields.name)
        .end();
  out.end().key("days").array();
  for (const BalanceDay& d : b.days) {
    out.object().key("balances");
    numbers(out, d.balances);
    out.member("date", d.date).member("total", d.total).end();
  }
  out.end().member("from", from);
  out.key("lowest").object().member("date", b.lowest_date).member("total", b.lowest).end();
  out.key("start").object().key("balances");
  numbers(out, b.start);
  out.member("total", b.start_total).end();
  out.member("to", to).end();
  return Reply::json_text(out.take());
}

}  // namespace

void register_routes(Router& r) {
  r.budget("GET", "/reports/months", Access::member, months);
  r.budget("GET", "/reports/balances", Access::member, balances);
}
}  // namespace ostrel::reports
