// The classifier kept between passes: a pass adds what it categorised to the model it used, the
// model kept scores as one trained afresh on the database would, and a change made anywhere
// else to what it learns from means it is trained afresh.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "ai/wiring/learning.h"
#include "ai/wiring/pass.h"
#include "fixture.h"

namespace ostrel::test {
namespace {

using TransactionChange = store::LedgerStore::TransactionChange;

// A month of shopping the user has sorted: enough that the classifier knows each shop.
std::vector<Row> sorted_history(const std::string& month) {
  std::vector<Row> rows;
  for (int d = 1; d <= 24; ++d) {
    const std::string day = month + "-" + (d < 10 ? "0" : "") + std::to_string(d);
    rows.push_back({"Current", day, -1200 - d, "CARD PAYMENT TO ZORBLAX MARKET " + std::to_string(d), "",
                    "Groceries", "manual"});
    rows.push_back({"Current", day, -650 - d, "CARD PAYMENT TO QUIBBLE CINEMA", "", "Entertainment", "manual"});
  }
  return rows;
}

TEST(Learning, TheModelKeptScoresAsOneTrainedAfresh) {
  AiBudget b;
  const store::Id budget = std::stoll(b.budget);
  auto& s = b.store();
  b.import(sorted_history("2025-03"));
  // Shops the classifier has to guess from the seeds and the history, with some it learns from.
  auto fresh = b.import({{"Current", "2025-04-02", -1510, "CARD PAYMENT TO ZORBLAX MARKET 77"},
                         {"Current", "2025-04-03", -700, "CARD PAYMENT TO QUIBBLE CINEMA"},
                         {"Current", "2025-04-04", -2345, "CARD PAYMENT TO TESCO STORES 3341"},
                         {"Current", "2025-04-05", -4100, "SHELL 4471"}});
  // The second pass took the first's model and taught it; one trained now on what the database
  // holds gives the same scores for every text, the pass's own choices included.
  const auto kept = ai::kept_classifiers().take(budget, s.classifier_stamp(budget));
  ASSERT_TRUE(kept) << "the second pass kept no model";
  const auto all = s.ai_transactions(budget, std::nullopt);
  const ai::Classifier afresh = ai::train_classifier(s.categories(budget), all);
  EXPECT_EQ(kept->examples(), afresh.examples());
  int guessed = 0;
  for (const auto& t : all) {
    const auto a = kept->predict(t.description, t.payee, t.amount);
    const auto f = afresh.predict(t.description, t.payee, t.amount);
    ASSERT_EQ(a.has_value(), f.has_value()) << t.description;
    if (!a) continue;
    EXPECT_EQ(a->category_id, f->category_id) << t.description;
    EXPECT_NEAR(a->score, f->score, 1e-9) << t.description;
    if (t.cat_source == "ai") ++guessed;
  }
  EXPECT_GT(guessed, 0);
  EXPECT_EQ(std::to_string(*b.transaction(fresh[0]).category_id), b.category("Groceries"));
}

// Whatever changes what the classifier learns from, outside the pass that keeps it, moves the
// stamp: the model is not taken again and the next pass trains afresh.
TEST(Learning, AChangeElsewhereIsNeverServedAStaleModel) {
  AiBudget b;
  const store::Id budget = std::stoll(b.budget);
  auto& s = b.store();
  const auto ids = b.import(sorted_history("2025-03"));
  const store::Id cinema = std::stoll(ids[1]);
  const store::Id groceries = std::stoll(b.category("Groceries"));
  const store::Id entertainment = std::stoll(b.category("Entertainment"));

  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"a person's category", [&] {
         s.change_transaction(budget, cinema, TransactionChange::category(groceries, std::string("user"), std::nullopt));
       }},
      {"a category taken off", [&] {
         s.change_transaction(budget, cinema, TransactionChange::category(std::nullopt, std::nullopt, std::nullopt));
       }},
      {"a transfer marked", [&] { s.mark_transfer(budget, std::stoll(ids[5]), std::nullopt, {"user", false}); }},
      {"a categorised transaction removed", [&] { s.delete_transaction(budget, std::stoll(ids[3])); }},
      {"a categorised transaction added", [&] { b.add({{"Current", "2025-03-30", -999, "ZORBLAX", "", "Groceries", "manual"}}); }},
      {"a category renamed", [&] {
         auto c = s.categories(budget);
         for (auto& x : c)
           if (x.id == entertainment) x.fields.name = "Fun", s.update_category(budget, x.id, x.fields);
       }},
      {"a category added", [&] { s.add_category(budget, {"Pets", std::nullopt, "expense"}); }},
  };
  for (const auto& c : cases) {
    const auto before = s.classifier_stamp(budget);
    c.change();
    EXPECT_FALSE(s.classifier_stamp(budget) == before) << c.what;
  }
  // Nor do the writes that leave it alone: an uncategorised import, the pass's marks, Review's flag.
  const auto before = s.classifier_stamp(budget);
  const auto more = b.add({{"Current", "2025-04-01", -1500, "SOMETHING NEW"}});
  s.change_transaction(budget, std::stoll(more[0]), TransactionChange::waits(ReviewReason::category));
  s.ai_mark_seen(budget, {std::stoll(more[0])});
  EXPECT_TRUE(s.classifier_stamp(budget) == before);

  // End to end: the model is kept after a pass; then every Zorblax payment is re-filed by
  // someone else (another instance, straight in the database) and the next import's follows
  // them, as only a model trained afresh can know.
  b.import({{"Current", "2025-04-02", -1300, "CARD PAYMENT TO ZORBLAX MARKET 40"}});
  for (const auto& t : s.ai_transactions(budget, std::nullopt))
    if (t.description.find("ZORBLAX") != std::string::npos)
      s.change_transaction(budget, t.id, TransactionChange::category(entertainment, std::string("user"), std::nullopt));
  const auto next = b.import({{"Current", "2025-04-03", -1250, "CARD PAYMENT TO ZORBLAX MARKET 41"}});
  const auto t = b.transaction(next[0]);
  ASSERT_TRUE(t.category_id);
  EXPECT_EQ(*t.category_id, entertainment);
}

// A pass that ends early still keeps the model it took, with what its finished units taught
// it, so the next pass does not train afresh on the whole history; one an undo cancelled keeps
// nothing.
TEST(Learning, APassEndedEarlyKeepsItsModelUnlessCancelled) {
  AiBudget b;
  const store::Id budget = std::stoll(b.budget);
  auto& s = b.store();
  b.import(sorted_history("2025-03"));
  int checks = 0;  // the pass's checkpoints so far: one as each unit begins
  struct Case {
    const char* what;
    std::function<void(ai::PassControl&)> control;
    ai::PassEnd end;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"out of time at once", [](ai::PassControl& c) { c.time_limit = std::chrono::milliseconds(0); },
       ai::PassEnd::timed_out, true},
      {"stopped after a unit that categorised", [&](ai::PassControl& c) {
         c.batch = 1;
         c.stop = [&] { return ++checks > 1; };
       }, ai::PassEnd::stopped, true},
      {"cancelled after a unit that categorised", [&](ai::PassControl& c) {
         c.batch = 1;
         c.stop = [&] {
           if (++checks == 1) s.cancel_passes(budget);
           return false;
         };
       }, ai::PassEnd::cancelled, false},
  };
  int day = 1;
  for (const auto& c : cases) {
    // A whole pass first, so that there is a kept model for the next to take.
    b.import({{"Current", "2025-04-0" + std::to_string(day), -1400, "CARD PAYMENT TO ZORBLAX MARKET 9"}});
    b.add({{"Current", "2025-04-0" + std::to_string(day + 1), -1450, "CARD PAYMENT TO ZORBLAX MARKET 8"},
           {"Current", "2025-04-0" + std::to_string(day + 2), -690, "CARD PAYMENT TO QUIBBLE CINEMA"}});
    day += 3;
    checks = 0;
    ai::PassControl control;
    c.control(control);
    EXPECT_EQ(ai::run_pass(s, budget, control).end, c.end) << c.what;
    const auto kept = ai::kept_classifiers().take(budget, s.classifier_stamp(budget));
    ASSERT_EQ(kept.has_value(), c.kept) << c.what;
    if (!kept) continue;
    const ai::Classifier afresh = ai::train_classifier(s.categories(budget), s.ai_transactions(budget, std::nullopt));
    EXPECT_EQ(kept->examples(), afresh.examples()) << c.what;
  }
}

}  // namespace
}  // namespace ostrel::test
