#pragma once
// Transfers between the user's own accounts (card repayments, savings moves) and possible
// duplicates.
#include <string>
#include <vector>

#include "ai/types.h"

namespace ostrel::ai {

struct TransferOptions {
  int max_days = 4;  // the money in may arrive this many days after the money out (or 1 before)
  double min_confidence = 0.5;  // pairs less likely than this are not worth a question
};

struct TransferPair {
  std::string out_id;  // the money-out side
  std::string in_id;   // the money-in side
  double confidence = 0;
};

// Pairs of opposite amounts on two different accounts of the budget (all accounts given are the
// user's own) within a few days of each other. Each transaction is in at most one pair; the
// surest pairs are taken first. Transactions already marked as transfers, and those with a
// planned item, are left alone. Confidence rises with words that say "transfer" or name a card
// or savings move, and falls with the days between the two sides, round amounts, a side that is
// a purchase from a known merchant (a friend paying back their share of a meal is not a
// transfer), and other transactions that could pair just as well.
std::vector<TransferPair> find_transfers(const std::vector<Transaction>& transactions,
                                         const TransferOptions& options = {});

// How likely `incoming` (new from a statement) is the same payment as `existing`, from 0 to 1:
// 0 unless both are on the same account with the same amount within 3 days; higher for the
// same day and the same payee.
double duplicate_score(const Transaction& existing, const Transaction& incoming);

}  // namespace ostrel::ai
