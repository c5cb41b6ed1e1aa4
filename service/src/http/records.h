#pragma once
// The records several areas answer with, each in its one wire form: a Change (the AI log,
// Review, Home, a transaction's detail) and a Transaction (the ledger's list and detail, Review).
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "http/json_text.h"
#include "store/changes.h"
#include "store/transaction.h"

namespace ostrel::http {

// `data` as a JSON object; `can_undo` says whether the AI log offers Undo.
nlohmann::json change_json(const store::Change& c);
// The same record as JSON text, its `data` written as the store keeps it (a JSON object it wrote
// itself) rather than parsed and written again: lists of hundreds of changes stay quick.
std::string change_text(const store::Change& c);
// A list of records as a JSON array's text, or written into a longer answer.
std::string transactions_text(const std::vector<store::Transaction>& transactions);
void write_changes(JsonText& out, const std::vector<store::Change>& changes);
void write_transactions(JsonText& out, const std::vector<store::Transaction>& transactions);
// Unset members are null, but for `import_id`, which only an imported transaction has.
nlohmann::json transaction_json(const store::Transaction& t);

}  // namespace ostrel::http
