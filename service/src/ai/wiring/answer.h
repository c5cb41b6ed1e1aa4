#pragma once
// What every kind's answer (approve, reject, undo) is built from. Answers run inside one
// all-or-nothing unit (http::all_or_nothing): each step returns a refusal rather than going on,
// and a refusal undoes whatever the answer had written.
#include <string>

#include "ai/wiring/convert.h"
#include "ai/wiring/decide.h"

namespace ostrel::ai {

// The JSON object in a change's data or undo text; an empty object when it is not one.
json parse_object(const std::string& text);
// The change, or refused as not found.
http::Answer<store::Change> load(store::ChangeLog& store, store::Id budget_id, store::Id change_id);
// The transaction whose id text is given, or refused with `gone`.
http::Answer<store::Transaction> load_transaction(store::AiStore& store, store::Id budget_id,
                                                  const json& id_text_value, const char* gone);
// Moves the change on from the status it was read with; refused when someone answered first.
http::Refused move_status(store::ChangeLog& store, store::Id budget_id, const store::Change& c,
                          ChangeStatus to, store::Id user_id);
// Takes back what the AI made or asked, with nobody deciding: marked withdrawn, with `reason`
// for why, a proposal turned down and a change made undone.
void withdraw(store::ChangeLog& store, store::Id budget_id, const store::Change& c,
              const std::string& reason);
// Refused unless the category (when one is named) is the budget's.
http::Refused check_category(store::BudgetStore& store, store::Id budget_id, std::optional<store::Id> id);

// A refusal with the "conflict" fault: the budget changed since, so this can no longer be done.
inline http::Refusal conflict(std::string sentence) { return {http::Fault::conflict, std::move(sentence)}; }

}  // namespace ostrel::ai
