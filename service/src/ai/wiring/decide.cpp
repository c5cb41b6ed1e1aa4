#include "ai/wiring/decide.h"

#include "ai/categorise.h"
#include "ai/texts.h"
#include "ai/wiring/answer.h"
#include "ai/wiring/budget_pass.h"
#include "ai/wiring/pass.h"
#include "ai/wiring/plan_pass.h"
#include "store/store.h"

namespace ostrel::ai {

using http::Fault;
using http::Refusal;
using http::Refused;
using http::id_text;
using TransactionChange = store::LedgerStore::TransactionChange;

namespace {

constexpr const char* managers_sentence =
    "Only this budget's owners and admins can answer changes to the plan or the budget's amounts.";

std::string decided_sentence(ChangeStatus status) {
  if (status == ChangeStatus::approved) return "This change was approved already.";
  if (status == ChangeStatus::rejected) return "This change was turned down already.";
  if (status == ChangeStatus::undone) return "This change was undone already.";
  return "This change was made already, so there is nothing to answer.";
}

}  // namespace

json parse_object(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  return j.is_object() ? j : json::object();
}

http::Answer<store::Change> load(store::ChangeLog& store, store::Id budget_id, store::Id change_id) {
  auto found = store.change(budget_id, change_id);
  if (!found) return Refusal{Fault::not_found, "There's no such change."};
  return *found;
}

http::Answer<store::Transaction> load_transaction(store::AiStore& store, store::Id budget_id,
                                                  const json& id_text_value, const char* gone) {
  auto id = optional_id(id_text_value);
  if (!id) return conflict(gone);
  auto found = store.ai_transactions(budget_id, std::vector<store::Id>{*id});
  if (found.empty()) return conflict(gone);
  return found.front();
}

Refused move_status(store::ChangeLog& store, store::Id budget_id, const store::Change& c,
                    ChangeStatus to, store::Id user_id) {
  if (!store.set_change_status(budget_id, c.id, c.status, to, user_id))
    return conflict("This change was answered a moment ago.");
  return std::nullopt;
}

void withdraw(store::ChangeLog& store, store::Id budget_id, const store::Change& c,
              const std::string& reason) {
  json data = parse_object(c.data);
  data["withdrawn"] = true;
  data["reason"] = reason;
  store.set_change_status(budget_id, c.id, c.status,
                          c.status == ChangeStatus::proposed ? ChangeStatus::rejected
                                                             : ChangeStatus::undone,
                          std::nullopt);
  store.update_change(budget_id, c.id, data.dump(), c.undo);
}

Refused check_category(store::BudgetStore& store, store::Id budget_id, std::optional<store::Id> id) {
  if (!id) return std::nullopt;
  for (const auto& c : store.categories(budget_id))
    if (c.id == *id) return std::nullopt;
  return Refusal{Fault::unprocessable, "That category isn't in this budget."};
}

namespace {

constexpr const char* transaction_gone = "The transaction this change was about has been removed.";

Refused approve_categorise(store::Store& store, store::Id budget_id, const store::Change& c,
                           const Approval& approval, store::Id user_id) {
  json data = parse_object(c.data);
  auto t = load_transaction(store, budget_id, c.target_id ? json(*c.target_id) : json(nullptr),
                            transaction_gone);
  if (!t) return t.refusal();
  auto proposed = optional_id(data.value("after", json::object()).value("category_id", json(nullptr)));
  bool other = approval.other_category && approval.category_id != proposed;
  auto category = other ? approval.category_id : proposed;
  if (auto no = check_category(store, budget_id, category)) return no;
  std::optional<std::string> source;
  std::optional<double> confidence;
  if (category) {
    source = other ? "user" : "ai";
    if (!other) confidence = c.confidence;
  }
  if (auto no = move_status(store, budget_id, c, ChangeStatus::approved, user_id)) return no;
  auto settled = TransactionChange::category(category, source, confidence);
  settled.set_review = true;  // and it waits no more
  store.change_transaction(budget_id, t->id, settled);
  data["after"] = {{"category_id", id_or_null(category)}};
  json undo = {{"transaction", id_text(t->id)},
               {"before",
                {{"category_id", id_or_null(t->category_id)},
                 {"cat_source", t->cat_source ? json(*t->cat_source) : json(nullptr)},
                 {"cat_confidence", t->cat_confidence ? json(*t->cat_confidence) : json(nullptr)},
                 {"review", http::word_or_null(t->review)}}},
               {"after", {{"category_id", id_or_null(category)}, {"cat_source", source ? json(*source) : json(nullptr)}}}};
  store.update_change(budget_id, c.id, data.dump(), undo.dump());
  // A category the user picked instead teaches the payee, as any choice of theirs does.
  if (other) learn_from_choice(store, budget_id, t->id, std::nullopt, std::string("ai"), category);
  return std::nullopt;
}

Refused approve_transfer(store::Store& store, store::Id budget_id, const store::Change& c,
                         store::Id user_id) {
  json data = parse_object(c.data);
  auto out = load_transaction(store, budget_id, data.value("out", json(nullptr)), transaction_gone);
  if (!out) return out.refusal();
  auto in = load_transaction(store, budget_id, data.value("in", json(nullptr)), transaction_gone);
  if (!in) return in.refusal();
  if (out->transfer_id || in->transfer_id)
    return conflict("One of these transactions is already part of another transfer.");
  if (auto no = move_status(store, budget_id, c, ChangeStatus::approved, user_id)) return no;
  // The ledger's one way of pairing: neither side waits for a category any more.
  auto transfer_id = *store.mark_transfer(budget_id, out->id, in->id, {"ai", true});
  data["transfer_id"] = id_text(transfer_id);
  store.update_change(budget_id, c.id, data.dump(), json{{"transfer_id", id_text(transfer_id)}}.dump());
  return std::nullopt;
}

Refused approve_duplicate(store::Store& store, store::Id budget_id, const store::Change& c,
                          store::Id user_id) {
  auto copy = load_transaction(store, budget_id, c.target_id ? json(*c.target_id) : json(nullptr),
                               "The new copy has been removed already.");
  if (!copy) return copy.refusal();
  // Removing the copy must leave the payment in the budget once: never when what it repeats has
  // gone since (two copies flagged against each other, or the first removed by hand).
  auto original = load_transaction(store, budget_id, parse_object(c.data).value("other", json(nullptr)),
                                   "The payment this one repeats has been removed since, so this is the only "
                                   "copy left and it stays. Keep both to settle it.");
  if (!original) return original.refusal();
  if (original->id == copy->id) return conflict("This payment can't be a copy of itself.");
  if (auto no = move_status(store, budget_id, c, ChangeStatus::approved, user_id)) return no;
  // Whatever else waited about the copy goes with it, so Review keeps no answer that can't be given.
  const std::string copy_id = id_text(copy->id);
  for (const auto& other : store.proposed_changes(budget_id)) {
    if (other.id == c.id) continue;
    json data = parse_object(other.data);
    bool about_copy = other.target_id == copy_id ||
                      (other.kind == ChangeKind::transfer &&
                       (data.value("out", json()) == copy_id || data.value("in", json()) == copy_id));
    if (about_copy) store.set_change_status(budget_id, other.id, ChangeStatus::proposed, ChangeStatus::rejected, user_id);
  }
  // Through the ledger's one removal: a transfer the copy was half of goes with it, and the
  // other side, a plain transaction again, waits for a category when it has none.
  auto other_side = store.transfer_other_side(budget_id, copy->id);
  store.delete_transaction(budget_id, copy->id, c.id);
  if (other_side && !other_side->category_id)
    store.change_transaction(budget_id, other_side->id, TransactionChange::waits(ReviewReason::category));
  return std::nullopt;
}

Refused undo_categorise(store::Store& store, store::Id budget_id, const store::Change& c,
                        store::Id user_id) {
  json undo = parse_object(c.undo.value_or("{}"));
  auto t = load_transaction(store, budget_id, undo.value("transaction", json(nullptr)),
                            "The transaction this change was about has been removed, so it can't be undone.");
  if (!t) return t.refusal();
  json after = undo.value("after", json::object());
  json before = undo.value("before", json::object());
  if (t->category_id != optional_id(after.value("category_id", json(nullptr))))
    return conflict("This transaction's category has been changed since, so this can't be undone.");
  if (auto no = move_status(store, budget_id, c, ChangeStatus::undone, user_id)) return no;
  auto source = before.value("cat_source", json(nullptr));
  auto confidence = before.value("cat_confidence", json(nullptr));
  auto review = before.value("review", json(nullptr));
  auto back = TransactionChange::category(
      optional_id(before.value("category_id", json(nullptr))),
      source.is_string() ? std::optional(source.get<std::string>()) : std::nullopt,
      confidence.is_number() ? std::optional(confidence.get<double>()) : std::nullopt);
  back.set_review = true;
  back.review = review.is_string() ? from_wire<ReviewReason>(review.get<std::string>()) : std::nullopt;
  store.change_transaction(budget_id, t->id, back);
  return std::nullopt;
}

Refused undo_transfer(store::Store& store, store::Id budget_id, const store::Change& c,
                      store::Id user_id) {
  json undo = parse_object(c.undo.value_or("{}"));
  auto transfer_id = optional_id(undo.value("transfer_id", json(nullptr)));
  json data = parse_object(c.data);
  std::optional<store::Id> still;  // a side that is still half of this transfer
  for (const char* side : {"out", "in"}) {
    auto id = optional_id(data.value(side, json(nullptr)));
    if (!id) continue;
    auto found = store.ai_transactions(budget_id, std::vector<store::Id>{*id});
    if (!found.empty() && found.front().transfer_id == transfer_id) still = id;
  }
  if (!transfer_id || !still)
    return conflict("These transactions aren't marked as a transfer any more, so there is nothing to undo.");
  if (auto no = move_status(store, budget_id, c, ChangeStatus::undone, user_id)) return no;
  store.unmark_transfer(budget_id, *still);
  return std::nullopt;
}

}  // namespace

Refused approve(store::Store& store, store::Id budget_id, store::Id change_id,
                const Approval& approval, bool can_manage, store::Id user_id) {
  return http::all_or_nothing(store, [&]() -> Refused {
    auto c = load(store, budget_id, change_id);
    if (!c) return c.refusal();
    if (c->status != ChangeStatus::proposed) return conflict(decided_sentence(c->status));
    if (managers_only(c->kind) && !can_manage) return Refusal{Fault::forbidden, managers_sentence};
    switch (c->kind) {
      case ChangeKind::categorise: return approve_categorise(store, budget_id, *c, approval, user_id);
      case ChangeKind::transfer: return approve_transfer(store, budget_id, *c, user_id);
      case ChangeKind::duplicate: return approve_duplicate(store, budget_id, *c, user_id);
      case ChangeKind::match: return approve_match(store, budget_id, *c, user_id);
      case ChangeKind::budget_move: return approve_budget_move(store, budget_id, *c, user_id);
      case ChangeKind::planned_new: return approve_planned_new(store, budget_id, *c, user_id);
      case ChangeKind::planned_update: return approve_planned_update(store, budget_id, *c, user_id);
      case ChangeKind::verify:
      case ChangeKind::unexpected:
      case ChangeKind::summary:
      case ChangeKind::rule_learned: return move_status(store, budget_id, *c, ChangeStatus::approved, user_id);
      default: return conflict("This kind of change can't be approved on this service yet.");
    }
  });
}

Refused reject(store::Store& store, store::Id budget_id, store::Id change_id, bool can_manage,
               store::Id user_id) {
  return http::all_or_nothing(store, [&]() -> Refused {
    auto c = load(store, budget_id, change_id);
    if (!c) return c.refusal();
    if (c->status != ChangeStatus::proposed) return conflict(decided_sentence(c->status));
    if (managers_only(c->kind) && !can_manage) return Refusal{Fault::forbidden, managers_sentence};
    if (auto no = move_status(store, budget_id, *c, ChangeStatus::rejected, user_id)) return no;
    json data = parse_object(c->data);
    if (c->kind == ChangeKind::duplicate && c->target_id) {
      // Both are kept: the new copy no longer waits as a duplicate (it may still need a category).
      if (auto id = id_of(*c->target_id)) {
        auto found = store.ai_transactions(budget_id, std::vector<store::Id>{*id});
        if (!found.empty() && found.front().review == ReviewReason::duplicate)
          store.change_transaction(budget_id, *id, TransactionChange::waits(std::nullopt));
      }
    }
    if (c->kind == ChangeKind::transfer) {
      // Not a transfer after all: sides without a category now wait for one.
      for (const char* side : {"out", "in"}) {
        auto id = optional_id(data.value(side, json(nullptr)));
        if (!id) continue;
        auto found = store.ai_transactions(budget_id, std::vector<store::Id>{*id});
        if (!found.empty() && !found.front().category_id && !found.front().transfer_id)
          store.change_transaction(budget_id, *id, TransactionChange::waits(ReviewReason::category));
      }
    }
    return std::nullopt;
  });
}

Refused undo(store::Store& store, store::Id budget_id, store::Id change_id, bool can_manage,
             store::Id user_id) {
  return http::all_or_nothing(store, [&]() -> Refused {
    auto c = load(store, budget_id, change_id);
    if (!c) return c.refusal();
    if (!undoable(c->kind)) return conflict("This kind of change can't be undone.");
    if (c->status == ChangeStatus::undone) return conflict("This change was undone already.");
    if (c->status == ChangeStatus::proposed)
      return conflict("This change hasn't been made yet: answer it in Review instead.");
    if (c->status == ChangeStatus::rejected)
      return conflict("This change was turned down, so there is nothing to undo.");
    if (managers_only(c->kind) && !can_manage) return Refusal{Fault::forbidden, managers_sentence};
    switch (c->kind) {
      case ChangeKind::categorise: return undo_categorise(store, budget_id, *c, user_id);
      case ChangeKind::transfer: return undo_transfer(store, budget_id, *c, user_id);
      case ChangeKind::budget_move: return undo_budget_move(store, budget_id, *c, user_id);
      case ChangeKind::match: return undo_match(store, budget_id, *c, user_id);
      case ChangeKind::planned_new: return undo_planned_new(store, budget_id, *c, user_id);
      case ChangeKind::planned_update: return undo_planned_update(store, budget_id, *c, user_id);
      default: return conflict("This change can't be undone any more.");
    }
  });
}

}  // namespace ostrel::ai
