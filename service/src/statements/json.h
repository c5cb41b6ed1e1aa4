#pragma once
// The reader's results in the JSON shapes the Import record carries, and the column mapping a
// user sends back (POST /imports/{id}/mapping), read with a sentence for anything mistyped.
#include <nlohmann/json.hpp>
#include <string>

#include "common/result.h"
#include "statements/read.h"

namespace ostrel::statements {

// {"date": 0, "date_format": "DMY", "payee": null, …, "direction": null, "invert": false}: all
// ten keys.
nlohmann::json mapping_to_json(const Mapping& m);
// {"suggested": {…}, "by": "ai", "confidence": 0.7}
nlohmann::json suggestion_to_json(const Suggestion& s);
// {"date": "2025-03-14", "payee": …, "description": …, "amount": -1234, "balance": null}
nlohmann::json row_to_json(const Row& r);
// {"opening": 100000, "closing": null}, or null when the statement gave neither.
nlohmann::json statement_to_json(const ReadResult& r);

// The `mapping` object of the request body. Column keys left out count as no column;
// `date_format` left out is DMY and `invert` false. A mistyped value gives the sentence that
// names it. Whether the columns suit the file is read_statement's to say (options.mapping).
Result<Mapping> mapping_from_json(const nlohmann::json& mapping);

}  // namespace ostrel::statements
