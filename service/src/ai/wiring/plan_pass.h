#pragma once
// The plan's side of the AI's pass: new payments matched to the planned items they paid,
// regular payments spotted in the statements (`planned_new`) and planned items whose payments
// moved to a new amount (`planned_update`), with the answers to those changes.
#include <map>
#include <set>
#include <vector>

#include "ai/recurring.h"
#include "ai/wiring/pass.h"
#include "http/refusal.h"
#include "store/store.h"

namespace ostrel::ai {

// Matches the new payments `fresh` to the planned items they pay. Runs inside one of the pass's
// short units, after transfers and before categories. Matched payments that took their item's
// category are updated through `by_id` (the pass's own copies by id) as well, so the
// categorising that follows leaves them alone.
void plan_match(store::Store& store, store::Id budget_id,
                std::map<store::Id, store::Transaction*>& by_id, const std::set<store::Id>& fresh,
                PassCounts& counts);

// Regular payments and price changes spotted in the budget's recent history (read here, the
// years before its newest payment), once the new payments `fresh` are matched and categorised:
// run once per pass, in a unit of its own.
void plan_spot(store::Store& store, store::Id budget_id, const std::set<store::Id>& fresh,
               PassCounts& counts, const ai::RegularHints& hints);

// Answers, each run inside decide.cpp's all-or-nothing unit: a refusal they return undoes it.
// Approving a proposed match is refused when the payment pays something already or its due
// date has been paid since: one payment pays one date, one date is paid once.
http::Refused approve_match(store::Store& store, store::Id budget_id, const store::Change& c, store::Id user_id);
http::Refused undo_match(store::Store& store, store::Id budget_id, const store::Change& c, store::Id user_id);
http::Refused approve_planned_new(store::Store& store, store::Id budget_id, const store::Change& c,
                                  store::Id user_id);
http::Refused undo_planned_new(store::Store& store, store::Id budget_id, const store::Change& c,
                               store::Id user_id);
http::Refused approve_planned_update(store::Store& store, store::Id budget_id, const store::Change& c,
                                     store::Id user_id);
http::Refused undo_planned_update(store::Store& store, store::Id budget_id, const store::Change& c,
                                  store::Id user_id);

}  // namespace ostrel::ai
