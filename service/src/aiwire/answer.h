#pragma once
// What every kind's answer (approve, reject, undo) is built from. Answers run inside one
// all-or-nothing unit: `refuse` throws, the unit rolls back and the caller gets the sentence.
#include <stdexcept>
#include <string>

#include "aiwire/convert.h"
#include "aiwire/decide.h"

namespace ostrel::aiwire {

struct Refused : std::runtime_error {
  Refusal refusal;
  explicit Refused(Refusal r) : std::runtime_error(r.sentence), refusal(std::move(r)) {}
};

[[noreturn]] void refuse(http::Fault fault, std::string sentence);

// The JSON object in a change's data or undo text; an empty object when it is not one.
json parse_object(const std::string& text);
// The change, or refused as not found.
store::Change load(store::ChangeLog& store, store::Id budget_id, store::Id change_id);
// The transaction whose id text is given, or refused with `gone`.
store::Transaction load_transaction(store::AiStore& store, store::Id budget_id,
                                      const json& id_text_value, const char* gone);
// Moves the change on from the status it was read with; refused when someone answered first.
void move_status(store::ChangeLog& store, store::Id budget_id, const store::Change& c,
                 ChangeStatus to, store::Id user_id);
// Refused unless the category (when one is named) is the budget's.
void check_category(store::BudgetStore& store, store::Id budget_id, std::optional<store::Id> id);

}  // namespace ostrel::aiwire
