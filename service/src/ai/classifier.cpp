#include "ai/classifier.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "ai/normalise.h"
#include "ai/seeds.h"

namespace ostrel::ai {

namespace {

constexpr double kSmoothing = 0.1;
constexpr double kLikelihoodScale = 3.0;  // sharpness of the per-feature average log-likelihood
constexpr double kPriorScale = 0.3;
constexpr double kSizeScale = 0.5;  // weight of a payment's size against what a category usually takes
constexpr double kGuessedWeight = 0.3;  // a choice nobody corrected, against one a person made

struct Feature {
  std::string name;
  double weight;
  bool content;  // says something about who was paid (not just the type or size)
};

std::string amount_bucket(Pence amount) {
  Pence a = std::llabs(amount);
  if (a < 500) return "a:<5";
  if (a < 2000) return "a:<20";
  if (a < 5000) return "a:<50";
  if (a < 15000) return "a:<150";
  if (a < 50000) return "a:<500";
  if (a < 150000) return "a:<1500";
  return "a:big";
}

// The bank's whole text, since the word often follows a store number the cleaning cuts at.
bool says_refund(std::string_view description, std::string_view payee) {
  const std::string text = " " + fold(description) + " " + fold(payee) + " ";
  for (const char* w : {" refund ", " rfd ", " refnd ", " return ", " returns "})
    if (text.find(w) != std::string::npos) return true;
  return false;
}

std::vector<Feature> features(const CleanText& text, Pence amount) {
  std::vector<Feature> f;
  if (!text.key.empty()) {
    f.push_back({"p:" + text.key, 3.0, true});
    f.push_back({"f:" + text.key.substr(0, text.key.find(' ')), 1.0, true});
    std::string compact = "^";
    for (char c : text.key)
      if (c != ' ') compact.push_back(c);
    compact.push_back('$');
    for (size_t i = 0; i + 4 <= compact.size(); ++i) f.push_back({"g:" + compact.substr(i, 4), 0.25, true});
  }
  for (const auto& w : text.words) f.push_back({"w:" + w, 1.0, true});
  if (!text.kind.empty()) f.push_back({"t:" + text.kind, 0.5, false});
  if (amount != 0) f.push_back({amount_bucket(amount), 0.3, false});
  return f;
}

using Places = std::unordered_set<std::string>;

std::vector<std::string> split_key(const std::string& key) {
  std::vector<std::string> out;
  for (size_t i = 0; i < key.size();) {
    size_t j = key.find(' ', i);
    if (j == std::string::npos) j = key.size();
    out.push_back(key.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// The text without the places the budget's banks print after a shop's name.
CleanText without_places(CleanText text, const Places& places) {
  if (places.empty()) return text;
  auto words = split_key(text.key);
  bool cut = false;
  while (words.size() > 1 && places.count(words.back())) words.pop_back(), cut = true;
  if (cut) {
    text.key.clear();
    for (const auto& w : words) text.key += (text.key.empty() ? "" : " ") + w;
  }
  text.words.erase(std::remove_if(text.words.begin(), text.words.end(), [&](const std::string& w) { return places.count(w) > 0; }),
                   text.words.end());
  return text;
}

// Words that end the payees of at least three different shops in at least two categories:
// towns, not names ("BAKEWELL" after a takeaway, a supermarket and a cash machine). Kept as
// counted, so that more examples can be added to a trained model.
struct PlaceWords {
  struct Seen {
    std::unordered_set<std::string> firsts;
    std::unordered_set<int> labels;
  };
  std::unordered_map<std::string, Seen> last;

  void add(const CleanText& t, int label) {
    auto words = split_key(t.key);
    if (words.size() < 2) return;
    const std::string& w = words.back();
    if (w.size() < 3 || std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
    last[w].firsts.insert(words.front());
    last[w].labels.insert(label);
  }
  Places places() const {
    Places out;
    for (const auto& [w, seen] : last)
      if (seen.firsts.size() >= 3 && seen.labels.size() >= 2) out.insert(w);
    return out;
  }
};

struct Item {
  std::vector<Feature> features;
  Pence amount;
  int label;
  double weight;
  std::string key;  // the cleaned payee
  bool refund = false;
  bool own = false;  // the budget's own, with a real amount (not a seed)
};

Item make_item(const CleanText& text, Pence amount, int label, double weight, bool own, bool refund) {
  return {features(text, amount), amount, label, weight, text.key, refund, own};
}

// How far, in standard deviations, `amount` is from the sizes a category's payments keep to.
struct Sizes {
  double n = 0, sum = 0, sum2 = 0;
  void add(Pence amount) {
    const double x = std::log(static_cast<double>(std::max<Pence>(1, std::llabs(amount))));
    n += 1, sum += x, sum2 += x * x;
  }
  // Penalty in log units: none until a category has a few payments, none within its usual
  // sizes; a wide category (groceries) barely cares, a narrow one (council tax) cares a lot.
  double penalty(Pence amount) const {
    if (n < 3) return 0;
    const double mean = sum / n;
    const double var = std::max(0.0, sum2 / n - mean * mean);
    const double spread = (n * var + 2 * 0.3 * 0.3) / (n + 2);  // a few payments never read as exact
    const double x = std::log(static_cast<double>(std::max<Pence>(1, std::llabs(amount))));
    const double z2 = (x - mean) * (x - mean) / std::max(spread, 0.04);
    // Only sizes outside the usual two deviations count: within them a payment says nothing.
    return std::clamp(z2 - 4.0, 0.0, 40.0) / 2;
  }
};

struct NaiveBayes {
  int classes = 0;
  std::unordered_map<std::string, int> vocab;
  std::vector<float> loglik;  // [feature * classes + class]
  std::vector<double> log_prior;
  std::vector<char> income;
  std::vector<char> takes_money_in;  // spending categories that have seen refunds
  std::vector<Sizes> sizes;          // of the budget's own payments, by category and direction

  // What the scores are computed from; kept, so that more items can be added later.
  std::vector<double> counts, total, prior;

  void fit(const std::vector<Category>& cats, const std::vector<const Item*>& items) {
    classes = static_cast<int>(cats.size());
    income.resize(classes);
    takes_money_in.assign(classes, 0);
    sizes.assign(static_cast<size_t>(classes) * 2, Sizes{});
    for (int c = 0; c < classes; ++c) income[c] = cats[c].income;
    counts.clear(), total.assign(classes, 0.0), prior.assign(classes, 1.0);
    add(items);
    finish();
  }

  void add(const std::vector<const Item*>& items) {
    for (const Item* it : items) {
      prior[it->label] += it->weight;
      if (it->own && it->amount != 0) sizes[size_index(it->label, it->amount)].add(it->amount);
      if (it->amount > 0 && !income[it->label]) takes_money_in[it->label] = 1;
      for (const auto& f : it->features) {
        auto [pos, added] = vocab.emplace(f.name, static_cast<int>(vocab.size()));
        if (added) counts.resize(counts.size() + classes, 0.0);
        counts[static_cast<size_t>(pos->second) * classes + it->label] += f.weight * it->weight;
        total[it->label] += f.weight * it->weight;
      }
    }
  }

  void finish() {
    const double v = static_cast<double>(vocab.size());
    loglik.resize(counts.size());
    for (size_t i = 0; i < counts.size(); ++i) {
      int c = static_cast<int>(i % classes);
      loglik[i] = static_cast<float>(std::log((counts[i] + kSmoothing) / (total[c] + kSmoothing * v)));
    }
    log_prior.resize(classes);
    for (int c = 0; c < classes; ++c) log_prior[c] = std::log(prior[c]);
  }

  size_t size_index(int c, Pence amount) const { return static_cast<size_t>(c) * 2 + (amount > 0 ? 1 : 0); }

  // A refund is money in that belongs to the spending it returns.
  bool allowed(int c, Pence amount, bool refund) const {
    if (amount < 0) return !income[c];
    if (amount > 0 && refund) return !income[c];
    if (amount > 0) return income[c] || takes_money_in[c];
    return true;
  }

  // Best class and its softmax probability; label -1 when nothing known was seen.
  std::pair<int, double> top(const Item& item) const { return top(item.features, item.amount, item.refund); }
  std::pair<int, double> top(const std::vector<Feature>& fs, Pence amount, bool refund) const {
    std::vector<double> score(classes, 0.0);
    double known = 0, content = 0;
    for (const auto& f : fs) {
      auto it = vocab.find(f.name);
      if (it == vocab.end()) continue;
      known += f.weight;
      if (f.content) content += f.weight;
      const float* row = &loglik[static_cast<size_t>(it->second) * classes];
      for (int c = 0; c < classes; ++c) score[c] += f.weight * row[c];
    }
    if (content < 0.5) return {-1, 0.0};
    int best = -1;
    double best_score = -1e300;
    for (int c = 0; c < classes; ++c) {
      if (!allowed(c, amount, refund)) continue;
      score[c] = kPriorScale * log_prior[c] + kLikelihoodScale * score[c] / known;
      if (amount != 0) score[c] -= kSizeScale * sizes[size_index(c, amount)].penalty(amount);
      if (score[c] > best_score) best_score = score[c], best = c;
    }
    if (best < 0) return {-1, 0.0};
    double sum = 0;
    for (int c = 0; c < classes; ++c)
      if (allowed(c, amount, refund)) sum += std::exp(score[c] - best_score);
    return {best, 1.0 / sum};
  }
};

std::string lower_name(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Deterministic across runs and builds, unlike std::hash.
uint32_t fnv1a(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace

// Two calibrations: one for payees the budget has already categorised, and one for payees met
// for the first time, where only the seeds and similar names speak and the user's own way of
// filing them is unknown. The second is fitted on folds grouped by payee, so that no payee it
// is measured on was ever seen in training.
struct Classifier::Model {
  std::vector<Category> categories;
  NaiveBayes nb;
  Places places;
  std::unordered_set<std::string> own_payees;
  std::vector<std::pair<double, double>> seen_calibration, new_calibration;
  std::vector<CalibrationPoint> points;
  double min_confidence = 0.3;
  // What learned() needs to add to it as train would have.
  PlaceWords place_words;
  std::unordered_map<std::string, int> by_id;
  double own_weight = 2.0;
  std::size_t examples = 0, calibrated_on = 0;
};

Classifier::Classifier() = default;

std::vector<std::pair<double, double>> fit_isotonic(std::vector<CalibrationPoint> points) {
  std::sort(points.begin(), points.end(),
            [](const CalibrationPoint& a, const CalibrationPoint& b) { return a.score < b.score; });
  struct Block {
    double hits, n, top, scores;
  };
  std::vector<Block> blocks;
  for (const auto& p : points) {
    blocks.push_back({p.correct ? p.weight : 0.0, p.weight, p.score, p.score * p.weight});
    while (blocks.size() > 1) {
      Block& b = blocks.back();
      Block& a = blocks[blocks.size() - 2];
      if (a.hits / a.n < b.hits / b.n) break;
      a.hits += b.hits, a.n += b.n, a.top = b.top, a.scores += b.scores;
      blocks.pop_back();
    }
  }
  // Each block's rate is smoothed by two points at halfway between one half and the block's own
  // mean score: a handful of lucky points never reads as certainty, nor does a small block of
  // high scores read as a coin toss.
  std::vector<std::pair<double, double>> fit;
  for (const auto& b : blocks) fit.emplace_back(b.top, (b.hits + 0.5 + b.scores / b.n) / (b.n + 2.0));
  // Smoothing can break the order between a small block and its neighbour; keep it monotone.
  for (size_t i = 1; i < fit.size(); ++i) fit[i].second = std::max(fit[i].second, fit[i - 1].second);
  return fit;
}

double apply_isotonic(const std::vector<std::pair<double, double>>& fit, double score) {
  if (fit.empty()) return score;
  auto it = std::lower_bound(fit.begin(), fit.end(), score,
                             [](const std::pair<double, double>& b, double s) { return b.first < s; });
  if (it == fit.end()) return fit.back().second;
  return it->second;
}

Classifier Classifier::train(const std::vector<Category>& categories, const std::vector<Example>& examples,
                             const ClassifierOptions& options) {
  auto model = std::make_shared<Model>();
  model->categories = categories;
  model->min_confidence = options.min_confidence;
  model->own_weight = options.own_weight;
  std::unordered_map<std::string, int>& by_id = model->by_id;
  std::unordered_map<std::string, int> by_name;
  for (size_t i = 0; i < categories.size(); ++i) {
    by_id.emplace(categories[i].id, static_cast<int>(i));
    by_name.emplace(lower_name(categories[i].name), static_cast<int>(i));
  }

  // The budget's own, as their banks wrote them; the towns among their words first.
  std::vector<std::pair<CleanText, int>> texts;
  std::vector<const Example*> used;
  for (const auto& e : examples) {
    auto it = by_id.find(e.category_id);
    if (it == by_id.end()) continue;
    texts.emplace_back(clean_text(e.description, e.payee), it->second);
    used.push_back(&e);
  }
  for (const auto& [text, label] : texts) model->place_words.add(text, label);
  model->places = model->place_words.places();
  model->examples = model->calibrated_on = used.size();
  auto refund_of = [](const Example& e) { return says_refund(e.description, e.payee); };
  // Confirmed examples are measured on; the classifier's own choices only train, lightly.
  std::vector<Item> own, seeded, guessed;
  for (size_t i = 0; i < used.size(); ++i) {
    const CleanText text = without_places(texts[i].first, model->places);
    if (!used[i]->confirmed) {
      guessed.push_back(make_item(text, used[i]->amount, texts[i].second, 1.0, true, refund_of(*used[i])));
      if (!text.key.empty()) model->own_payees.insert(text.key);
      continue;
    }
    own.push_back(make_item(text, used[i]->amount, texts[i].second, options.own_weight, true, refund_of(*used[i])));
    if (!own.back().key.empty()) model->own_payees.insert(own.back().key);
  }
  if (options.use_seeds) {
    for (const auto& s : seeds().payees) {
      auto it = by_name.find(lower_name(s.category));
      if (it == by_name.end()) continue;
      seeded.push_back(make_item(clean_text(s.text), categories[it->second].income ? 1 : -1, it->second, 1.0, false,
                                 false));
      seeded.back().features.erase(
          std::remove_if(seeded.back().features.begin(), seeded.back().features.end(),
                         [](const Feature& f) { return f.name.rfind("a:", 0) == 0; }),
          seeded.back().features.end());
    }
  }

  // Held-out predictions: each fold predicted by a model that never saw it. The classifier's
  // own earlier choices count too, at a fraction of a confirmed one: nobody corrected them, which
  // says something, but they agree with the classifier by birth.
  const int folds = std::max(2, options.folds);
  std::vector<CalibrationPoint> seen_points, new_points;
  std::vector<Item> measured = own;
  measured.insert(measured.end(), guessed.begin(), guessed.end());
  const size_t confirmed_count = own.size();
  auto held_out = [&](std::vector<Item>& part, const std::vector<Item>& rest, auto fold_of, bool by_payee,
                      size_t confirmed, double guessed_weight) {
    for (int k = 0; k < folds; ++k) {
      std::vector<const Item*> train_on;
      std::unordered_set<std::string> trained_payees;
      for (const auto& it : rest) train_on.push_back(&it);
      for (size_t i = 0; i < part.size(); ++i)
        if (fold_of(i) != k) train_on.push_back(&part[i]), trained_payees.insert(part[i].key);
      NaiveBayes nb;
      nb.fit(categories, train_on);
      for (size_t i = 0; i < part.size(); ++i) {
        if (fold_of(i) != k) continue;
        auto [label, p] = nb.top(part[i]);
        if (label < 0) continue;
        const CalibrationPoint point{p, label == part[i].label, i < confirmed ? 1.0 : guessed_weight};
        bool seen = !by_payee && !part[i].key.empty() && trained_payees.count(part[i].key);
        (seen ? seen_points : new_points).push_back(point);
      }
    }
  };
  // A payee met for the first time is measured on confirmed choices only: for a payee it had
  // never seen, the classifier's own earlier guess came from the same seeds and words as its
  // next one, so agreeing with it proves nothing.
  std::vector<Item> background = seeded;
  background.insert(background.end(), guessed.begin(), guessed.end());
  if (!measured.empty())
    held_out(measured, seeded, [&](size_t i) { return static_cast<int>(i % folds); }, false, confirmed_count,
             kGuessedWeight);
  if (!own.empty())
    held_out(own, background, [&](size_t i) { return static_cast<int>(fnv1a(own[i].key) % folds); }, true, own.size(),
             1.0);
  auto weight = [](const std::vector<CalibrationPoint>& points) {
    double w = 0;
    for (const auto& p : points) w += p.weight;
    return w;
  };
  if (weight(new_points) < 400 && !seeded.empty())
    held_out(seeded, measured, [&](size_t i) { return static_cast<int>(i % folds); }, true, seeded.size(), 1.0);
  model->points = seen_points;
  model->points.insert(model->points.end(), new_points.begin(), new_points.end());
  model->seen_calibration = fit_isotonic(weight(seen_points) >= 30 ? seen_points : model->points);
  model->new_calibration = fit_isotonic(weight(new_points) >= 30 ? new_points : model->points);

  std::vector<const Item*> all;
  for (const auto& it : seeded) all.push_back(&it);
  for (const auto& it : own) all.push_back(&it);
  for (const auto& it : guessed) all.push_back(&it);
  model->nb.fit(categories, all);
  Classifier c;
  c.model_ = std::move(model);
  return c;
}

std::optional<Prediction> Classifier::predict(std::string_view description, std::string_view payee,
                                              Pence amount) const {
  if (!model_ || model_->categories.empty()) return std::nullopt;
  const CleanText text = without_places(clean_text(description, payee), model_->places);
  auto [label, p] = model_->nb.top(features(text, amount), amount, says_refund(description, payee));
  if (label < 0) return std::nullopt;
  const bool seen = !text.key.empty() && model_->own_payees.count(text.key);
  double confidence = std::min(0.99, apply_isotonic(seen ? model_->seen_calibration : model_->new_calibration, p));
  if (confidence < model_->min_confidence) return std::nullopt;
  return Prediction{model_->categories[label].id, confidence, p};
}

std::optional<Classifier> Classifier::learned(const std::vector<Example>& more) const {
  if (!model_) return std::nullopt;
  auto model = std::make_shared<Model>(*model_);
  std::vector<std::pair<CleanText, const Example*>> texts;
  for (const auto& e : more) {
    auto it = model->by_id.find(e.category_id);
    if (it == model->by_id.end()) continue;
    texts.emplace_back(clean_text(e.description, e.payee), &e);
    model->place_words.add(texts.back().first, it->second);
  }
  if (model->place_words.places() != model->places) return std::nullopt;
  std::vector<Item> items;
  items.reserve(texts.size());
  for (const auto& [raw, e] : texts) {
    const CleanText text = without_places(raw, model->places);
    const int label = model->by_id.at(e->category_id);
    items.push_back(make_item(text, e->amount, label, e->confirmed ? model->own_weight : 1.0, true,
                              says_refund(e->description, e->payee)));
    if (!text.key.empty()) model->own_payees.insert(text.key);
  }
  std::vector<const Item*> add;
  for (const auto& it : items) add.push_back(&it);
  model->nb.add(add);
  model->nb.finish();
  model->examples += items.size();
  Classifier c;
  c.model_ = std::move(model);
  return c;
}

std::size_t Classifier::examples() const { return model_ ? model_->examples : 0; }
std::size_t Classifier::calibrated_on() const { return model_ ? model_->calibrated_on : 0; }

const std::vector<CalibrationPoint>& Classifier::calibration_points() const {
  static const std::vector<CalibrationPoint> none;
  return model_ ? model_->points : none;
}

}  // namespace ostrel::ai
