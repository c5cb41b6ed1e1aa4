#pragma once
// Between the store's records, the AI library's plain structs and the JSON the client reads.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ai/rules.h"
#include "ai/types.h"
#include "http/reply.h"
#include "store/store.h"

namespace ostrel::ai {

using json = nlohmann::json;

ai::Transaction to_ai(const store::Transaction& t);
ai::Rule to_ai(const store::Rule& r);
std::vector<ai::Rule> to_ai(const std::vector<store::Rule>& rules);
ai::Category to_ai(const store::Category& c);
ai::AiSettings to_ai(const store::BudgetSettings& s);
store::RuleFields from_ai(const ai::Rule& r);

json rule_json(const store::Rule& r);

// Names to write into sentences.
struct Names {
  std::map<store::Id, std::string> categories;
  std::map<store::Id, std::string> accounts;
  std::string category(std::optional<store::Id> id) const;
  std::string account(store::Id id) const;
};
Names names_of(store::BudgetStore& store, store::Id budget_id);

// "12" -> 12 for ids the AI library keeps as texts.
std::optional<store::Id> id_of(const std::string& text);
std::optional<store::Id> optional_id(const json& value);
using http::id_or_null;

}  // namespace ostrel::ai
