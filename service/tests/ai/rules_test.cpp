#include "ai/rules.h"

#include <gtest/gtest.h>

#include "ai/categorise.h"
#include "test_categories.h"

namespace ostrel::ai {
namespace {

Rule rule(std::string op, std::string text, std::string category, std::string direction = "any",
          std::string source = "user") {
  Rule r;
  r.id = "r-" + text;
  r.op = std::move(op);
  r.text = std::move(text);
  r.category_id = std::move(category);
  auto b = bounds_for_direction(direction);
  r.amount_min = b->amount_min;
  r.amount_max = b->amount_max;
  r.source = std::move(source);
  return r;
}

Transaction tx(std::string description, Pence amount, std::string payee = "", std::string account = "a1") {
  Transaction t;
  t.id = "t1";
  t.account_id = std::move(account);
  t.description = std::move(description);
  t.payee = std::move(payee);
  t.amount = amount;
  return t;
}

TEST(Rules, MatchOnPayeeOrDescriptionIgnoringCase) {
  struct Case {
    Rule r;
    Transaction t;
    bool matches;
  } cases[] = {
      {rule("contains", "tesco", "g"), tx("CARD PAYMENT TO TESCO STORES 3341", -100), true},
      {rule("contains", "tesco", "g"), tx("SAINSBURYS", -100, "Tesco"), true},
      {rule("starts", "card payment", "g"), tx("CARD PAYMENT TO TESCO", -100), true},
      {rule("starts", "tesco", "g"), tx("CARD PAYMENT TO TESCO", -100), true},  // the cleaned payee starts so
      {rule("starts", "stores", "g"), tx("TESCO STORES", -100), false},
      {rule("equals", "Tesco  Stores", "g"), tx("CARD PAYMENT TO TESCO STORES 3341 ON 12 MAR", -100), true},
      {rule("equals", "tesco", "g"), tx("TESCO STORES", -100), false},
      {rule("contains", "   ", "g"), tx("TESCO", -100), false},
      // Direction: money in only, money out only, both.
      {rule("contains", "acme", "s", "in"), tx("BGC ACME", 250000), true},
      {rule("contains", "acme", "s", "in"), tx("ACME REFUND", -500), false},
      {rule("contains", "acme", "s", "out"), tx("BGC ACME", 250000), false},
      {rule("contains", "acme", "s", "any"), tx("BGC ACME", 250000), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rule_matches(c.r, c.t), c.matches) << c.r.op << " " << c.r.text << " / " << c.t.description;

  Rule for_account = rule("contains", "tesco", "g");
  for_account.account_id = "a2";
  EXPECT_FALSE(rule_matches(for_account, tx("TESCO", -100, "", "a1")));
  EXPECT_TRUE(rule_matches(for_account, tx("TESCO", -100, "", "a2")));
}

TEST(Rules, DirectionIsKeptAsAmountBoundsAndReadBackMaxFirst) {
  EXPECT_FALSE(bounds_for_direction("sideways"));
  EXPECT_EQ(direction_of(rule("contains", "x", "c", "out")), "out");
  EXPECT_EQ(direction_of(rule("contains", "x", "c", "in")), "in");
  EXPECT_EQ(direction_of(rule("contains", "x", "c", "any")), "any");
  Rule both = rule("contains", "x", "c", "in");
  both.amount_max = -1;
  EXPECT_EQ(direction_of(both), "out");
  EXPECT_TRUE(check_rule(both));  // both bounds can never match anything
  EXPECT_TRUE(check_rule(rule("like", "x", "c")));
  EXPECT_TRUE(check_rule(rule("contains", " ", "c")));
  EXPECT_FALSE(check_rule(rule("equals", "TESCO", "c")));
}

TEST(Rules, UserRulesBeatLearnedAndTheMostSpecificWins) {
  std::vector<Rule> rules = {
      rule("contains", "TESCO", "groceries"),
      rule("contains", "TESCO PFS", "fuel"),
      rule("equals", "TESCO STORES", "learned-cat", "out", "learned"),
      rule("contains", "AMAZON", "no-category"),
  };
  rules[3].category_id.reset();
  EXPECT_EQ(deciding_rule(rules, tx("TESCO PFS 4411", -5000))->category_id, "fuel");
  EXPECT_EQ(deciding_rule(rules, tx("TESCO STORES 3341", -5000))->category_id, "groceries");
  EXPECT_EQ(deciding_rule(rules, tx("AMAZON", -5000)), nullptr);  // a rule without a category does nothing

  rules.erase(rules.begin());
  EXPECT_EQ(deciding_rule(rules, tx("TESCO STORES 3341", -5000))->category_id, "learned-cat");
}

TEST(Categorise, ARuleBeatsTheClassifier) {
  const Classifier c = Classifier::train(testing::starter_categories(), {});
  Transaction t = tx("DD BRITISH GAS", -8900);
  auto by_ai = choose_category(t, {}, c);
  ASSERT_TRUE(by_ai);
  EXPECT_EQ(by_ai->source, "ai");
  EXPECT_EQ(by_ai->category_id, "c-Energy");

  auto by_rule = choose_category(t, {rule("contains", "british gas", "c-Household")}, c);
  ASSERT_TRUE(by_rule);
  EXPECT_EQ(by_rule->source, "rule");
  EXPECT_EQ(by_rule->category_id, "c-Household");
  EXPECT_EQ(by_rule->rule_id, "r-british gas");
  EXPECT_EQ(action_for(by_rule, AiSettings{.ai_auto = false}), Action::apply);

  t.transfer = true;
  EXPECT_FALSE(choose_category(t, {rule("contains", "british gas", "c-Household")}, c));
}

TEST(Categorise, DecisionFollowsThresholdAndAutoSetting) {
  AiSettings on{.ai_auto = true, .ai_threshold = 0.8};
  AiSettings off{.ai_auto = false, .ai_threshold = 0.8};
  EXPECT_EQ(decide(0.8, on), Action::apply);
  EXPECT_EQ(decide(0.79, on), Action::propose);
  EXPECT_EQ(decide(0.99, off), Action::propose);
  EXPECT_EQ(decide(std::nullopt, on), Action::need_category);
}

TEST(Learning, ACorrectionTeachesThePayee) {
  const Classifier c = Classifier::train(testing::starter_categories(), {});
  Transaction t = tx("CARD PAYMENT TO COSTA COFFEE 4432 ON 02 APR", -345);
  std::vector<Rule> rules;
  auto learned = learn_rule(t, "c-Groceries", rules);
  ASSERT_TRUE(learned);
  EXPECT_FALSE(learned->replaces);
  EXPECT_EQ(learned->rule.op, "equals");
  EXPECT_EQ(learned->rule.text, "COSTA COFFEE");
  EXPECT_EQ(learned->rule.source, "learned");
  EXPECT_EQ(direction_of(learned->rule), "out");
  learned->rule.id = "r1";
  rules.push_back(learned->rule);

  // The next visit, at another branch, follows the lesson instead of the classifier.
  auto next = choose_category(tx("))) COSTA COFFEE 1200 LEEDS GB", -295), rules, c);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->category_id, "c-Groceries");
  EXPECT_TRUE(next->learned);

  // The same lesson twice teaches nothing new; a different answer replaces the learned rule.
  EXPECT_FALSE(learn_rule(t, "c-Groceries", rules));
  auto changed = learn_rule(t, "c-Eating out", rules);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->replaces);
  EXPECT_EQ(changed->rule.id, "r1");

  // Nothing to learn from a transaction without a payee, or against the user's own rule.
  EXPECT_FALSE(learn_rule(tx("SO", -100), "c-Groceries", {}));
  EXPECT_FALSE(learn_rule(t, "c-Eating out", {rule("contains", "COSTA", "c-Household")}));
}

}  // namespace
}  // namespace ostrel::ai
