#pragma once
// Choosing a transaction's category: the rules first (they always win; the user's before the
// learned ones), then the classifier.
#include <optional>
#include <string>
#include <vector>

#include "ai/classifier.h"
#include "ai/rules.h"

namespace ostrel::ai {

struct Choice {
  std::string category_id;
  double confidence = 1.0;  // 1 for a rule
  std::string source;       // the transaction's `cat_source`: "rule" or "ai"
  std::string rule_id;      // the deciding rule, for counting its hits
  bool learned = false;     // the deciding rule was learned from the user
};

// nullopt: no rule applies and the classifier has no idea (the transaction needs a category).
// Transfers are never categorised.
std::optional<Choice> choose_category(const Transaction& tx, const std::vector<Rule>& rules,
                                      const Classifier& classifier);

// What to do with a choice: a rule's choice is always applied (rules are the user's word);
// the classifier's follows `decide`.
Action action_for(const std::optional<Choice>& choice, const AiSettings& settings);

}  // namespace ostrel::ai
