#pragma once
// What the ledger's route files share: the JSON shapes of its records.
#include <nlohmann/json.hpp>

#include "store/store.h"

namespace ostrel::ledger {

// The Transaction record as the client reads it.
nlohmann::json transaction_json(const store::Transaction& t);

}  // namespace ostrel::ledger
