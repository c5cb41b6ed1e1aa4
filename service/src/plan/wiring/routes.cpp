// The plan (planned items and this month's due list), budget months with their amounts and
// suggestions, and the forecast.
#include <algorithm>

#include "plan/json.h"
#include "http/input.h"
#include "http/router.h"
#include "plan/wiring/plan_data.h"
#include "plan/wiring/routes.h"
#include "store/budgets.h"
#include "store/plan.h"

namespace ostrel::plan {
namespace {

using namespace ostrel::http;
namespace wire = plan::wire;

constexpr const char* plan_managers = "Only this budget's owners and admins can change the plan.";
constexpr const char* amount_managers =
    "Only this budget's owners and admins can set the budget's amounts.";

MonthKey current_month(const Context& ctx, Date today) {
  return budget_month_containing(today, ctx.budget().settings.month_start).key;
}

// ---- planned items ----

Reply list_planned(Context& ctx) {
  const Date today = today_local();
  json list = json::array();
  for (const auto& item : load_plan(ctx.plan(), ctx.budget_id()))
    list.push_back(wire::planned_json(item, today));
  return Reply::ok({{"planned", std::move(list)}});
}

// The planned body, every field checked before anything is written.
std::optional<PlannedFields> read_planned(const json& body, Reply& refused) {
  Input in(body);
  PlannedFields f;
  f.name = in.text("name", "The name", {.max = 100});
  f.amount = in.integer("amount", "The amount", -largest_pence, largest_pence);
  f.category_id = in.id_or_null("category_id", "The category");
  f.account_id = in.id_or_null("account_id", "The account");
  f.match = in.optional_text("match", "The words in the bank statement",
                             {.allow_empty = true, .max = 200})
                .value_or("");
  f.tolerance_pct =
      in.has("tolerance_pct") ? in.number("tolerance_pct", "The allowed difference", 0, 100) : 10;
  f.active = in.optional_boolean("active", "Whether the item is active").value_or(true);
  if (!in.ok()) {
    refused = in.refusal();
    return std::nullopt;
  }
  auto it = body.find("schedule");
  if (it == body.end() || !it->is_object()) {
    refused = Reply::refuse(Fault::bad_request, "The schedule is missing.");
    return std::nullopt;
  }
  auto schedule = wire::read_schedule(*it);
  if (!schedule) {
    refused = Reply::refuse(Fault::unprocessable, schedule.error());
    return std::nullopt;
  }
  set_schedule(f, *schedule);
  return f;
}

// Why the store refused an item: the item itself, or the category or account it names.
Reply planned_refusal(Context& ctx, const PlannedFields& f, std::optional<store::Id> item) {
  auto& budgets_store = ctx.budgets();
  auto& plan_store = ctx.plan();
  if (item) {
    auto all = plan_store.planned(ctx.budget_id());
    if (std::none_of(all.begin(), all.end(), [&](const Planned& p) { return p.id == *item; }))
      return refusal(store::Failure::not_found, "planned item");
  }
  if (f.category_id) {
    auto cats = budgets_store.categories(ctx.budget_id());
    if (std::none_of(cats.begin(), cats.end(),
                     [&](const store::Category& c) { return c.id == *f.category_id; }))
      return Reply::refuse(Fault::unprocessable, "The category doesn't exist in this budget.");
  }
  return Reply::refuse(Fault::unprocessable, "The account doesn't exist in this budget.");
}

Reply planned_answer(Context& ctx, store::Id id, int status) {
  const Date today = today_local();
  for (const auto& item : load_plan(ctx.plan(), ctx.budget_id()))
    if (item.id == id_text(id)) {
      Reply r = Reply::ok(wire::planned_json(item, today));
      r.status = status;
      return r;
    }
  return Reply::ok({{"id", id_text(id)}});
}

Reply add_planned(Context& ctx) {
  Reply refused;
  auto fields = read_planned(ctx.body(), refused);
  if (!fields) return refused;
  auto id = ctx.plan().add_planned(ctx.budget_id(), *fields);
  if (!id) return planned_refusal(ctx, *fields, std::nullopt);
  return planned_answer(ctx, *id, 201);
}

Reply update_planned(Context& ctx) {
  auto id = ctx.id_param("planned");
  if (!id) return refusal(store::Failure::not_found, "planned item");
  Reply refused;
  auto fields = read_planned(ctx.body(), refused);
  if (!fields) return refused;
  auto done = ctx.plan().update_planned(ctx.budget_id(), *id, *fields);
  if (!done) return planned_refusal(ctx, *fields, *id);
  return planned_answer(ctx, *id, 200);
}

Reply delete_planned(Context& ctx) {
  auto id = ctx.id_param("planned");
  if (!id) return refusal(store::Failure::not_found, "planned item");
  auto done = ctx.plan().delete_planned(ctx.budget_id(), *id);
  if (!done) return refusal(done.failure(), "planned item");
  return Reply::ok();
}

Reply due(Context& ctx) {
  const Date today = today_local();
  const auto& settings = ctx.budget().settings;
  const auto month = budget_month_containing(today, settings.month_start);
  const auto items = load_plan(ctx.plan(), ctx.budget_id());
  const auto list = plan::due_list(items, month, today, settings.late_days);
  return Reply::ok(wire::due_json(list, today));
}

// ---- months ----

std::optional<MonthKey> month_param(Context& ctx, Reply& refused) {
  auto key = plan::parse_month_key(ctx.param("month"));
  if (!key) {
    refused = Reply::refuse(Fault::bad_request, key.error());
    return std::nullopt;
  }
  return *key;
}

Reply month(Context& ctx) {
  Reply refused;
  auto m = month_param(ctx, refused);
  if (!m) return refused;
  const Snapshot s = load_snapshot(ctx.budgets(), ctx.plan(), ctx.budget(), today_local(), {.from = *m, .to = *m});
  return Reply::ok(wire::month_json(plan::month_summary(s.data(), *m)));
}

Reply set_amount(Context& ctx) {
  Reply refused;
  auto m = month_param(ctx, refused);
  if (!m) return refused;
  auto category = ctx.id_param("category");
  if (!category) return refusal(store::Failure::not_found, "category");
  auto amount = wire::read_month_amount(ctx.body());
  if (!amount) return Reply::refuse(Fault::unprocessable, amount.error());
  const std::string key = format_month_key(*m);
  auto done = ctx.plan().set_month_amount(ctx.budget_id(), *category, key, *amount, "user",
                                           ctx.user().id);
  if (!done) return refusal(done.failure(), "category");
  return Reply::ok({{"month", key}, {"category_id", id_text(*category)}, {"amount", *amount}});
}

Reply suggest(Context& ctx) {
  Reply refused;
  auto m = month_param(ctx, refused);
  if (!m) return refused;
  const Date today = today_local();
  // The three months before this one (or before the current month, for a later one).
  const MonthKey from = add_months(std::min(*m, current_month(ctx, today)), -3);
  const Snapshot s = load_snapshot(ctx.budgets(), ctx.plan(), ctx.budget(), today,
                                   {.from = from, .to = *m, .history = true});
  return Reply::ok(wire::suggestions_json(plan::suggest_amounts(s.data(), *m)));
}

// ---- forecast ----

Reply forecast(Context& ctx) {
  int months = 3;
  if (auto text = ctx.query("months")) {
    auto parsed = plan::parse_forecast_months(*text);
    if (!parsed) return Reply::refuse(Fault::bad_request, parsed.error());
    months = *parsed;
  }
  const Date today = today_local();
  const MonthKey first = current_month(ctx, today);
  const Snapshot s =
      load_snapshot(ctx.budgets(), ctx.plan(), ctx.budget(), today,
                    {.from = first, .to = add_months(first, months - 1), .accounts = true});
  return Reply::ok(wire::forecast_json(plan::build_forecast(s.data(), s.accounts, months)));
}

}  // namespace

void register_plan_routes(Router& r) {
  r.budget("GET", "/planned", Access::member, list_planned);
  r.budget("GET", "/planned/due", Access::member, due);
  r.budget("POST", "/planned", Access::manager, add_planned, {.manager_only = plan_managers});
  r.budget("PATCH", "/planned/{planned}", Access::manager, update_planned,
           {.manager_only = plan_managers});
  r.budget("DELETE", "/planned/{planned}", Access::manager, delete_planned,
           {.manager_only = plan_managers});
  r.budget("GET", "/month/{month}", Access::member, month);
  r.budget("GET", "/month/{month}/suggest", Access::member, suggest);
  r.budget("PUT", "/month/{month}/{category}", Access::manager, set_amount,
           {.manager_only = amount_managers});
  r.budget("GET", "/forecast", Access::member, forecast);
}
}  // namespace ostrel::plan
