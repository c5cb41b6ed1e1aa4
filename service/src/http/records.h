#pragma once
// The records several areas answer with, each in its one wire form: a Change (the AI log,
// Review, Home, a transaction's detail) and a Transaction (the ledger's list and detail, Review).
#include <nlohmann/json.hpp>

#include "store/changes.h"
#include "store/transaction.h"

namespace ostrel::http {

// `data` as a JSON object; `can_undo` says whether the AI log offers Undo.
nlohmann::json change_json(const store::Change& c);
// Unset members are null, but for `import_id`, which only an imported transaction has.
nlohmann::json transaction_json(const store::Transaction& t);

}  // namespace ostrel::http
