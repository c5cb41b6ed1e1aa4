#include "common/vocabulary.h"

#include <array>
#include <utility>

namespace ostrel {
namespace {

template <class E, std::size_t N>
using Table = std::array<std::pair<E, std::string_view>, N>;

constexpr Table<ChangeKind, 11> change_kinds{{
    {ChangeKind::categorise, "categorise"},
    {ChangeKind::match, "match"},
    {ChangeKind::transfer, "transfer"},
    {ChangeKind::duplicate, "duplicate"},
    {ChangeKind::budget_move, "budget_move"},
    {ChangeKind::planned_new, "planned_new"},
    {ChangeKind::planned_update, "planned_update"},
    {ChangeKind::unexpected, "unexpected"},
    {ChangeKind::rule_learned, "rule_learned"},
    {ChangeKind::verify, "verify"},
    {ChangeKind::summary, "summary"},
}};

constexpr Table<ChangeStatus, 5> change_states{{
    {ChangeStatus::applied, "applied"},
    {ChangeStatus::proposed, "proposed"},
    {ChangeStatus::approved, "approved"},
    {ChangeStatus::rejected, "rejected"},
    {ChangeStatus::undone, "undone"},
}};

constexpr Table<Actor, 4> actors{{
    {Actor::ai, "ai"},
    {Actor::plan, "plan"},
    {Actor::rule, "rule"},
    {Actor::check, "check"},
}};

constexpr Table<ImportStatus, 7> import_states{{
    {ImportStatus::reading, "reading"},
    {ImportStatus::mapping, "mapping"},
    {ImportStatus::check, "check"},
    {ImportStatus::done, "done"},
    {ImportStatus::failed, "failed"},
    {ImportStatus::undone, "undone"},
    {ImportStatus::discarded, "discarded"},
}};

constexpr Table<ReviewReason, 2> review_reasons{{
    {ReviewReason::category, "category"},
    {ReviewReason::duplicate, "duplicate"},
}};

template <class E, std::size_t N>
constexpr std::string_view name_in(const Table<E, N>& table, E value) {
  for (const auto& [e, name] : table)
    if (e == value) return name;
  return {};
}

template <class E, std::size_t N>
constexpr std::optional<E> find_in(const Table<E, N>& table, std::string_view text) {
  for (const auto& [e, name] : table)
    if (name == text) return e;
  return std::nullopt;
}

}  // namespace

std::string_view wire_name(ChangeKind kind) { return name_in(change_kinds, kind); }
std::string_view wire_name(ChangeStatus status) { return name_in(change_states, status); }
std::string_view wire_name(Actor actor) { return name_in(actors, actor); }
std::string_view wire_name(ImportStatus status) { return name_in(import_states, status); }
std::string_view wire_name(ReviewReason reason) { return name_in(review_reasons, reason); }

template <>
std::optional<ChangeKind> from_wire(std::string_view text) { return find_in(change_kinds, text); }
template <>
std::optional<ChangeStatus> from_wire(std::string_view text) { return find_in(change_states, text); }
template <>
std::optional<Actor> from_wire(std::string_view text) { return find_in(actors, text); }
template <>
std::optional<ImportStatus> from_wire(std::string_view text) { return find_in(import_states, text); }
template <>
std::optional<ReviewReason> from_wire(std::string_view text) { return find_in(review_reasons, text); }

bool undoable(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::categorise:
    case ChangeKind::match:
    case ChangeKind::transfer:
    case ChangeKind::budget_move:
    case ChangeKind::planned_new:
    case ChangeKind::planned_update:
      return true;
    default:
      return false;
  }
}

bool can_undo(ChangeKind kind, ChangeStatus status) {
  return undoable(kind) && (status == ChangeStatus::applied || status == ChangeStatus::approved);
}

bool managers_only(ChangeKind kind) {
  return kind == ChangeKind::budget_move || kind == ChangeKind::planned_new ||
         kind == ChangeKind::planned_update;
}

}  // namespace ostrel
