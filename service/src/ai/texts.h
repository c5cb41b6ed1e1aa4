#pragma once
// The sentences a Change record carries (`data.summary` and `data.reason`) for the AI's kinds of
// change, in plain British English. Names come in as the user sees them (category and account
// names, payees from display_name); money as signed pence.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/categorise.h"
#include "ai/recurring.h"
#include "ai/replan.h"

namespace ostrel::ai {

struct ChangeText {
  std::string summary;
  std::string reason;  // may be empty
};

// A category set (`applied` true) or proposed. `rule_words` is the deciding rule's words when
// the choice came from a rule.
ChangeText categorise_text(std::string_view payee, std::string_view category, const Choice& choice, bool applied,
                           std::string_view rule_words = {});

// Money moved between two of the user's own accounts; `days` between the two sides.
ChangeText transfer_text(Pence amount, std::string_view from_account, std::string_view to_account, int days,
                         bool applied);

// A regular payment added to the plan or proposed.
ChangeText planned_new_text(const RegularPayment& payment, bool applied);

// A planned item's amount (and for a bill that varies, its tolerance) changed or proposed to change.
ChangeText planned_update_text(std::string_view name, const PriceChange& change, bool applied);

// A planned item learning the words another series of its payments reads ("SCC REVENUES" for
// "Sheffield City Council"), with `payments` of them matched to it.
ChangeText planned_words_text(std::string_view name, std::string_view words, std::size_t payments, bool applied);

// A re-plan; `name_of` gives a category's name from its id.
ChangeText budget_move_text(const Replan& replan, const std::function<std::string(const std::string&)>& name_of,
                            bool applied);

// A rule learned from the user's choice.
ChangeText rule_learned_text(std::string_view payee, std::string_view category);

// "every month", "every 2 weeks", … for a plan frequency key.
std::string frequency_words(std::string_view freq);

}  // namespace ostrel::ai
