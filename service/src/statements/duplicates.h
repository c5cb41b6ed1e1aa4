#pragma once
// Which rows of a new statement are already in the account.
//
// Overlapping statements must import with nothing counted twice and nothing real dropped. The
// same transaction exported twice may read differently (another format, another wording), so a
// row is skipped on evidence:
//   - the bank's own id, where both sides carry one;
//   - the balances: when the statement's balance and the account's agree at both ends of a
//     stretch of days, that stretch of the statement holds exactly what the account holds
//     there, so rows paired by amount inside it are the same transactions;
//   - the same account, day and amount with the same text once cleaned (one contained in the
//     other, or most words shared), matched one to one.
// What is left near a held row of the same amount is added but flagged as possible: the same
// day with unrelated wording, similar text a few days apart, or a row the statement holds more
// often than the account (two identical coffees in the file, one in the account).
#include <optional>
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

// What the balances can tell, when both are known.
struct Balances {
  // The statement's balance before its first row (ReadResult::opening).
  std::optional<Pence> opening;
  // The account's balance at the end of the day before the statement's first day. Left empty
  // when the account does not reach back that far (its opening date is later).
  std::optional<Pence> held_before;
};

enum class Verdict {
  fresh,      // new: add it
  duplicate,  // already there: skip it and count it
  possible,   // maybe already there: add it, flagged for review
};

// Why a row was skipped or flagged.
enum class Evidence {
  none,
  bank_id,    // the same id from the bank
  balances,   // the balances agree only if this row is the one held
  same_text,  // the same day, amount and text
  repeated,   // the file holds this payment more often than the account does (possible)
  same_day,   // the same day and amount, other wording (possible)
  nearby,     // similar text and the same amount a few days apart (possible)
};

struct DuplicateMatch {
  Verdict verdict = Verdict::fresh;
  int existing = -1;  // index into `existing` of the match, for duplicate and possible
  Evidence evidence = Evidence::none;
};

// One verdict per row of `rows`, in order. Each existing transaction matches at most one row.
// `existing` must hold every transaction of the account dated within the rows' days (a few days
// either side are looked at too).
std::vector<DuplicateMatch> find_duplicates(const std::vector<Existing>& existing, const std::vector<Row>& rows,
                                            const Balances& balances = {});

// Whether two texts of one bank name the same payment once cleaned: equal, one contained in the
// other, or sharing most of their words.
bool same_text(const std::string& payee_a, const std::string& description_a, const std::string& payee_b,
               const std::string& description_b);

}  // namespace ostrel::statements
