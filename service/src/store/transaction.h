#pragma once
// The transaction record: what imports and entry add, and what the ledger, Review and the AI's
// passes read (payee, description and memo opened).
#include <optional>
#include <string>

#include "common/date.h"
#include "common/vocabulary.h"
#include "store/base.h"

namespace ostrel::store {

struct NewTransaction {
  Id account_id = 0;
  std::string date;  // YYYY-MM-DD
  Pence amount = 0;
  std::string payee;
  std::string description;
  std::optional<std::string> memo;
  std::optional<Id> category_id;
  std::optional<std::string> cat_source;
  std::optional<double> cat_confidence;
  std::string source = "manual";  // import or manual
  std::optional<Id> import_id;
  std::optional<std::int64_t> import_row;
  std::optional<Pence> statement_balance;
  std::optional<ReviewReason> review;
  std::optional<Id> created_by;
};

// One transaction, with payee, description and memo opened: what the ledger lists and what the
// AI's passes read.
struct Transaction {
  Id id = 0;
  Id account_id = 0;
  std::string date;
  Pence amount = 0;
  std::string payee;
  std::string description;
  std::optional<std::string> memo;
  std::optional<Id> category_id;
  std::optional<std::string> cat_source;
  std::optional<double> cat_confidence;
  std::optional<Id> transfer_id;
  std::optional<Id> planned_id;
  std::optional<std::string> planned_date;
  std::optional<ReviewReason> review;
  std::string source;
  std::optional<Id> import_id;
  std::optional<Id> created_by;
  std::string created_at;
  bool ai_seen = false;  // the AI's pass has looked at it
};

}  // namespace ostrel::store
