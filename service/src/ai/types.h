#pragma once
// The plain records the AI works on. The service fills them from its store; the AI never reads
// or writes storage itself.
#include <optional>
#include <string>

#include "common/date.h"

namespace ostrel::ai {

struct Category {
  std::string id;
  std::string name;
  bool income = false;     // kind "income"; everything else is spending
  bool flexible = false;   // may cover overspending elsewhere
  bool protected_ = false; // never used to cover, changed only by the user
  int priority = 100;      // cover order: lower numbers are taken first
};

struct Transaction {
  std::string id;
  std::string account_id;
  Date date{};
  Pence amount = 0;  // money in positive, money out negative
  std::string payee;
  std::string description;
  std::string category_id;  // empty: no category
  bool transfer = false;    // one side of a transfer between the user's own accounts
  std::string planned_id;   // the planned item this payment paid; empty: none
};

// The budget's settings that steer what the AI may do by itself.
struct AiSettings {
  bool ai_auto = true;
  double ai_threshold = 0.9;
  bool replan = true;
  Pence unexpected_pence = 0;
  bool summaries = true;
};

// What to do with one of the AI's findings.
enum class Action {
  apply,         // make the change now (status "applied")
  propose,       // put it in Review (status "proposed")
  need_category  // no idea at all: the transaction waits for the user's category
};

// At or above the threshold with `ai_auto` on: apply; otherwise propose; no confidence (the AI
// has no idea): need a category.
inline Action decide(std::optional<double> confidence, const AiSettings& settings) {
  if (!confidence) return Action::need_category;
  if (settings.ai_auto && *confidence >= settings.ai_threshold) return Action::apply;
  return Action::propose;
}

}  // namespace ostrel::ai
