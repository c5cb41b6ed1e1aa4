#pragma once
// The change log, shared by every area: what the AI, plan matching, rules and checks did or
// propose, and the AI's notes.
#include <optional>
#include <string>
#include <vector>

#include "common/vocabulary.h"
#include "store/base.h"

namespace ostrel::store {

// A change as stored. `data` and `undo` are JSON texts (the store seals them): `data` holds at
// least `summary`; `undo` what reversing the change needs.
struct NewChange {
  ChangeKind kind = ChangeKind::summary;
  ChangeStatus status = ChangeStatus::applied;  // applied or proposed
  Actor actor = Actor::ai;
  std::optional<double> confidence;
  std::string target;  // transaction, planned, month, account, budget, rule
  std::optional<std::string> target_id;
  std::string data = "{}";
  std::optional<std::string> undo;
  std::optional<Id> import_id;
};

struct Change {
  Id id = 0;
  ChangeKind kind = ChangeKind::summary;
  ChangeStatus status = ChangeStatus::applied;
  Actor actor = Actor::ai;
  std::optional<double> confidence;
  std::string at;
  std::string target;
  std::optional<std::string> target_id;
  std::string data;
  std::optional<std::string> undo;
  std::optional<Id> import_id;
};

struct Note {
  std::string kind;    // weekly or month
  std::string period;  // the week's Monday or the month key
  std::string text;
  std::string at;
};

class ChangeLog : public virtual Unit {
 public:
  virtual ~ChangeLog() = default;

  virtual Id record_change(Id budget_id, const NewChange& change) = 0;
  // Newest first, at most `limit` after skipping `offset`, only `kind` when given.
  virtual std::vector<Change> changes(Id budget_id, int limit,
                                      const std::optional<ChangeKind>& kind,
                                      std::int64_t offset = 0) = 0;
  // How many changes `changes` pages through.
  virtual std::int64_t change_total(Id budget_id, const std::optional<ChangeKind>& kind) = 0;
  // Waiting in Review, oldest first; a page of them when `limit` is given.
  virtual std::vector<Change> proposed_changes(Id budget_id, std::int64_t limit = -1,
                                               std::int64_t offset = 0) = 0;
  // Every change about one target (such as one transaction), oldest first.
  virtual std::vector<Change> changes_for_target(Id budget_id, const std::string& target,
                                                 const std::string& target_id) = 0;
  virtual Result<Change> change(Id budget_id, Id change_id) = 0;
  // Moves a change from `from` to `to`; false when its status is no longer `from` (it was
  // decided already), so deciding twice changes nothing.
  virtual bool set_change_status(Id budget_id, Id change_id, ChangeStatus from, ChangeStatus to,
                                 std::optional<Id> decided_by) = 0;
  // Replaces a change's data and undo texts (an approval that used another category).
  virtual void update_change(Id budget_id, Id change_id, const std::string& data,
                             const std::optional<std::string>& undo) = 0;
  // Notes: false when a note of that kind and period exists already.
  virtual bool record_note(Id budget_id, const Note& note) = 0;
  virtual std::optional<Note> latest_note(Id budget_id) = 0;
};

}  // namespace ostrel::store
