#pragma once
// The category classifier: multinomial naive Bayes over the cleaned payee, its words, character
// 4-grams, the payment type and the amount's size, trained on the budget's own categorised
// transactions plus the compiled-in UK merchant seeds. Its top score is mapped to a calibrated
// confidence by isotonic regression fitted on cross-validated predictions, so that "80% sure"
// is right about 80% of the time. Payees the budget has categorised before and payees met for
// the first time get separate calibrations (the second fitted on folds grouped by payee), since
// the seeds' guess about a new payee is less certain than the budget's own history.
//
// The words that end payees of several shops in several categories (the towns a bank prints
// after a shop's name) are learned from the budget's history and left out, and a category whose
// payments keep to a size (council tax, rent) is unlikely for a payment far from it.
//
// Money out only ever goes to spending categories. Money in goes to income categories, or to a
// spending category only when the budget has had money in there before, or the text says it
// is a refund (which never goes to income).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/types.h"

namespace ostrel::ai {

struct Example {
  std::string description;
  std::string payee;
  Pence amount = 0;
  std::string category_id;
  // Chosen or confirmed by a person, a rule or the plan; false for the classifier's own choices,
  // which it learns from more lightly and never measures itself against.
  bool confirmed = true;
};

struct Prediction {
  std::string category_id;
  double confidence = 0;  // calibrated, 0 to 1
  double score = 0;       // the model's raw top probability, before calibration
};

struct ClassifierOptions {
  bool use_seeds = true;        // learn the merchant seeds for categories named as the starters
  int folds = 5;                // cross-validation folds for fitting the calibration
  double own_weight = 2.0;      // weight of one of the budget's own transactions against a seed
  double min_confidence = 0.3;  // below this the classifier says it has no idea
};

// One held-out prediction used for calibration: the raw score and whether it was right.
struct CalibrationPoint {
  double score;
  bool correct;
  double weight = 1;  // a confirmed choice counts 1
};

class Classifier {
 public:
  Classifier();  // an empty classifier: has no idea about anything

  // Learns from the budget's categories and its categorised transactions (examples whose
  // category is not among `categories` are skipped). Deterministic for the same input.
  static Classifier train(const std::vector<Category>& categories, const std::vector<Example>& examples,
                          const ClassifierOptions& options = {});

  // The best category with its calibrated confidence, or nullopt when the text holds nothing
  // the model knows or the confidence is below `min_confidence`.
  std::optional<Prediction> predict(std::string_view description, std::string_view payee, Pence amount) const;

  // The held-out (score, right) pairs the calibration was fitted on, for measuring it.
  const std::vector<CalibrationPoint>& calibration_points() const;

  // This classifier having learned `more` as well: its counts are what training on both sets
  // would count, so it scores every text as that model would; its calibration stays this one's
  // (a calibration moves little with a few more examples, and fitting it is most of training's
  // cost). nullopt when `more` changes the towns it leaves out: then only training afresh gives
  // the same model. Examples whose category it does not know are skipped, as by train.
  std::optional<Classifier> learned(const std::vector<Example>& more) const;
  // How many examples it has learned from in all, and how many it was calibrated on.
  std::size_t examples() const;
  std::size_t calibrated_on() const;

 private:
  struct Model;
  std::shared_ptr<const Model> model_;
};

// Isotonic (pool-adjacent-violators) fit of correctness against score; returns the blocks as
// (highest score in block, probability right) in ascending score order. Each block's probability
// is smoothed towards halfway between one half and its mean score, so a handful of lucky points
// never reads as certainty.
std::vector<std::pair<double, double>> fit_isotonic(std::vector<CalibrationPoint> points);
// Looks a score up in a fit: the probability of the first block reaching it.
double apply_isotonic(const std::vector<std::pair<double, double>>& fit, double score);

}  // namespace ostrel::ai
