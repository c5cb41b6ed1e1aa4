// The user, their budgets, roles, terms, first-run setup, settings and the status endpoints.
#include "budgets/routes.h"
#include "budgets/starter.h"
#include "common/budget_month.h"
#include "http/input.h"
#include "http/router.h"
#include "store/ai.h"
#include "store/budgets.h"

namespace ostrel::budgets {
namespace {

using namespace ostrel::http;

json settings_json(const store::BudgetSettings& s) {
  return {{"ai_auto", s.ai_auto},
          {"ai_threshold", s.ai_threshold},
          {"replan", s.replan},
          {"summaries", s.summaries},
          {"unexpected_pence", s.unexpected_pence},
          {"late_days", s.late_days},
          {"month_start", s.month_start}};
}

Reply me(Context& ctx) {
  if (ctx.session_refused())
    return Reply::refuse(Fault::unauthorised, "Your session has ended. Please sign in again.");
  if (!ctx.signed_in()) return Reply::ok({{"signedIn", false}});
  json budgets = json::array();
  for (const auto& b : ctx.budgets().budgets_of(ctx.user().id))
    budgets.push_back({{"id", id_text(b.id)}, {"name", b.name}, {"personal", b.personal}});
  return Reply::ok({{"signedIn", true},
                    {"name", ctx.user().name},
                    {"email", ctx.user().email},
                    {"website", ctx.config().website},
                    {"budgets", std::move(budgets)}});
}

Reply new_household(Context& ctx) {
  Input in(ctx.body());
  auto name = in.text("name", "The name of the household budget", {.max = 80});
  if (!in.ok()) return in.refusal();
  auto id = ctx.budgets().create_household(ctx.user().id, name);
  return Reply::created({{"id", id_text(id)}});
}

Reply budget(Context& ctx) {
  const auto& b = ctx.budget();
  Date today = today_local();
  json out = {{"id", id_text(b.id)},
              {"name", b.name},
              {"personal", b.personal},
              {"role", store::role_name(ctx.role())},
              {"can_manage", ctx.can_manage()},
              {"terms", b.terms},
              {"set_up", b.set_up},
              {"today", format_date(today)},
              {"month", format_month_key(budget_month_containing(today, b.settings.month_start).key)},
              {"settings", settings_json(b.settings)},
              {"ai", true}};  // the AI is part of every build; the client still asks
  if (b.manage_url) out["manage_url"] = *b.manage_url;
  // With the built-in provider a household's people are managed on its people page.
  else if (!b.personal && ctx.config().builtin_provider())
    out["manage_url"] = ctx.config().own_origin() + "/id/people/" + id_text(b.id);
  return Reply::ok(std::move(out));
}

Reply members(Context& ctx) {
  json list = json::array();
  for (const auto& m : ctx.budgets().members(ctx.budget_id()))
    list.push_back({{"name", m.name},
                    {"email", m.email},
                    {"you", m.user_id == ctx.user().id},
                    {"role", store::role_name(m.role)}});
  return Reply::ok({{"members", std::move(list)}});
}

Reply accept_terms(Context& ctx) {
  Input in(ctx.body());
  bool accept = in.boolean("accept", "Whether you accept the terms");
  if (!in.ok()) return in.refusal();
  if (!accept)
    return Reply::refuse(Fault::unprocessable, "Please tick the box to accept the terms first.");
  ctx.budgets().accept_terms(ctx.budget_id(), ctx.user().id);
  return Reply::ok();
}

Reply set_up(Context& ctx) {
  Input in(ctx.body());
  auto month_start = in.integer("month_start", "The day the budget month starts", 1, 28);
  bool starter = in.boolean("starter", "Whether to start with the UK household categories");
  if (!in.ok()) return in.refusal();
  if (!ctx.budget().terms)
    return Reply::refuse(Fault::conflict, "Please accept the terms for this budget first.");
  if (ctx.budget().set_up) return Reply::refuse(Fault::conflict, "This budget is already set up.");
  static const std::vector<store::StarterGroup> none;
  ctx.budgets().set_up(ctx.budget_id(), static_cast<int>(month_start),
                     starter ? starter_groups() : none);
  return Reply::ok();
}

Reply put_settings(Context& ctx) {
  Input in(ctx.body());
  store::BudgetSettings s;
  s.ai_auto = in.boolean("ai_auto", "Whether the AI may make changes itself");
  s.ai_threshold = in.number("ai_threshold", "How sure the AI must be", 0.5, 0.99);
  s.replan = in.boolean("replan", "Whether to cover overspending from flexible categories");
  s.summaries = in.boolean("summaries", "Whether the AI writes notes");
  s.unexpected_pence =
      in.integer("unexpected_pence", "The unplanned spending amount", 0, largest_pence);
  s.late_days = static_cast<int>(in.integer("late_days", "The days before a payment is late", 0, 14));
  s.month_start = static_cast<int>(in.integer("month_start", "The day the budget month starts", 1, 28));
  if (!in.ok()) return in.refusal();
  ctx.budgets().update_settings(ctx.budget_id(), s);
  return Reply::ok({{"settings", settings_json(s)}});
}

Reply jobs(Context& ctx) { return Reply::ok({{"working", ctx.working()}}); }

Reply review_count(Context& ctx) {
  return Reply::ok({{"count", ctx.ai().review_count(ctx.budget_id())}});
}

}  // namespace

void register_budget_routes(Router& r) {
  r.add("GET", "/api/me", Access::anyone, me);
  r.add("POST", "/api/households", Access::signed_in, new_household);
  r.budget("GET", "", Access::member, budget);
  r.budget("GET", "/members", Access::member, members);
  r.budget("POST", "/terms", Access::manager, accept_terms,
           {.manager_only = "Only this budget's owners and admins can accept the terms."});
  r.budget("POST", "/setup", Access::manager, set_up,
           {.manager_only = "Only this budget's owners and admins can set it up."});
  r.budget("PUT", "/settings", Access::manager, put_settings,
           {.manager_only = "Only this budget's owners and admins can change settings."});
  r.budget("GET", "/jobs", Access::member, jobs);
  r.budget("GET", "/review/count", Access::member, review_count);
}
}  // namespace ostrel::budgets
