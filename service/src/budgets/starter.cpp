#include "budgets/starter.h"

#include <nlohmann/json.hpp>

#include "store/embedded.h"

namespace ostrel::budgets {

const std::vector<store::StarterGroup>& starter_groups() {
  static const std::vector<store::StarterGroup> groups = [] {
    std::vector<store::StarterGroup> out;
    auto data = nlohmann::json::parse(store::starter_categories_json());
    for (const auto& g : data.at("groups")) {
      store::StarterGroup group;
      group.name = g.at("name").get<std::string>();
      for (const auto& c : g.at("categories")) {
        store::CategoryFields f;
        f.name = c.at("name").get<std::string>();
        f.kind = c.at("kind").get<std::string>();
        f.flexible = c.at("flexible").get<bool>();
        f.is_protected = c.at("protected").get<bool>();
        f.priority = c.at("priority").get<int>();
        group.categories.push_back(std::move(f));
      }
      out.push_back(std::move(group));
    }
    return out;
  }();
  return groups;
}

}  // namespace ostrel::budgets
