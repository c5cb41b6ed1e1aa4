#pragma once
// Which rows of a new statement are already in the account.
//
// Overlapping statements must import with nothing counted twice and nothing real dropped: the
// same transaction in both files is skipped, while two genuine identical payments on one day are
// matched one to one (a file holding two £3.40 coffees on the 14th, against an account holding
// one, adds the second).
#include <string>
#include <vector>

#include "statements/read.h"

namespace ostrel::statements {

// A transaction already in the account.
struct Existing {
  Date date;
  Pence amount = 0;
  std::string payee;
  std::string description;
  std::string bank_id;  // empty when the bank gave none
};

enum class Verdict {
  fresh,      // new: add it
  duplicate,  // already there: skip it and count it
  possible,   // very likely already there but not certain: add it, flagged for review
};

struct DuplicateMatch {
  Verdict verdict = Verdict::fresh;
  int existing = -1;  // index into `existing` of the match, for duplicate and possible
};

// One verdict per row of `rows`, in order. Each existing transaction matches at most one row.
std::vector<DuplicateMatch> find_duplicates(const std::vector<Existing>& existing, const std::vector<Row>& rows);

}  // namespace ostrel::statements
