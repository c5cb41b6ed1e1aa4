// The change log's answers: approve, reject and undo over HTTP, and the review queue.
#include <gtest/gtest.h>

#include "fixture.h"

namespace ostrel::test {
namespace {

using nlohmann::json;

// The newest change about a transaction.
json change_about(AiBudget& b, const std::string& tx) {
  for (const auto& c : b.changes())
    if (c["target"] == "transaction" && c["target_id"] == tx) return c;
  return nullptr;
}

TEST(Changes, ProposalsWaitInReviewAndApprovingMakesThem) {
  AiBudget b;
  b.settings({{"ai_auto", false}});
  auto ids = b.import({{"Current", "2025-03-03", -2345, "CARD PAYMENT TO TESCO STORES 3341"},
                       {"Current", "2025-03-04", -1200, "CARD PAYMENT TO PRET A MANGER"}});

  auto review = b.service.get(b.path("/review"), b.owner).body;
  ASSERT_EQ(review["count"], 2);
  ASSERT_EQ(review["changes"].size(), 2u);
  EXPECT_EQ(review["transactions"].size(), 2u);
  EXPECT_EQ(review["need_category"].size(), 0u);
  const auto& c = review["changes"][0];
  EXPECT_EQ(c["kind"], "categorise");
  EXPECT_EQ(c["status"], "proposed");
  EXPECT_EQ(c["actor"], "ai");
  EXPECT_TRUE(c["confidence"].is_number());
  EXPECT_TRUE(c["data"]["summary"].is_string());
  EXPECT_EQ(c["target_id"], ids[0]);
  // Nothing is made while it waits.
  EXPECT_FALSE(b.transaction(ids[0]).category_id);

  auto proposed = c["data"]["after"]["category_id"].get<std::string>();
  ASSERT_EQ(b.service.post(b.path("/changes/" + c["id"].get<std::string>() + "/approve"), b.owner).status, 200);
  auto t = b.transaction(ids[0]);
  EXPECT_EQ(std::to_string(*t.category_id), proposed);
  EXPECT_EQ(t.cat_source, "ai");
  EXPECT_FALSE(t.review);
  EXPECT_EQ(b.service.get(b.path("/review/count"), b.owner).body["count"], 1);

  // Approving with another category sets that one and teaches the payee.
  auto other = review["changes"][1]["id"].get<std::string>();
  ASSERT_EQ(b.service.post(b.path("/changes/" + other + "/approve"), b.owner,
                           {{"category_id", b.category("Takeaways")}}).status, 200);
  t = b.transaction(ids[1]);
  EXPECT_EQ(std::to_string(*t.category_id), b.category("Takeaways"));
  EXPECT_EQ(t.cat_source, "user");
  EXPECT_EQ(b.changes("rule_learned").size(), 1u);
  EXPECT_EQ(b.changes("categorise")[0]["data"]["after"]["category_id"], b.category("Takeaways"));
}

// Each answer from each state: what it says and what the change becomes.
TEST(Changes, StateTable) {
  AiBudget b;
  b.settings({{"ai_auto", false}});
  auto ids = b.import({{"Current", "2025-03-03", -2345, "CARD PAYMENT TO TESCO STORES 3341"},
                       {"Current", "2025-03-04", -900, "CARD PAYMENT TO TESCO STORES 3341"}});
  auto first = change_about(b, ids[0])["id"].get<std::string>();
  auto second = change_about(b, ids[1])["id"].get<std::string>();
  auto call = [&](const std::string& id, const std::string& what) {
    return b.service.post(b.path("/changes/" + id + "/" + what), b.owner);
  };
  auto status = [&](const std::string& id) {
    for (const auto& c : b.changes())
      if (c["id"] == id) return c["status"].get<std::string>();
    return std::string("missing");
  };

  struct Step {
    std::string change, answer;
    int code;
    std::string after;
  };
  std::vector<Step> steps = {
      {first, "undo", 409, "proposed"},     // not made yet
      {first, "approve", 200, "approved"},
      {first, "approve", 409, "approved"},  // twice
      {first, "reject", 409, "approved"},
      {first, "undo", 200, "undone"},
      {first, "undo", 409, "undone"},       // twice
      {first, "approve", 409, "undone"},
      {second, "reject", 200, "rejected"},
      {second, "reject", 409, "rejected"},
      {second, "approve", 409, "rejected"},
      {second, "undo", 409, "rejected"},
  };
  for (const auto& s : steps) {
    auto a = call(s.change, s.answer);
    EXPECT_EQ(a.status, s.code) << s.answer << " " << s.change << ": " << a.raw;
    if (s.code != 200) {
      EXPECT_TRUE(a.body["error"].is_string());
    }
    EXPECT_EQ(status(s.change), s.after) << s.answer;
  }
  // Undone, the transaction is back as it was before the approval and, like the rejected one,
  // waits for a category.
  EXPECT_FALSE(b.transaction(ids[0]).category_id);
  for (const auto& id : ids) EXPECT_EQ(b.transaction(id).review, ReviewReason::category);
  auto review = b.service.get(b.path("/review"), b.owner).body;
  EXPECT_EQ(review["need_category"].size(), 2u);
  EXPECT_EQ(review["count"], 2);
}

TEST(Changes, AppliedCategoryUndoesExactlyAndRefusesOnceChanged) {
  AiBudget b;
  b.service.post(b.path("/rules"), b.owner,
                 {{"text", "TESCO"}, {"op", "contains"}, {"direction", "out"},
                  {"category_id", b.category("Groceries")}, {"account_id", nullptr}});
  auto ids = b.import({{"Current", "2025-03-03", -2345, "CARD PAYMENT TO TESCO STORES 3341"},
                       {"Current", "2025-03-05", -500, "CARD PAYMENT TO TESCO STORES 3341"}});
  auto c = change_about(b, ids[0]);
  EXPECT_EQ(c["status"], "applied");
  EXPECT_EQ(c["actor"], "rule");
  EXPECT_EQ(b.transaction(ids[0]).cat_source, "rule");

  ASSERT_EQ(b.service.post(b.path("/changes/" + c["id"].get<std::string>() + "/undo"), b.owner).status, 200);
  auto t = b.transaction(ids[0]);
  EXPECT_FALSE(t.category_id);
  EXPECT_FALSE(t.cat_source);

  // The user changed the other one since: undoing would overwrite their choice.
  b.choose(ids[1], "Household");
  auto other = change_about(b, ids[1]);
  auto a = b.service.post(b.path("/changes/" + other["id"].get<std::string>() + "/undo"), b.owner);
  EXPECT_EQ(a.status, 409);
  EXPECT_EQ(std::to_string(*b.transaction(ids[1]).category_id), b.category("Household"));
}

TEST(Changes, RefusalsChangeNothing) {
  AiBudget b;
  b.settings({{"ai_auto", false}});
  auto ids = b.import({{"Current", "2025-03-03", -2345, "CARD PAYMENT TO TESCO STORES 3341"}});
  auto id = change_about(b, ids[0])["id"].get<std::string>();

  // Someone else's budget: as if the change did not exist.
  auto stranger = b.service.sign_in("stranger");
  auto theirs = b.service.ready_budget(stranger);
  EXPECT_EQ(b.service.post("/api/b/" + theirs + "/changes/" + id + "/approve", stranger).status, 404);
  EXPECT_EQ(b.service.post(b.path("/changes/" + id + "/approve"), stranger).status, 404);
  EXPECT_EQ(b.service.post(b.path("/changes/999999/approve"), b.owner).status, 404);
  // A category of no budget of ours.
  EXPECT_EQ(b.service.post(b.path("/changes/" + id + "/approve"), b.owner, {{"category_id", "999999"}}).status, 422);
  EXPECT_EQ(b.changes()[0]["status"], "proposed");

  // A member may sort transactions but not answer changes to the plan or the amounts.
  auto member = b.member();
  store::NewChange move;
  move.kind = ChangeKind::budget_move;
  move.status = ChangeStatus::proposed;
  move.actor = Actor::ai;
  move.target = "month";
  move.data = R"({"summary": "Move £10.00 from Eating out to Groceries?"})";
  auto move_id = std::to_string(b.store().record_change(std::stoll(b.budget), move));
  for (const char* answer : {"approve", "reject"}) {
    auto a = b.service.post(b.path("/changes/" + move_id + "/" + answer), member);
    EXPECT_EQ(a.status, 403) << answer;
    EXPECT_TRUE(a.body["error"].is_string());
  }
  EXPECT_EQ(b.service.post(b.path("/changes/" + id + "/approve"), member).status, 200);

  // Limits and kinds of the list.
  EXPECT_EQ(b.service.get(b.path("/changes?limit=0"), b.owner).status, 400);
  EXPECT_EQ(b.service.get(b.path("/changes?kind=nonsense"), b.owner).status, 400);
  EXPECT_EQ(b.service.get(b.path("/changes?limit=1"), b.owner).body["changes"].size(), 1u);
  EXPECT_EQ(b.changes("budget_move").size(), 1u);
}

TEST(Review, ApproveAllByKind) {
  AiBudget b;
  b.settings({{"ai_auto", false}});
  b.import({{"Current", "2025-03-03", -2345, "CARD PAYMENT TO TESCO STORES 3341"},
            {"Current", "2025-03-04", -1200, "CARD PAYMENT TO SAINSBURYS S/MKTS"},
            {"Current", "2025-03-05", -4000, "CARD PAYMENT TO SHELL PETROL"}});
  auto a = b.service.post(b.path("/review/approve-all"), b.owner, {{"kind", "transfer"}});
  EXPECT_EQ(a.body["approved"], 0);
  a = b.service.post(b.path("/review/approve-all"), b.owner, {{"kind", "categorise"}});
  EXPECT_EQ(a.body["approved"], 3);
  EXPECT_EQ(b.service.get(b.path("/review"), b.owner).body["count"], 0);
  EXPECT_EQ(b.service.post(b.path("/review/approve-all"), b.owner, json::object()).status, 400);
}

// A possible duplicate as the ledger flags it: the copy waits as a duplicate, and an earlier
// proposal about it may be waiting too.
std::string flag_duplicate(AiBudget& b, const std::string& copy, const std::string& original) {
  auto budget_id = std::stoll(b.budget);
  store::NewChange ch;
  ch.kind = ChangeKind::duplicate;
  ch.status = ChangeStatus::proposed;
  ch.actor = Actor::check;
  ch.target = "transaction";
  ch.target_id = copy;
  ch.data = json{{"summary", "This may be a second copy."}, {"other", original}}.dump();
  return std::to_string(b.store().record_change(budget_id, ch));
}

TEST(Review, DuplicatesAnsweredLeaveNothingStale) {
  AiBudget b;
  b.settings({{"ai_auto", false}});
  auto ids = b.import({{"Current", "2025-03-03", -2345, "CARD PAYMENT TO TESCO STORES 3341"},
                       {"Current", "2025-03-03", -2345, "CARD PAYMENT TO TESCO STORES 3341"},
                       {"Current", "2025-03-04", -1200, "CARD PAYMENT TO PRET A MANGER"},
                       {"Current", "2025-03-04", -1200, "CARD PAYMENT TO PRET A MANGER"}});
  ASSERT_EQ(b.service.get(b.path("/review/count"), b.owner).body["count"], 4);

  // Keeping both: the copy still needs its category looked at.
  auto keep = flag_duplicate(b, ids[1], ids[0]);
  ASSERT_EQ(b.service.post(b.path("/changes/" + keep + "/reject"), b.owner).status, 200);
  EXPECT_EQ(b.transaction(ids[1]).review, ReviewReason::category);

  // Removing the copy: its category proposal goes with it.
  auto drop = flag_duplicate(b, ids[3], ids[2]);
  ASSERT_EQ(b.service.get(b.path("/review/count"), b.owner).body["count"], 5);
  ASSERT_EQ(b.service.post(b.path("/changes/" + drop + "/approve"), b.owner).status, 200);
  EXPECT_EQ(b.service.get(b.path("/review/count"), b.owner).body["count"], 3);
  for (const auto& c : b.changes("categorise")) {
    if (c["target_id"] == ids[3]) {
      EXPECT_EQ(c["status"], "rejected");
    }
  }
}

// Two rows flagged as copies of each other: removing one leaves the other as the only copy,
// so it can't be removed too. Nor can a copy whose original was deleted by hand.
TEST(Review, ADuplicateIsNeverRemovedWhenItIsTheOnlyCopyLeft) {
  AiBudget b;
  b.settings({{"ai_auto", false}});
  auto ids = b.add({{"Current", "2025-03-03", -2345, "TESCO STORES 3341"},
                    {"Current", "2025-03-03", -2345, "CARD PAYMENT TO TESCO STORES 3341"},
                    {"Current", "2025-03-04", -1200, "PRET A MANGER", "", std::nullopt, "manual"},
                    {"Current", "2025-03-04", -1200, "PRET A MANGER LEEDS"}});
  auto one = flag_duplicate(b, ids[1], ids[0]);
  auto other = flag_duplicate(b, ids[0], ids[1]);
  ASSERT_EQ(b.service.post(b.path("/changes/" + one + "/approve"), b.owner).status, 200);
  auto refused = b.service.post(b.path("/changes/" + other + "/approve"), b.owner);
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(refused.body["error"].get<std::string>().find("only copy"), std::string::npos);
  EXPECT_EQ(b.service.get(b.path("/transactions/" + ids[0]), b.owner).status, 200);

  auto orphan = flag_duplicate(b, ids[3], ids[2]);
  ASSERT_EQ(b.service.del(b.path("/transactions/" + ids[2]), b.owner).status, 200);
  EXPECT_EQ(b.service.post(b.path("/changes/" + orphan + "/approve"), b.owner).status, 409);
  EXPECT_EQ(b.service.get(b.path("/transactions/" + ids[3]), b.owner).status, 200);
  for (const auto& c : b.changes("duplicate")) {
    if (c["id"] == orphan) {
      EXPECT_NE(c["status"], "approved");
    }
  }
}

// Removing a duplicate copy goes through the ledger's one removal: a transfer the copy was half
// of goes with it, so its other side is an ordinary payment again and counts as spending.
TEST(Review, RemovingACopyPairedAsATransferLeavesNoHalfPair) {
  AiBudget b;
  b.settings({{"ai_auto", false}});
  auto ids = b.add({{"Current", "2025-03-03", -5000, "TO SAVINGS"},
                    {"Current", "2025-03-03", -5000, "TO SAVINGS"},
                    {"Card", "2025-03-03", 5000, "FROM CURRENT"}});
  ASSERT_EQ(b.service.patch(b.path("/transactions/" + ids[1]), b.owner, {{"transfer", true}}).status, 200);
  ASSERT_TRUE(b.transaction(ids[2]).transfer_id);
  auto drop = flag_duplicate(b, ids[1], ids[0]);
  ASSERT_EQ(b.service.post(b.path("/changes/" + drop + "/approve"), b.owner).status, 200);
  EXPECT_EQ(b.service.get(b.path("/transactions/" + ids[1]), b.owner).status, 404);
  EXPECT_FALSE(b.transaction(ids[2]).transfer_id);
  EXPECT_EQ(b.transaction(ids[2]).review, ReviewReason::category);
  // The removal itself stays in the log.
  bool logged = false;
  for (const auto& c : b.changes("duplicate")) logged = logged || (c["target_id"] == ids[1] && c["status"] == "approved");
  EXPECT_TRUE(logged);
}

// Review and the log answer a page at a time, with the totals, so thousands waiting never
// means one huge answer.
TEST(Review, PagesWithTotals) {
  AiBudget b;
  b.settings({{"ai_auto", false}});
  b.import({{"Current", "2025-03-03", -2345, "CARD PAYMENT TO TESCO STORES 3341"},
            {"Current", "2025-03-04", -1200, "CARD PAYMENT TO PRET A MANGER"},
            {"Current", "2025-03-05", -890, "CARD PAYMENT TO BOOTS 1123"}});
  auto all = b.service.get(b.path("/review"), b.owner).body;
  const auto total = all["changes_total"].get<std::size_t>();
  ASSERT_GE(total, 2u);
  EXPECT_EQ(all["count"], total + all["need_total"].get<std::size_t>());
  // The totals are kept counts; the pages read what waits directly: the two agree.
  EXPECT_EQ(all["need_total"], all["need_category"].size());
  EXPECT_EQ(total, all["changes"].size());
  std::vector<std::string> paged;
  for (std::size_t offset = 0; offset < total; ++offset) {
    auto page = b.service.get(b.path("/review?limit=1&offset=" + std::to_string(offset)), b.owner).body;
    ASSERT_EQ(page["changes"].size(), 1u) << page;
    paged.push_back(page["changes"][0]["id"]);
  }
  for (std::size_t i = 0; i < total; ++i) EXPECT_EQ(paged[i], all["changes"][i]["id"]);

  auto log = b.service.get(b.path("/changes?limit=1&offset=1"), b.owner).body;
  EXPECT_EQ(log["changes"].size(), 1u);
  EXPECT_EQ(log["total"], b.service.get(b.path("/changes"), b.owner).body["changes"].size());
  for (const char* bad : {"/review?limit=0", "/review?offset=-1", "/changes?offset=x"})
    EXPECT_EQ(b.service.get(b.path(bad), b.owner).status, 400) << bad;
}

}  // namespace
}  // namespace ostrel::test
