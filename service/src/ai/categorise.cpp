/*
 * Turns rules and classifier output into one Choice, whose source then tells action_for whether
 * the settings matter.
 */
#include "ai/categorise.h"

namespace ostrel::ai {

std::optional<Choice> choose_category(const Transaction& tx, const std::vector<Rule>& rules,
                                      const Classifier& classifier) {
  if (tx.transfer) return std::nullopt;
  // Dereferencing category_id relies on deciding_rule returning only rules that have one.
  if (const Rule* r = deciding_rule(rules, tx))
    return Choice{*r->category_id, 1.0, "rule", r->id, r->source == "learned"};
  auto p = classifier.predict(tx.description, tx.payee, tx.amount);
  if (!p) return std::nullopt;
  return Choice{p->category_id, p->confidence, "ai", "", false};
}

Action action_for(const std::optional<Choice>& choice, const AiSettings& settings) {
  if (choice && choice->source == "rule") return Action::apply;
  // An empty choice reaches decide as nullopt, so transfers and unrecognised payees look alike
  // there.
  return decide(choice ? std::optional<double>(choice->confidence) : std::nullopt, settings);
}

}  // namespace ostrel::ai
