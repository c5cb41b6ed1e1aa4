// Rules over HTTP: the record and its direction, refusals, rules before the classifier, apply.
#include <gtest/gtest.h>

#include "fixture.h"

namespace ostrel::test {
namespace {

using nlohmann::json;

json rule_body(AiBudget& b, const std::string& text, const std::string& direction,
               const std::string& category) {
  return {{"text", text}, {"op", "contains"}, {"direction", direction},
          {"category_id", b.category(category)}, {"account_id", nullptr}};
}

TEST(Rules, DirectionIsKeptAsAmountBounds) {
  AiBudget b;
  struct Case {
    std::string direction;
    json min, max;
  };
  for (const auto& c : std::vector<Case>{{"any", nullptr, nullptr}, {"out", nullptr, -1}, {"in", 1, nullptr}}) {
    auto a = b.service.post(b.path("/rules"), b.owner, rule_body(b, "ACME " + c.direction, c.direction, "Shopping"));
    ASSERT_EQ(a.status, 201) << a.raw;
    auto rules = b.service.get(b.path("/rules"), b.owner).body["rules"];
    const auto& r = rules.back();
    EXPECT_EQ(r["amount_min"], c.min) << c.direction;
    EXPECT_EQ(r["amount_max"], c.max) << c.direction;
    EXPECT_EQ(r["source"], "user");
    EXPECT_EQ(r["hits"], 0);
    EXPECT_EQ(r["text"], "ACME " + c.direction);
  }
  // Editing changes the rule in place; deleting removes it.
  auto id = b.service.get(b.path("/rules"), b.owner).body["rules"][0]["id"].get<std::string>();
  auto body = rule_body(b, "ACME LTD", "in", "Gifts");
  body["op"] = "equals";
  body["account_id"] = b.accounts.at("Card");
  ASSERT_EQ(b.service.patch(b.path("/rules/" + id), b.owner, body).status, 200);
  auto r = b.service.get(b.path("/rules"), b.owner).body["rules"][0];
  EXPECT_EQ(r["op"], "equals");
  EXPECT_EQ(r["amount_min"], 1);
  EXPECT_EQ(r["account_id"], b.accounts.at("Card"));
  EXPECT_EQ(r["category_id"], b.category("Gifts"));
  EXPECT_EQ(b.service.del(b.path("/rules/" + id), b.owner).status, 200);
  EXPECT_EQ(b.service.del(b.path("/rules/" + id), b.owner).status, 404);
  EXPECT_EQ(b.service.get(b.path("/rules"), b.owner).body["rules"].size(), 2u);
}

TEST(Rules, BadRulesAreRefusedWithASentence) {
  AiBudget b;
  struct Case {
    const char* what;
    json change;
    int status;
  };
  std::vector<Case> cases = {
      {"no words", {{"text", "  "}}, 422},
      {"unknown operator", {{"op", "like"}}, 422},
      {"unknown direction", {{"direction", "sideways"}}, 422},
      {"words that are not text", {{"text", 12}}, 400},
      {"category of no budget of ours", {{"category_id", "999999"}}, 422},
      {"account of no budget of ours", {{"account_id", "999999"}}, 422},
  };
  for (const auto& c : cases) {
    auto body = rule_body(b, "ACME", "any", "Shopping");
    body.update(c.change);
    auto a = b.service.post(b.path("/rules"), b.owner, body);
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_TRUE(a.body["error"].is_string()) << c.what;
  }
  EXPECT_EQ(b.service.get(b.path("/rules"), b.owner).body["rules"].size(), 0u);
  EXPECT_EQ(b.service.patch(b.path("/rules/999999"), b.owner, rule_body(b, "X", "any", "Shopping")).status, 404);
  EXPECT_EQ(b.service.post(b.path("/rules/999999/apply"), b.owner).status, 404);
}

TEST(Rules, ARuleBeatsTheClassifierAndCountsItsHits) {
  AiBudget b;
  b.service.post(b.path("/rules"), b.owner, rule_body(b, "TESCO", "out", "Eating out"));
  auto ids = b.import({{"Current", "2025-03-03", -2345, "CARD PAYMENT TO TESCO STORES 3341"},
                       {"Current", "2025-03-04", -1234, "CARD PAYMENT TO TESCO STORES 3341"},
                       // Money in: the rule is for money out only.
                       {"Current", "2025-03-05", 500, "TESCO STORES REFUND"}});
  for (int i : {0, 1}) {
    auto t = b.transaction(ids[i]);
    EXPECT_EQ(std::to_string(*t.category_id), b.category("Eating out"));
    EXPECT_EQ(t.cat_source, "rule");
  }
  EXPECT_NE(b.transaction(ids[2]).cat_source, "rule");
  EXPECT_EQ(b.service.get(b.path("/rules"), b.owner).body["rules"][0]["hits"], 2);
}

TEST(Rules, ApplyingSortsExistingTransactionsButNeverTheUsersChoices) {
  AiBudget b;
  auto ids = b.import({{"Current", "2025-03-03", -2345, "CARD PAYMENT TO CORNER CAFE"},
                       {"Current", "2025-03-04", -1200, "CARD PAYMENT TO CORNER CAFE"},
                       {"Current", "2025-03-05", -800, "CARD PAYMENT TO CORNER CAFE"}});
  b.choose(ids[2], "Gifts");
  auto created = b.service.post(b.path("/rules"), b.owner, rule_body(b, "CORNER CAFE", "out", "Eating out"));
  auto id = created.body["id"].get<std::string>();
  auto a = b.service.post(b.path("/rules/" + id + "/apply"), b.owner);
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body["applied"], 2);
  EXPECT_EQ(std::to_string(*b.transaction(ids[0]).category_id), b.category("Eating out"));
  EXPECT_EQ(std::to_string(*b.transaction(ids[2]).category_id), b.category("Gifts"));
  // Running it again finds nothing left to change.
  EXPECT_EQ(b.service.post(b.path("/rules/" + id + "/apply"), b.owner).body["applied"], 0);
  EXPECT_EQ(b.service.get(b.path("/rules"), b.owner).body["rules"][0]["hits"], 2);
  // Nothing about these waits in Review any more.
  EXPECT_EQ(b.service.get(b.path("/review"), b.owner).body["need_category"].size(), 0u);
}

}  // namespace
}  // namespace ostrel::test
