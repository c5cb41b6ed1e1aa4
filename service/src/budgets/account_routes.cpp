// Accounts: balances and counts come from the transactions, so other areas only add those.
#include "budgets/routes.h"
#include "http/input.h"
#include "http/router.h"
#include "store/budgets.h"

namespace ostrel::budgets {
namespace {

using namespace ostrel::http;

constexpr const char* managers_only = "Only this budget's owners and admins can change accounts.";

json account_json(const store::Account& a) {
  json out = {{"id", id_text(a.id)},
              {"name", a.fields.name},
              {"kind", a.fields.kind},
              {"bank", a.fields.bank},
              {"balance", a.balance},
              {"count", a.count},
              {"archived", a.archived},
              {"opening_pence", a.fields.opening_pence},
              {"opening_date", a.fields.opening_date}};
  if (a.last_date) out["last_date"] = *a.last_date;
  return out;
}

store::AccountFields read_fields(Input& in) {
  store::AccountFields f;
  f.name = in.text("name", "The account's name", {.max = 100});
  f.kind = in.one_of("kind", "The account type", {"current", "savings", "credit", "cash", "loan"});
  f.bank = in.optional_text("bank", "The bank's name", {.allow_empty = true, .max = 100}).value_or("");
  f.opening_pence = in.integer("opening_pence", "The starting balance", -largest_pence, largest_pence);
  f.opening_date = in.date("opening_date", "The date of the starting balance");
  return f;
}

Reply list(Context& ctx) {
  json out = json::array();
  for (const auto& a : ctx.budgets().accounts(ctx.budget_id())) out.push_back(account_json(a));
  return Reply::ok({{"accounts", std::move(out)}});
}

Reply add(Context& ctx) {
  Input in(ctx.body());
  auto fields = read_fields(in);
  if (!in.ok()) return in.refusal();
  auto id = ctx.budgets().add_account(ctx.budget_id(), fields);
  return Reply::created({{"id", id_text(id)}});
}

bool has_form_fields(const Input& in) {
  for (auto key : {"name", "kind", "bank", "opening_pence", "opening_date"})
    if (in.has(key)) return true;
  return false;
}

// Either the account form (all fields) or the archive body, or both.
Reply change(Context& ctx) {
  auto id = ctx.id_param("account");
  if (!id) return refusal(store::Failure::not_found, "account");
  Input in(ctx.body());
  bool form = has_form_fields(in);
  std::optional<store::AccountFields> fields;
  if (form) fields = read_fields(in);
  auto archived = in.optional_boolean("archived", "Whether the account is archived");
  if (!in.ok()) return in.refusal();
  if (!form && !archived)
    return Reply::refuse(Fault::bad_request, "Send the account's fields, or whether it is archived.");
  std::optional<store::Failure> failure;
  auto& store = ctx.budgets();
  store.atomically([&] {
    if (fields) {
      auto r = store.update_account(ctx.budget_id(), *id, *fields);
      if (!r) failure = r.failure();
    }
    if (archived && !failure) {
      auto r = store.set_account_archived(ctx.budget_id(), *id, *archived);
      if (!r) failure = r.failure();
    }
  });
  if (failure) return refusal(*failure, "account");
  return Reply::ok();
}

Reply remove(Context& ctx) {
  auto id = ctx.id_param("account");
  if (!id) return refusal(store::Failure::not_found, "account");
  auto r = ctx.budgets().delete_account(ctx.budget_id(), *id);
  if (!r) return refusal(r.failure(), "account");
  return Reply::ok();
}

}  // namespace

void register_account_routes(Router& r) {
  r.budget("GET", "/accounts", Access::member, list);
  r.budget("POST", "/accounts", Access::manager, add, {.manager_only = managers_only});
  r.budget("PATCH", "/accounts/{account}", Access::manager, change, {.manager_only = managers_only});
  r.budget("DELETE", "/accounts/{account}", Access::manager, remove, {.manager_only = managers_only});
}
}  // namespace ostrel::budgets
