#include "ai/classifier.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "ai/normalise.h"
#include "ai/seeds.h"

namespace ostrel::ai {

namespace {

constexpr double kSmoothing = 0.1;
constexpr double kLikelihoodScale = 3.0;  // sharpness of the per-feature average log-likelihood
constexpr double kPriorScale = 0.3;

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

struct Item {
  std::vector<Feature> features;
  Pence amount;
  int label;
  double weight;
};

struct NaiveBayes {
  int classes = 0;
  std::unordered_map<std::string, int> vocab;
  std::vector<float> loglik;  // [feature * classes + class]
  std::vector<double> log_prior;
  std::vector<char> income;
  std::vector<char> takes_money_in;  // spending categories that have seen refunds

  void fit(const std::vector<Category>& cats, const std::vector<const Item*>& items) {
    classes = static_cast<int>(cats.size());
    income.resize(classes);
    takes_money_in.assign(classes, 0);
    for (int c = 0; c < classes; ++c) income[c] = cats[c].income;
    std::vector<double> counts, total(classes, 0.0), prior(classes, 1.0);
    for (const Item* it : items) {
      prior[it->label] += it->weight;
      if (it->amount > 0 && !income[it->label]) takes_money_in[it->label] = 1;
      for (const auto& f : it->features) {
        auto [pos, added] = vocab.emplace(f.name, static_cast<int>(vocab.size()));
        if (added) counts.resize(counts.size() + classes, 0.0);
        counts[static_cast<size_t>(pos->second) * classes + it->label] += f.weight * it->weight;
        total[it->label] += f.weight * it->weight;
      }
    }
    const double v = static_cast<double>(vocab.size());
    loglik.resize(counts.size());
    for (size_t i = 0; i < counts.size(); ++i) {
      int c = static_cast<int>(i % classes);
      loglik[i] = static_cast<float>(std::log((counts[i] + kSmoothing) / (total[c] + kSmoothing * v)));
    }
    log_prior.resize(classes);
    for (int c = 0; c < classes; ++c) log_prior[c] = std::log(prior[c]);
  }

  bool allowed(int c, Pence amount) const {
    if (amount < 0) return !income[c];
    if (amount > 0) return income[c] || takes_money_in[c];
    return true;
  }

  // Best class and its softmax probability; label -1 when nothing known was seen.
  std::pair<int, double> top(const std::vector<Feature>& fs, Pence amount) const {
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
    if (content < 0.99) return {-1, 0.0};
    int best = -1;
    double best_score = -1e300;
    for (int c = 0; c < classes; ++c) {
      if (!allowed(c, amount)) continue;
      score[c] = kPriorScale * log_prior[c] + kLikelihoodScale * score[c] / known;
      if (score[c] > best_score) best_score = score[c], best = c;
    }
    if (best < 0) return {-1, 0.0};
    double sum = 0;
    for (int c = 0; c < classes; ++c)
      if (allowed(c, amount)) sum += std::exp(score[c] - best_score);
    return {best, 1.0 / sum};
  }
};

std::string lower_name(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

struct Classifier::Model {
  std::vector<Category> categories;
  NaiveBayes nb;
  std::vector<std::pair<double, double>> calibration;
  std::vector<CalibrationPoint> points;
  double min_confidence = 0.3;
};

Classifier::Classifier() = default;

std::vector<std::pair<double, double>> fit_isotonic(std::vector<CalibrationPoint> points) {
  std::sort(points.begin(), points.end(),
            [](const CalibrationPoint& a, const CalibrationPoint& b) { return a.score < b.score; });
  struct Block {
    double hits, n, top;
  };
  std::vector<Block> blocks;
  for (const auto& p : points) {
    blocks.push_back({p.correct ? 1.0 : 0.0, 1.0, p.score});
    while (blocks.size() > 1) {
      Block& b = blocks.back();
      Block& a = blocks[blocks.size() - 2];
      if (a.hits / a.n < b.hits / b.n) break;
      a.hits += b.hits, a.n += b.n, a.top = b.top;
      blocks.pop_back();
    }
  }
  std::vector<std::pair<double, double>> fit;
  for (const auto& b : blocks) fit.emplace_back(b.top, (b.hits + 1.0) / (b.n + 2.0));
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
  std::unordered_map<std::string, int> by_id, by_name;
  for (size_t i = 0; i < categories.size(); ++i) {
    by_id.emplace(categories[i].id, static_cast<int>(i));
    by_name.emplace(lower_name(categories[i].name), static_cast<int>(i));
  }

  std::vector<Item> own, seeded;
  for (const auto& e : examples) {
    auto it = by_id.find(e.category_id);
    if (it == by_id.end()) continue;
    own.push_back({features(clean_text(e.description, e.payee), e.amount), e.amount, it->second,
                   options.own_weight});
  }
  if (options.use_seeds) {
    for (const auto& s : seeds().payees) {
      auto it = by_name.find(lower_name(s.category));
      if (it == by_name.end()) continue;
      seeded.push_back({features(clean_text(s.text), 0), categories[it->second].income ? 1 : -1, it->second, 1.0});
    }
  }

  // Held-out predictions: each fold of the budget's own transactions (and, while the budget has
  // little history, of the seeds) predicted by a model that never saw it.
  const int folds = std::max(2, options.folds);
  auto held_out = [&](std::vector<Item>& part, const std::vector<Item>& rest) {
    for (int k = 0; k < folds; ++k) {
      std::vector<const Item*> train_on;
      for (const auto& it : rest) train_on.push_back(&it);
      for (size_t i = 0; i < part.size(); ++i)
        if (static_cast<int>(i % folds) != k) train_on.push_back(&part[i]);
      NaiveBayes nb;
      nb.fit(categories, train_on);
      for (size_t i = k; i < part.size(); i += folds) {
        auto [label, p] = nb.top(part[i].features, part[i].amount);
        if (label >= 0) model->points.push_back({p, label == part[i].label});
      }
    }
  };
  if (!own.empty()) held_out(own, seeded);
  if (own.size() < 100 && !seeded.empty()) held_out(seeded, own);
  model->calibration = fit_isotonic(model->points);

  std::vector<const Item*> all;
  for (const auto& it : seeded) all.push_back(&it);
  for (const auto& it : own) all.push_back(&it);
  model->nb.fit(categories, all);
  Classifier c;
  c.model_ = std::move(model);
  return c;
}

std::optional<Prediction> Classifier::predict(std::string_view description, std::string_view payee,
                                              Pence amount) const {
  if (!model_ || model_->categories.empty()) return std::nullopt;
  auto [label, p] = model_->nb.top(features(clean_text(description, payee), amount), amount);
  if (label < 0) return std::nullopt;
  double confidence = std::min(0.99, apply_isotonic(model_->calibration, p));
  if (confidence < model_->min_confidence) return std::nullopt;
  return Prediction{model_->categories[label].id, confidence, p};
}

const std::vector<CalibrationPoint>& Classifier::calibration_points() const {
  static const std::vector<CalibrationPoint> none;
  return model_ ? model_->points : none;
}

}  // namespace ostrel::ai
