#pragma once
// What the ledger's route files share: the JSON shapes of its records.
#include <nlohmann/json.hpp>

#include "store/store.h"

namespace ostrel::ledger {

// The Transaction record as the client reads it.
nlohmann::json transaction_json(const store::Store::Transaction& t);
// A Change record (the change log's own shape; `undo` stays inside the service).
nlohmann::json change_json(const store::Change& c);

}  // namespace ostrel::ledger
