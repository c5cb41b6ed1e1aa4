#pragma once
// The AI's pass over a budget's new transactions, run on the job worker after an import or a
// transaction entered by hand, and learning from the user's category choices.
#include <optional>
#include <string>

#include "store/store.h"

namespace ostrel::aiwire {

// What one pass did, for the log and the benchmark.
struct PassCounts {
  int seen = 0;
  int categorised = 0;  // applied by a rule, a learned payee or the classifier
  int proposed = 0;     // categories waiting in Review
  int need_category = 0;
  int transfers = 0;    // pairs marked
  int transfers_proposed = 0;
  int matched = 0;       // payments matched to planned items
  int planned_new = 0;   // regular payments added to the plan
  int planned_proposed = 0;
  int planned_update = 0;  // planned amounts changed to a new price
  int planned_update_proposed = 0;
  int replans = 0;     // budget moves made or proposed
  int unexpected = 0;  // unplanned spending pointed out
  int notes = 0;       // weekly and month-end notes written
};

// Works through every transaction of the budget the AI has not seen yet. All its writes land
// together or not at all.
PassCounts run_pass(store::Store& store, store::Id budget_id);

// Learns a rule for the transaction's payee when the user chose `category_id` for a transaction
// whose category the AI chose, or that had none. True when a rule was learned (or updated).
bool learn_from_choice(store::Store& store, store::Id budget_id, store::Id transaction_id,
                       std::optional<store::Id> before,
                       const std::optional<std::string>& before_source,
                       std::optional<store::Id> category_id);

// A transaction's category settled by someone other than the AI: proposals about it are
// answered (approved when they proposed that category) and it no longer waits for a category.
void settle_category(store::Store& store, store::Id budget_id, const store::Transaction& t,
                     std::optional<store::Id> category_id);

// A rule run over the budget's existing transactions: those it decides and whose category was
// not chosen by the user get its category. How many it changed.
int apply_rule(store::Store& store, store::Id budget_id, store::Id rule_id);

}  // namespace ostrel::aiwire
