#pragma once
// Re-planning: when a spending category goes over budget, money moves into it from flexible
// categories, in cover order (lowest priority first), never from fixed or protected ones and
// never leaving a source with less than it still needs (its spent plus what is still planned).
// Every re-plan records the amounts before and after, so undoing it restores them exactly.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ai/types.h"
#include "common/result.h"

namespace ostrel::ai {

// One category's month, as sizes without sign.
struct CategoryMonth {
  Category category;
  Pence budgeted = 0;
  Pence spent = 0;
  Pence planned_left = 0;
};

struct Move {
  Pence amount = 0;  // positive pence
  std::string from;  // category id
  std::string to;    // category id
};

struct Replan {
  std::string category_id;  // the category covered
  Pence over = 0;           // how much it needed: spent + planned_left - budgeted
  Pence covered = 0;        // how much the moves found (may be less than `over`)
  std::vector<Move> moves;
  std::map<std::string, Pence> before;  // budgeted of every category touched, before
  std::map<std::string, Pence> after;   // and after
};

// Covers every spending category that is not protected and whose spending is above its budget, essentials first (highest
// priority number first, then the order given), each from what the flexible categories can
// spare at that point. Categories nothing can cover get no re-plan. The month's amounts are
// not changed: apply each re-plan's `after`.
std::vector<Replan> plan_replans(const std::vector<CategoryMonth>& month);

// Undoing a re-plan: each move taken back from the amounts as they are now, so when nothing else
// changed since, the touched categories get exactly their `before`; a re-plan made later that
// drew on the same categories stays as it was. Refused with a sentence when a touched category
// is gone or taking a move back would leave an amount below zero.
Result<std::map<std::string, Pence>> undo_replan(const Replan& replan, const std::map<std::string, Pence>& current);

}  // namespace ostrel::ai
