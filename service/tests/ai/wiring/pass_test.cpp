// The AI's pass on new transactions, learning from the user, and transfers.
#include <gtest/gtest.h>

#include "fixture.h"

namespace ostrel::test {
namespace {

using nlohmann::json;

TEST(Pass, SureChoicesAreAppliedAndUnknownPayeesNeedACategory) {
  AiBudget b;
  b.settings({{"ai_threshold", 0.5}});
  auto ids = b.import({{"Current", "2025-03-03", -2345, "CARD PAYMENT TO TESCO STORES 3341"},
                       {"Current", "2025-03-04", -1700, "QZXV 88812 KLM"}});
  auto t = b.transaction(ids[0]);
  ASSERT_TRUE(t.category_id);
  EXPECT_EQ(std::to_string(*t.category_id), b.category("Groceries"));
  EXPECT_EQ(t.cat_source, "ai");
  ASSERT_TRUE(t.cat_confidence);
  EXPECT_GE(*t.cat_confidence, 0.5);
  auto c = b.changes("categorise")[0];
  EXPECT_EQ(c["status"], "applied");
  EXPECT_DOUBLE_EQ(c["confidence"].get<double>(), *t.cat_confidence);

  auto review = b.service.get(b.path("/review"), b.owner).body;
  ASSERT_EQ(review["need_category"].size(), 1u);
  EXPECT_EQ(review["need_category"][0]["id"], ids[1]);
  EXPECT_EQ(review["count"], 1);

  // A second import does not go over the first one's transactions again.
  b.import({{"Current", "2025-03-06", -999, "CARD PAYMENT TO TESCO STORES 3341"}});
  EXPECT_EQ(b.changes("categorise").size(), 2u);
}

TEST(Pass, CorrectingTheAiTeachesThePayee) {
  AiBudget b;
  b.settings({{"ai_threshold", 0.5}});
  auto ids = b.import({{"Current", "2025-03-03", -2345, "CARD PAYMENT TO TESCO STORES 3341"},
                       {"Current", "2025-03-04", -1700, "QZXV 88812 KLM"}});
  ASSERT_EQ(b.transaction(ids[0]).cat_source, "ai");
  EXPECT_TRUE(b.choose(ids[0], "Household"));
  auto learned = b.changes("rule_learned");
  ASSERT_EQ(learned.size(), 1u);
  EXPECT_EQ(learned[0]["target"], "rule");
  auto rules = b.service.get(b.path("/rules"), b.owner).body["rules"];
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]["source"], "learned");
  EXPECT_EQ(rules[0]["category_id"], b.category("Household"));

  // Choosing for a need-a-category row teaches the same way and leaves the queue.
  EXPECT_TRUE(b.choose(ids[1], "Gifts"));
  EXPECT_EQ(b.service.get(b.path("/review"), b.owner).body["count"], 0);
  // The user changing their own choice teaches nothing new.
  EXPECT_FALSE(b.choose(ids[1], "Shopping"));

  auto next = b.import({{"Current", "2025-03-10", -500, "CARD PAYMENT TO TESCO STORES 9999"},
                        {"Current", "2025-03-11", -600, "QZXV 88812 KLM"}});
  for (const auto& [id, category] : {std::pair{next[0], "Household"}, std::pair{next[1], "Gifts"}}) {
    auto t = b.transaction(id);
    ASSERT_TRUE(t.category_id) << category;
    EXPECT_EQ(std::to_string(*t.category_id), b.category(category));
    EXPECT_EQ(t.cat_source, "rule");
  }
}

TEST(Pass, TransfersBetweenTwoAccountsAndTheirUndo) {
  AiBudget b;
  b.settings({{"ai_threshold", 0.5}});
  auto ids = b.import({{"Current", "2025-03-03", -45000, "PAYMENT TO CREDIT CARD"},
                       {"Card", "2025-03-04", 45000, "PAYMENT RECEIVED - THANK YOU"},
                       {"Current", "2025-03-04", -2345, "CARD PAYMENT TO TESCO STORES 3341"}});
  auto out = b.transaction(ids[0]), in = b.transaction(ids[1]);
  ASSERT_TRUE(out.transfer_id);
  EXPECT_EQ(out.transfer_id, in.transfer_id);
  EXPECT_FALSE(out.category_id);  // a transfer is not spending
  EXPECT_FALSE(b.transaction(ids[2]).transfer_id);
  auto c = b.changes("transfer");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0]["status"], "applied");
  EXPECT_EQ(c[0]["data"]["other"], ids[1]);

  ASSERT_EQ(b.service.post(b.path("/changes/" + c[0]["id"].get<std::string>() + "/undo"), b.owner).status, 200);
  EXPECT_FALSE(b.transaction(ids[0]).transfer_id);
  EXPECT_FALSE(b.transaction(ids[1]).transfer_id);
  EXPECT_EQ(b.service.post(b.path("/changes/" + c[0]["id"].get<std::string>() + "/undo"), b.owner).status, 409);
}

TEST(Pass, UnsureTransfersWaitAndApprovingMarksBothSides) {
  AiBudget b;
  b.settings({{"ai_auto", false}});
  auto ids = b.import({{"Current", "2025-03-03", -45000, "PAYMENT TO CREDIT CARD"},
                       {"Card", "2025-03-04", 45000, "PAYMENT RECEIVED - THANK YOU"}});
  EXPECT_FALSE(b.transaction(ids[0]).transfer_id);
  auto review = b.service.get(b.path("/review"), b.owner).body;
  ASSERT_EQ(review["changes"].size(), 1u);
  EXPECT_EQ(review["changes"][0]["kind"], "transfer");
  EXPECT_EQ(review["transactions"].size(), 2u);
  auto a = b.service.post(b.path("/review/approve-all"), b.owner, {{"kind", "transfer"}});
  EXPECT_EQ(a.body["approved"], 1);
  auto out = b.transaction(ids[0]);
  ASSERT_TRUE(out.transfer_id);
  EXPECT_EQ(out.transfer_id, b.transaction(ids[1]).transfer_id);
}

}  // namespace
}  // namespace ostrel::test
