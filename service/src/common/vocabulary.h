#pragma once
// The words the service stores and sends for change kinds, change states, actors, import states
// and the reasons a transaction waits in Review. Code speaks the enums; the texts exist only in the
// tables of vocabulary.cpp, which the database's CHECK constraints and the client also use.
#include <optional>
#include <string_view>

namespace ostrel {

enum class ChangeKind {
  categorise,
  match,
  transfer,
  duplicate,
  budget_move,
  planned_new,
  planned_update,
  unexpected,
  rule_learned,
  verify,
  summary,
};

enum class ChangeStatus { applied, proposed, approved, rejected, undone };

// Who made a change: the AI, the plan's matching, a rule, or a balance check.
enum class Actor { ai, plan, rule, check };

enum class ImportStatus { reading, mapping, check, done, failed, undone, discarded };

// Why a transaction waits in Review.
enum class ReviewReason { category, duplicate };

std::string_view wire_name(ChangeKind kind);
std::string_view wire_name(ChangeStatus status);
std::string_view wire_name(Actor actor);
std::string_view wire_name(ImportStatus status);
std::string_view wire_name(ReviewReason reason);

// The enum named by a wire text, or nullopt for a text that names none.
template <class E>
std::optional<E> from_wire(std::string_view text);

// Kinds the service knows how to reverse.
bool undoable(ChangeKind kind);
// Only a change that was actually made, of a kind that can be reversed, can be undone.
bool can_undo(ChangeKind kind, ChangeStatus status);
// Kinds that change the budget's plan or amounts, which only owners and admins decide.
bool managers_only(ChangeKind kind);

}  // namespace ostrel
