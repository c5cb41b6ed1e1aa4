#include "ai/replan.h"

#include <algorithm>
#include <iterator>

namespace ostrel::ai {

namespace {

bool can_cover(const Category& c) { return c.flexible && !c.protected_ && !c.income; }

}  // namespace

std::vector<Replan> plan_replans(const std::vector<CategoryMonth>& month) {
  std::map<std::string, Pence> budgeted;
  for (const auto& m : month) budgeted[m.category.id] = m.budgeted;
  auto needs = [](const CategoryMonth& m) { return m.spent + m.planned_left; };

  std::vector<const CategoryMonth*> overspent, sources;
  for (const auto& m : month) {
    // A protected category's amount is the user's alone, so its overspend is left to them.
    if (!m.category.income && !m.category.protected_ && m.spent > m.budgeted) overspent.push_back(&m);
    if (can_cover(m.category)) sources.push_back(&m);
  }
  std::stable_sort(overspent.begin(), overspent.end(), [](const CategoryMonth* a, const CategoryMonth* b) {
    return a->category.priority > b->category.priority;
  });
  std::stable_sort(sources.begin(), sources.end(), [](const CategoryMonth* a, const CategoryMonth* b) {
    return a->category.priority < b->category.priority;
  });

  std::vector<Replan> replans;
  for (const CategoryMonth* target : overspent) {
    Replan r;
    r.category_id = target->category.id;
    r.over = needs(*target) - budgeted[target->category.id];
    Pence missing = r.over;
    for (const CategoryMonth* source : sources) {
      if (missing <= 0) break;
      if (source->category.id == target->category.id) continue;
      const Pence spare = budgeted[source->category.id] - needs(*source);
      if (spare <= 0) continue;
      const Pence amount = std::min(spare, missing);
      r.moves.push_back({amount, source->category.id, target->category.id});
      missing -= amount;
    }
    if (r.moves.empty()) continue;
    for (const auto& m : r.moves) {
      r.before.emplace(m.from, budgeted[m.from]);
      r.before.emplace(m.to, budgeted[m.to]);
      budgeted[m.from] -= m.amount;
      budgeted[m.to] += m.amount;
      r.covered += m.amount;
    }
    for (const auto& [id, amount] : r.before) r.after[id] = budgeted[id];
    replans.push_back(std::move(r));
  }
  return replans;
}

Result<std::map<std::string, Pence>> undo_replan(const Replan& replan,
                                                 const std::map<std::string, Pence>& current) {
  using Amounts = std::map<std::string, Pence>;
  for (const auto& [id, after] : replan.after) {
    if (!current.count(id))
      return Result<Amounts>::refuse("A category of this re-plan no longer exists, so it can't be undone.");
  }
  Amounts amounts = current;
  for (const auto& m : replan.moves) {
    amounts[m.from] += m.amount;
    amounts[m.to] -= m.amount;
  }
  for (const auto& [id, amount] : amounts) {
    if (amount >= 0 || current.at(id) < 0) continue;
    return Result<Amounts>::refuse("A category's amount has been lowered since this re-plan, so it can't be undone.");
  }
  // Only the touched categories are answered.
  for (auto it = amounts.begin(); it != amounts.end();)
    it = replan.after.count(it->first) ? std::next(it) : amounts.erase(it);
  return amounts;
}

}  // namespace ostrel::ai
