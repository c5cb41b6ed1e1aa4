#include "ai/rules.h"

#include <algorithm>

#include "ai/normalise.h"

namespace ostrel::ai {

namespace {

bool compare(std::string_view op, const std::string& haystack, const std::string& needle) {
  if (haystack.empty()) return false;
  if (op == "equals") return haystack == needle;
  if (op == "starts") return haystack.rfind(needle, 0) == 0;
  return haystack.find(needle) != std::string::npos;
}

int op_rank(std::string_view op) {
  if (op == "equals") return 0;
  if (op == "starts") return 1;
  return 2;
}

}  // namespace

std::optional<AmountBounds> bounds_for_direction(std::string_view direction) {
  if (direction == "any") return AmountBounds{};
  if (direction == "out") return AmountBounds{std::nullopt, Pence{-1}};
  if (direction == "in") return AmountBounds{Pence{1}, std::nullopt};
  return std::nullopt;
}

std::string direction_of(const Rule& rule) {
  if (rule.amount_max == Pence{-1}) return "out";
  if (rule.amount_min == Pence{1}) return "in";
  return "any";
}

std::optional<std::string> check_rule(const Rule& rule) {
  if (rule.op != "contains" && rule.op != "starts" && rule.op != "equals")
    return "The way to compare must be contains, starts with or is exactly.";
  if (fold(rule.text).empty()) return "The words to look for can't be empty.";
  if (rule.amount_min && rule.amount_max && *rule.amount_min > *rule.amount_max)
    return "The rule's direction can't be both money in and money out.";
  return std::nullopt;
}

namespace {

// `key` is the transaction's cleaned payee, found once for all rules.
bool matches(const Rule& rule, const Transaction& tx, const std::string& key) {
  if (rule.amount_min && tx.amount < *rule.amount_min) return false;
  if (rule.amount_max && tx.amount > *rule.amount_max) return false;
  if (rule.account_id && !rule.account_id->empty() && *rule.account_id != tx.account_id) return false;
  const std::string needle = fold(rule.text);
  if (needle.empty()) return false;
  if (compare(rule.op, fold(tx.payee), needle) || compare(rule.op, fold(tx.description), needle)) return true;
  return compare(rule.op, key, needle);
}

}  // namespace

bool rule_matches(const Rule& rule, const Transaction& tx) {
  return matches(rule, tx, clean_text(tx.description, tx.payee).key);
}

const Rule* deciding_rule(const std::vector<Rule>& rules, const Transaction& tx) {
  std::vector<const Rule*> order;
  for (const auto& r : rules)
    if (r.category_id && !r.category_id->empty()) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(), [](const Rule* a, const Rule* b) {
    bool a_learned = a->source == "learned", b_learned = b->source == "learned";
    if (a_learned != b_learned) return b_learned;
    if (op_rank(a->op) != op_rank(b->op)) return op_rank(a->op) < op_rank(b->op);
    size_t al = fold(a->text).size(), bl = fold(b->text).size();
    if (al != bl) return al > bl;
    bool a_account = a->account_id && !a->account_id->empty();
    bool b_account = b->account_id && !b->account_id->empty();
    return a_account && !b_account;
  });
  if (order.empty()) return nullptr;
  const std::string key = clean_text(tx.description, tx.payee).key;
  for (const Rule* r : order)
    if (matches(*r, tx, key)) return r;
  return nullptr;
}

std::optional<LearnedRule> learn_rule(const Transaction& tx, const std::string& category_id,
                                      const std::vector<Rule>& rules) {
  if (category_id.empty()) return std::nullopt;
  const CleanText clean = clean_text(tx.description, tx.payee);
  if (clean.payee.empty()) return std::nullopt;
  const Rule* now = deciding_rule(rules, tx);
  if (now && now->category_id == category_id) return std::nullopt;
  // A learned rule never outranks the user's own, so it would teach nothing.
  if (now && now->source != "learned") return std::nullopt;

  Rule rule;
  rule.op = "equals";
  rule.text = clean.payee;
  rule.source = "learned";
  rule.category_id = category_id;
  auto bounds = bounds_for_direction(tx.amount < 0 ? "out" : tx.amount > 0 ? "in" : "any");
  rule.amount_min = bounds->amount_min;
  rule.amount_max = bounds->amount_max;

  for (const auto& r : rules) {
    if (r.source != "learned" || fold(r.text) != clean.key || direction_of(r) != direction_of(rule)) continue;
    rule.id = r.id;
    rule.hits = r.hits;
    return LearnedRule{rule, true};
  }
  return LearnedRule{rule, false};
}

}  // namespace ostrel::ai
