#include "ai/wiring/convert.h"

#include "ai/normalise.h"
#include "store/budgets.h"

namespace ostrel::ai {

using http::id_text;

ai::Transaction to_ai(const store::Transaction& t) {
  ai::Transaction out;
  out.id = id_text(t.id);
  out.account_id = id_text(t.account_id);
  if (auto d = parse_date(t.date)) out.date = *d;
  out.amount = t.amount;
  out.payee = t.payee;
  out.description = t.description;
  if (t.category_id) out.category_id = id_text(*t.category_id);
  out.transfer = t.transfer_id.has_value();
  if (t.planned_id) out.planned_id = id_text(*t.planned_id);
  return out;
}

ai::Rule to_ai(const store::Rule& r) {
  ai::Rule out;
  out.id = id_text(r.id);
  out.op = r.fields.op;
  out.text = r.fields.text;
  out.amount_min = r.fields.amount_min;
  out.amount_max = r.fields.amount_max;
  if (r.fields.account_id) out.account_id = id_text(*r.fields.account_id);
  if (r.fields.category_id) out.category_id = id_text(*r.fields.category_id);
  out.source = r.fields.source;
  out.hits = static_cast<int>(r.hits);
  return out;
}

std::vector<ai::Rule> to_ai(const std::vector<store::Rule>& rules) {
  std::vector<ai::Rule> out;
  out.reserve(rules.size());
  for (const auto& r : rules) out.push_back(to_ai(r));
  return out;
}

ai::Category to_ai(const store::Category& c) {
  return ai::Category{id_text(c.id), c.fields.name, c.fields.kind == "income", c.fields.flexible,
                      c.fields.is_protected, c.fields.priority};
}

ai::AiSettings to_ai(const store::BudgetSettings& s) {
  ai::AiSettings out;
  out.ai_auto = s.ai_auto;
  out.ai_threshold = s.ai_threshold;
  out.replan = s.replan;
  out.unexpected_pence = s.unexpected_pence;
  out.summaries = s.summaries;
  return out;
}

store::RuleFields from_ai(const ai::Rule& r) {
  store::RuleFields f;
  f.op = r.op;
  f.text = r.text;
  f.amount_min = r.amount_min;
  f.amount_max = r.amount_max;
  if (r.account_id) f.account_id = id_of(*r.account_id);
  if (r.category_id) f.category_id = id_of(*r.category_id);
  f.source = r.source.empty() ? "user" : r.source;
  return f;
}

json rule_json(const store::Rule& r) {
  return {{"id", id_text(r.id)},
          {"op", r.fields.op},
          {"text", r.fields.text},
          {"amount_min", r.fields.amount_min ? json(*r.fields.amount_min) : json(nullptr)},
          {"amount_max", r.fields.amount_max ? json(*r.fields.amount_max) : json(nullptr)},
          {"account_id", id_or_null(r.fields.account_id)},
          {"category_id", id_or_null(r.fields.category_id)},
          {"source", r.fields.source},
          {"hits", r.hits}};
}

std::string Names::category(std::optional<store::Id> id) const {
  if (!id) return "no category";
  auto it = categories.find(*id);
  return it == categories.end() ? "a removed category" : it->second;
}

std::string Names::account(store::Id id) const {
  auto it = accounts.find(id);
  return it == accounts.end() ? "an account" : it->second;
}

Names names_of(store::BudgetStore& store, store::Id budget_id) {
  Names n;
  for (const auto& c : store.categories(budget_id)) n.categories[c.id] = c.fields.name;
  for (const auto& a : store.accounts(budget_id)) n.accounts[a.id] = a.fields.name;
  return n;
}

std::optional<store::Id> id_of(const std::string& text) { return http::id_from_text(text); }

std::optional<store::Id> optional_id(const json& value) {
  if (value.is_number_integer()) return value.get<store::Id>();
  if (value.is_string()) return id_of(value.get<std::string>());
  return std::nullopt;
}

}  // namespace ostrel::ai
