#pragma once
// Categorisation rules: the user's own and those learned from the user's corrections.
//
// A rule compares its words with the payee or the description, case-insensitively and with
// punctuation and spacing folded ("Tesco  Stores" equals "TESCO STORES"): with `contains`,
// `starts` (starts with) or `equals` (is exactly). The payee the cleaner finds in the
// description counts as a payee too, so "is exactly TESCO STORES" matches
// "CARD PAYMENT TO TESCO STORES 3341 ON 12 MAR". Direction is kept as amount bounds:
// `amount_min` 1 is money in only, `amount_max` -1 is money out only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/types.h"

namespace ostrel::ai {

struct Rule {
  std::string id;
  std::string op;  // "contains", "starts" or "equals"
  std::string text;
  std::optional<Pence> amount_min;
  std::optional<Pence> amount_max;
  std::optional<std::string> account_id;
  std::optional<std::string> category_id;  // null: the category was removed; the rule does nothing
  std::string source;                      // "learned" for learned rules; anything else is the user's
  int hits = 0;
};

struct AmountBounds {
  std::optional<Pence> amount_min;
  std::optional<Pence> amount_max;
};

// "any", "out", "in" -> the bounds kept on the rule; nullopt for any other word.
std::optional<AmountBounds> bounds_for_direction(std::string_view direction);
// The direction read back from the bounds, `amount_max` first: "out", "in" or "any".
std::string direction_of(const Rule& rule);

// A sentence for the user when a rule can't be saved, or nullopt when it can.
std::optional<std::string> check_rule(const Rule& rule);

// Whether the rule applies to the transaction (its category is not looked at).
bool rule_matches(const Rule& rule, const Transaction& tx);

// The rule that decides the transaction's category, or nullptr. The user's rules come before
// learned ones; among each, "is exactly" before "starts with" before "contains", longer words
// before shorter, a rule for one account before one for any, then the list's order. Rules
// without a category are passed over.
const Rule* deciding_rule(const std::vector<Rule>& rules, const Transaction& tx);

struct LearnedRule {
  Rule rule;           // to add (empty id) or to replace the learned rule with the same id
  bool replaces = false;
};

// Learning from the user choosing `category_id` for a transaction: a learned rule "is exactly
// {payee}" in the transaction's direction, or nullopt when the transaction names no payee or the
// rules already put it in that category. An existing learned rule for the same payee and
// direction is replaced rather than joined by a second one.
std::optional<LearnedRule> learn_rule(const Transaction& tx, const std::string& category_id,
                                      const std::vector<Rule>& rules);

}  // namespace ostrel::ai
