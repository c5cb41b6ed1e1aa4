#pragma once
// Each budget's classifier, kept in memory between the AI's passes so that a small import into a
// long history costs what the import costs: a pass adds the examples it made to the model it
// used rather than training again on every categorised transaction of the budget.
//
// A kept model is only ever used while the database's stamp (migration 016) is the one it was
// kept at: anything else that changes what it learns from (a person's category, an undo,
// another instance's pass, a category renamed) moves the stamp, and the next pass trains afresh.
// The model is also trained afresh once it has grown by a tenth since it was calibrated.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ai/classifier.h"
#include "store/store.h"

namespace ostrel::ai {

using ClassifierStamp = store::AiStore::ClassifierStamp;

// What the classifier learns from a transaction, if anything: its category when it has one the
// budget still uses (`known`) and it is no transfer.
std::optional<Example> example_of(const store::Transaction& t, const std::set<store::Id>& known);

// Trains the budget's classifier on every categorised transaction it holds.
Classifier train_classifier(const std::vector<store::Category>& categories,
                            const std::vector<store::Transaction>& all);

class KeptClassifiers {
 public:
  // The budget's model when one is kept at exactly `stamp` and needs no new calibration; it is
  // taken out (one pass of a budget runs at a time).
  std::optional<Classifier> take(store::Id budget_id, const ClassifierStamp& stamp);
  void keep(store::Id budget_id, Classifier classifier, const ClassifierStamp& stamp);
  // Budgets kept at once; the one used longest ago goes first.
  static constexpr std::size_t most_budgets = 8;

 private:
  struct Held {
    Classifier classifier;
    ClassifierStamp stamp;
    std::uint64_t used = 0;
  };
  std::mutex mutex_;
  std::map<std::pair<std::uint64_t, store::Id>, Held> held_;  // by store and budget
  std::uint64_t clock_ = 0;
};

KeptClassifiers& kept_classifiers();

// A pass's bookkeeping of what it taught the model: every unit that categorises says what it
// read before its writes and what it wrote, and the examples it made are added at the end, if
// nothing else moved the stamp meanwhile.
class Lessons {
 public:
  Lessons(store::Store& store, store::Id budget_id, const ClassifierStamp& stamp,
          std::set<store::Id> known)
      : store_(store), budget_id_(budget_id), expected_(stamp), known_(std::move(known)) {}

  // First thing in a unit: the stamp must be where this pass left it.
  void unit_begins();
  // Last thing in a unit that wrote categories or transfers: `before` holds the rows it touched
  // as they were when it began (rows not there were not read), `after` as they are now.
  void unit_ends(const std::map<store::Id, store::Transaction>& before,
                 const std::vector<store::Transaction>& after);
  // The pass is over: keeps `used` with what it learned when the stamp is still this pass's.
  void keep(const Classifier& used);

 private:
  store::Store& store_;
  store::Id budget_id_;
  ClassifierStamp expected_;
  std::set<store::Id> known_;
  std::vector<Example> more_;
  bool tracking_ = true;
};

}  // namespace ostrel::ai
