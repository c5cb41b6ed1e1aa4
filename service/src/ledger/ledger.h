#pragma once
// What the ledger's route files share: the JSON shapes of its records.
#include <nlohmann/json.hpp>

#include "store/store.h"

namespace ostrel::ledger {

// The Transaction record as the client reads it.
nlohmann::json transaction_json(const store::Transaction& t);

}  // namespace ostrel::ledger

namespace ostrel::ledger {

// After transactions were removed: proposals that refer to a transaction that is gone can no
// longer be answered, so they are withdrawn (turned down, with nobody's name). A possible copy
// whose original went is the only one left: it stops waiting as a duplicate. How many were
// withdrawn. Runs inside the removal's all-or-nothing unit.
int withdraw_unanswerable(store::Store& store, store::Id budget_id);

}  // namespace ostrel::ledger
