#pragma once
// Answering a change: approving or rejecting a proposal, undoing a change that was made.
// Each answer is all or nothing, and a change answered already is refused and left as it is.
#include <optional>
#include <string>

#include "http/reply.h"
#include "store/store.h"

namespace ostrel::ai {

struct Approval {
  // Set for a categorise change approved with another category (null: no category).
  bool other_category = false;
  std::optional<store::Id> category_id;
};

// `can_manage` is the caller's role; `user_id` who decided.
http::Refused approve(store::Store& store, store::Id budget_id, store::Id change_id,
                               const Approval& approval, bool can_manage, store::Id user_id);
http::Refused reject(store::Store& store, store::Id budget_id, store::Id change_id,
                              bool can_manage, store::Id user_id);
http::Refused undo(store::Store& store, store::Id budget_id, store::Id change_id,
                            bool can_manage, store::Id user_id);

}  // namespace ostrel::ai
