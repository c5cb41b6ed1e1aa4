#include "ai/wiring/learning.h"

#include "ai/wiring/convert.h"

namespace ostrel::ai {

using http::id_text;

std::optional<Example> example_of(const store::Transaction& t, const std::set<store::Id>& known) {
  if (!t.category_id || t.transfer_id || !known.count(*t.category_id)) return std::nullopt;
  return Example{t.description, t.payee, t.amount, id_text(*t.category_id), t.cat_source != "ai"};
}

Classifier train_classifier(const std::vector<store::Category>& categories,
                            const std::vector<store::Transaction>& all) {
  std::vector<ai::Category> cats;
  std::set<store::Id> known;
  for (const auto& c : categories) {
    if (c.archived) continue;
    cats.push_back(to_ai(c));
    known.insert(c.id);
  }
  std::vector<Example> examples;
  for (const auto& t : all)
    if (auto e = example_of(t, known)) examples.push_back(std::move(*e));
  return Classifier::train(cats, examples);
}

std::optional<Classifier> KeptClassifiers::take(store::Id budget_id, const ClassifierStamp& stamp) {
  std::lock_guard lock(mutex_);
  auto it = held_.find({stamp.store, budget_id});
  if (it == held_.end()) return std::nullopt;
  Held held = std::move(it->second);
  held_.erase(it);
  // Calibrated again (trained afresh) once it has grown by a tenth: the calibration is the
  // costly part of training, and a tenth more examples move it little.
  const std::size_t grown = held.classifier.examples() - held.classifier.calibrated_on();
  if (!(held.stamp == stamp) || grown * 10 > held.classifier.calibrated_on()) return std::nullopt;
  return std::move(held.classifier);
}

void KeptClassifiers::keep(store::Id budget_id, Classifier classifier, const ClassifierStamp& stamp) {
  std::lock_guard lock(mutex_);
  held_[{stamp.store, budget_id}] = Held{std::move(classifier), stamp, ++clock_};
  while (held_.size() > most_budgets) {
    auto oldest = held_.begin();
    for (auto it = held_.begin(); it != held_.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    held_.erase(oldest);
  }
}

KeptClassifiers& kept_classifiers() {
  static KeptClassifiers kept;
  return kept;
}

void Lessons::unit_begins() {
  if (tracking_ && !(store_.classifier_stamp(budget_id_) == expected_)) tracking_ = false;
}

void Lessons::unit_ends(const std::map<store::Id, store::Transaction>& before,
                        const std::vector<store::Transaction>& after) {
  if (!tracking_) return;
  // Each row whose category, its source or its transfer changed while it was or became
  // categorised moved the stamp once; any other move was someone else's, or a change this
  // bookkeeping does not follow: the model is then trained afresh next time.
  std::int64_t moved = 0;
  for (const auto& now : after) {
    auto was = before.find(now.id);
    if (was == before.end()) {
      tracking_ = false;
      return;
    }
    const store::Transaction& w = was->second;
    const bool changed = w.category_id != now.category_id || w.cat_source != now.cat_source ||
                         w.transfer_id != now.transfer_id;
    if (!changed || (!w.category_id && !now.category_id)) continue;
    ++moved;
    if (example_of(w, known_)) {
      tracking_ = false;  // an example changed or went: counts cannot be taken back exactly
      return;
    }
    if (auto e = example_of(now, known_)) more_.push_back(std::move(*e));
  }
  const ClassifierStamp stamp = store_.classifier_stamp(budget_id_);
  if (stamp.changes - expected_.changes != moved) {
    tracking_ = false;
    return;
  }
  expected_ = stamp;
}

void Lessons::keep(const Classifier& used) {
  if (!tracking_ || !(store_.classifier_stamp(budget_id_) == expected_)) return;
  if (more_.empty()) {
    kept_classifiers().keep(budget_id_, used, expected_);
    return;
  }
  if (auto learned = used.learned(more_)) kept_classifiers().keep(budget_id_, std::move(*learned), expected_);
}

}  // namespace ostrel::ai
