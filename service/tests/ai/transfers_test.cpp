#include "ai/transfers.h"

#include <gtest/gtest.h>

#include "test_dates.h"

namespace ostrel::ai {
namespace {

using testing::d;

Transaction tx(std::string id, std::string account, const char* date, Pence amount, std::string description) {
  Transaction t;
  t.id = std::move(id);
  t.account_id = std::move(account);
  t.date = d(date);
  t.amount = amount;
  t.description = std::move(description);
  return t;
}

TEST(Transfers, PairsCardRepaymentsAndSavingsMovesAcrossAccounts) {
  std::vector<Transaction> txs = {
      tx("c1", "current", "2025-03-03", -25000, "DD BARCLAYCARD"),
      tx("k1", "card", "2025-03-04", 25000, "PAYMENT RECEIVED - THANK YOU"),
      tx("c2", "current", "2025-03-07", -10000, "TFR TO SAVINGS 40112233"),
      tx("s1", "savings", "2025-03-07", 10000, "TRANSFER FROM 20-11-22 12345678"),
      tx("c3", "current", "2025-03-08", -4213, "CARD PAYMENT TO TESCO STORES 3341"),
  };
  auto pairs = find_transfers(txs);
  ASSERT_EQ(pairs.size(), 2u);
  for (const auto& p : pairs) {
    EXPECT_GE(p.confidence, 0.9);
    EXPECT_TRUE((p.out_id == "c1" && p.in_id == "k1") || (p.out_id == "c2" && p.in_id == "s1"));
  }
}

TEST(Transfers, LeavesAloneWhatCannotBeOneMove) {
  std::vector<Transaction> txs = {
      tx("a", "current", "2025-03-01", -5000, "TRANSFER"),
      tx("b", "current", "2025-03-01", 5000, "TRANSFER"),            // same account
      tx("c", "savings", "2025-03-09", 5000, "TRANSFER"),            // eight days later
      tx("d", "savings", "2025-02-26", 5000, "TRANSFER"),            // three days before
      tx("e", "savings", "2025-03-02", 4999, "TRANSFER"),            // another amount
  };
  EXPECT_TRUE(find_transfers(txs).empty());

  Transaction marked = tx("f", "savings", "2025-03-01", 5000, "TRANSFER");
  marked.transfer = true;
  EXPECT_TRUE(find_transfers({txs[0], marked}).empty());
}

TEST(Transfers, EachSideIsUsedOnceAndDoubtLowersConfidence) {
  // One £50 out, two £50 in on other accounts, no words to go by: one pair, and not a sure one.
  std::vector<Transaction> txs = {
      tx("out", "current", "2025-03-10", -5000, "FPO J SMITH"),
      tx("in1", "savings", "2025-03-10", 5000, "FPI J SMITH"),
      tx("in2", "card", "2025-03-11", 5000, "REFUND"),
  };
  auto pairs = find_transfers(txs, {.min_confidence = 0});
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].in_id, "in1");
  EXPECT_LT(pairs[0].confidence, 0.5);
  EXPECT_TRUE(find_transfers(txs).empty());  // too doubtful to be worth a question

  // A friend paying back their share of a card purchase is not a transfer.
  EXPECT_TRUE(find_transfers({tx("buy", "card", "2025-03-10", -2750, "TICKETMASTER UK LONDON GB"),
                              tx("back", "current", "2025-03-11", 2750, "FPI SARAH JONES REF TICKETS")})
                  .empty());

  // The same move with words that say so, a day apart, is sure enough to make by itself.
  auto sure = find_transfers({tx("o", "current", "2025-03-10", -5000, "MOBILE BANKING TRANSFER"),
                              tx("i", "savings", "2025-03-11", 5000, "FROM A/C 12345678")});
  ASSERT_EQ(sure.size(), 1u);
  EXPECT_GE(sure[0].confidence, 0.9);
}

TEST(Duplicates, ScoreTheSamePaymentSeenTwice) {
  Transaction a = tx("a", "current", "2025-03-10", -1299, "PAYPAL *NETFLIX");
  struct Case {
    Transaction other;
    double min, max;
  } cases[] = {
      {tx("b", "current", "2025-03-10", -1299, "NETFLIX.COM"), 0.9, 1.0},
      {tx("b", "current", "2025-03-12", -1299, "NETFLIX.COM 866-579-7172"), 0.6, 0.9},
      {tx("b", "current", "2025-03-10", -1299, "SPOTIFY"), 0.6, 0.75},
      {tx("b", "card", "2025-03-10", -1299, "NETFLIX.COM"), 0.0, 0.0},
      {tx("b", "current", "2025-03-10", -1300, "NETFLIX.COM"), 0.0, 0.0},
      {tx("b", "current", "2025-03-14", -1299, "NETFLIX.COM"), 0.0, 0.0},
  };
  for (const auto& c : cases) {
    double s = duplicate_score(a, c.other);
    EXPECT_GE(s, c.min) << c.other.description << " " << format_date(c.other.date);
    EXPECT_LE(s, c.max) << c.other.description << " " << format_date(c.other.date);
  }
}

}  // namespace
}  // namespace ostrel::ai
