// Categories and their groups.
#include "budgets/routes.h"
#include "http/input.h"
#include "http/router.h"
#include "store/budgets.h"

namespace ostrel::budgets {
namespace {

using namespace ostrel::http;

constexpr const char* managers_only =
    "Only this budget's owners and admins can change categories and groups.";

json category_json(const store::Category& c) {
  return {{"id", id_text(c.id)},
          {"name", c.fields.name},
          {"group_id", c.fields.group_id ? json(id_text(*c.fields.group_id)) : json(nullptr)},
          {"kind", c.fields.kind},
          {"archived", c.archived},
          {"flexible", c.fields.flexible},
          {"protected", c.fields.is_protected},
          {"priority", c.fields.priority}};
}

store::CategoryFields read_fields(Input& in) {
  store::CategoryFields f;
  f.name = in.text("name", "The category's name", {.max = 60});
  f.group_id = in.id_or_null("group_id", "The group");
  f.kind = in.one_of("kind", "The category type", {"expense", "income"});
  f.flexible = in.boolean("flexible", "Whether the category is flexible");
  f.is_protected = in.boolean("protected", "Whether the category is protected");
  f.priority = static_cast<int>(in.integer("priority", "The cover order", 1, 999));
  // A protected category is never used to cover others, whatever `flexible` says.
  if (f.is_protected) f.flexible = false;
  return f;
}

Reply category_refusal(store::Failure failure, const store::CategoryFields& f) {
  if (failure == store::Failure::duplicate)
    return Reply::refuse(Fault::conflict, "There is already a category called " + f.name + ".");
  return refusal(failure, "category");
}

Reply list(Context& ctx) {
  json categories = json::array();
  for (const auto& c : ctx.budgets().categories(ctx.budget_id())) categories.push_back(category_json(c));
  json groups = json::array();
  for (const auto& g : ctx.budgets().groups(ctx.budget_id()))
    groups.push_back({{"id", id_text(g.id)}, {"name", g.name}});
  return Reply::ok({{"categories", std::move(categories)}, {"groups", std::move(groups)}});
}

Reply add(Context& ctx) {
  Input in(ctx.body());
  auto fields = read_fields(in);
  if (!in.ok()) return in.refusal();
  auto r = ctx.budgets().add_category(ctx.budget_id(), fields);
  if (!r) {
    if (r.failure() == store::Failure::not_found)
      return Reply::refuse(Fault::unprocessable, "The group doesn't exist in this budget.");
    return category_refusal(r.failure(), fields);
  }
  return Reply::created({{"id", id_text(*r)}});
}

Reply change(Context& ctx) {
  auto id = ctx.id_param("category");
  if (!id) return refusal(store::Failure::not_found, "category");
  Input in(ctx.body());
  auto fields = read_fields(in);
  if (!in.ok()) return in.refusal();
  // Tell a missing category from a missing group: the path decides the status.
  auto r = ctx.budgets().update_category(ctx.budget_id(), *id, fields);
  if (!r && r.failure() == store::Failure::not_found && fields.group_id) {
    bool group_known = false;
    for (const auto& g : ctx.budgets().groups(ctx.budget_id())) group_known |= g.id == *fields.group_id;
    if (!group_known)
      return Reply::refuse(Fault::unprocessable, "The group doesn't exist in this budget.");
  }
  if (!r) return category_refusal(r.failure(), fields);
  return Reply::ok();
}

Reply remove(Context& ctx) {
  auto id = ctx.id_param("category");
  if (!id) return refusal(store::Failure::not_found, "category");
  auto r = ctx.budgets().remove_category(ctx.budget_id(), *id);
  if (!r) return refusal(r.failure(), "category");
  return Reply::ok({{"archived", *r == store::Removal::archived}});
}

Reply add_group(Context& ctx) {
  Input in(ctx.body());
  auto name = in.text("name", "The group's name", {.max = 60});
  if (!in.ok()) return in.refusal();
  auto r = ctx.budgets().add_group(ctx.budget_id(), name);
  if (!r) return Reply::refuse(Fault::conflict, "There is already a group called " + name + ".");
  return Reply::created({{"id", id_text(*r)}});
}

Reply rename_group(Context& ctx) {
  auto id = ctx.id_param("group");
  if (!id) return refusal(store::Failure::not_found, "group");
  Input in(ctx.body());
  auto name = in.text("name", "The group's name", {.max = 60});
  if (!in.ok()) return in.refusal();
  auto r = ctx.budgets().rename_group(ctx.budget_id(), *id, name);
  if (!r && r.failure() == store::Failure::duplicate)
    return Reply::refuse(Fault::conflict, "There is already a group called " + name + ".");
  if (!r) return refusal(r.failure(), "group");
  return Reply::ok();
}

}  // namespace

void register_category_routes(Router& r) {
  RouteOptions managers{.manager_only = managers_only};
  r.budget("GET", "/categories", Access::member, list);
  r.budget("POST", "/categories", Access::manager, add, managers);
  r.budget("PATCH", "/categories/{category}", Access::manager, change, managers);
  r.budget("DELETE", "/categories/{category}", Access::manager, remove, managers);
  r.budget("POST", "/groups", Access::manager, add_group, managers);
  r.budget("PATCH", "/groups/{group}", Access::manager, rename_group, managers);
}
}  // namespace ostrel::budgets
