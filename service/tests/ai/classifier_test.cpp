#include "ai/classifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ai/seeds.h"
#include "test_categories.h"

namespace ostrel::ai {
namespace {

using testing::starter_categories;

TEST(Classifier, KnowsCommonUkPayeesFromTheSeedsAlone) {
  const Classifier c = Classifier::train(starter_categories(), {});
  struct Case {
    const char* text;
    // The sign carries direction: -2345 is £23.45 out, 10240 is £102.40 in.
    Pence amount;
    const char* category;
  } cases[] = {
      {"CARD PAYMENT TO TESCO STORES 3341 ON 12 MAR", -2345, "c-Groceries"},
      {"DD BRITISH GAS", -8900, "c-Energy"},
      {"PAYPAL *NETFLIX", -1099, "c-Subscriptions"},
      {"DD THAMES WATER", -3200, "c-Water"},
      {"VIS DELIVEROO 12MAR", -2450, "c-Takeaways"},
      {"TFL TRAVEL CHARGE TFL.GOV.UK/CP", -840, "c-Transport"},
      {"CARD PAYMENT TO LLOYDS PHARMACY 223", -650, "c-Health"},
      {"DD LB CAMDEN COUNCIL TAX", -15400, "c-Council tax"},
      {"HMRC CHILD BENEFIT", 10240, "c-Benefits"},
  };
  for (const auto& k : cases) {
    auto p = c.predict(k.text, "", k.amount);
    // ASSERT leaves the test on an empty result, which keeps the dereference below valid; a wrong
    // category only records a failure and the loop goes on.
    ASSERT_TRUE(p) << k.text;
    EXPECT_EQ(p->category_id, k.category) << k.text;
  }
}

TEST(Classifier, RespectsTheDirectionOfMoney) {
  auto cats = starter_categories();
  const Classifier c = Classifier::train(cats, {});
  // Money out never lands in an income category, however income-like its words are.
  auto out = c.predict("INTEREST", "", -120);
  ASSERT_TRUE(out);
  EXPECT_NE(out->category_id, "c-Other income");
  auto in = c.predict("BGC ACME SALARY", "", 250000);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->category_id, "c-Salary");
  // A refund goes to a spending category only once the budget has had one there.
  const Classifier taught = Classifier::train(
      cats, {{"AMAZON REFUND", "", 1999, "c-Shopping"}, {"AMAZON", "", -2500, "c-Shopping"}});
  // This text equals neither example, so the shared AMAZON must count despite the different suffix
  // and reference.
  auto refund = taught.predict("AMAZON.CO.UK*RT5YH2", "", 1250);
  ASSERT_TRUE(refund);
  EXPECT_EQ(refund->category_id, "c-Shopping");
}

TEST(Classifier, TheBudgetsOwnHistoryOutweighsTheSeeds) {
  auto cats = starter_categories();
  cats.push_back({"c-coffee", "Coffee", false});
  std::vector<Example> own;
  // Store numbers run from 1000 to 1005, all in LEEDS, while the query has 9981 and YORK, so the
  // match has to rest on COSTA COFFEE.
  for (int i = 0; i < 6; ++i) own.push_back({"COSTA COFFEE " + std::to_string(1000 + i) + " LEEDS", "", -345, "c-coffee"});
  // Gives the history a second category, so c-coffee is not the only one learned.
  own.push_back({"CARD PAYMENT TO TESCO STORES 3341", "", -4000, "c-Groceries"});
  const Classifier c = Classifier::train(cats, own);
  auto p = c.predict("))) COSTA COFFEE 9981 YORK", "", -295);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->category_id, "c-coffee");
}

// What a budget's history teaches beyond the words: the towns its banks print after a shop's
// name, and the sizes a category's payments keep to.
TEST(Classifier, LearnsTheBudgetsTownsAndTheSizesItsCategoriesKeepTo) {
  auto cats = starter_categories();
  std::vector<Example> own;
  for (const char* town : {"BAKEWELL", "DONCASTER", "ROTHERHAM"}) {
    own.push_back({std::string("CASH NOTEMACHINE ") + town, "", -2000, "c-Cash"});
    own.push_back({std::string("ICELAND 4411 ") + town, "", -2800, "c-Groceries"});
    own.push_back({std::string("TAMPER COFFEE ") + town, "", -450, "c-Eating out"});
    own.push_back({std::string("GOLDEN WOK ") + town, "", -2150, "c-Takeaways"});
  }
  for (int i = 0; i < 6; ++i) own.push_back({"DD SHEFFIELD CC", "", -16350 - i * 10, "c-Council tax"});
  const Classifier c = Classifier::train(cats, own);
  // The town says nothing, so the takeaway it was seen at is not cash.
  auto wok = c.predict("GOLDEN WOK BAKEWELL", "", -1900);
  ASSERT_TRUE(wok);
  EXPECT_EQ(wok->category_id, "c-Takeaways");
  // Council tax is always about £163 here: a £4 car park of the same council is something else.
  auto parking = c.predict("SHEFFIELD CC PARKING", "", -400);
  EXPECT_TRUE(!parking || parking->category_id != "c-Council tax");
  auto bill = c.predict("DD SHEFFIELD CC", "", -17150);
  ASSERT_TRUE(bill);
  EXPECT_EQ(bill->category_id, "c-Council tax");
  // A refund goes back to spending, never to income.
  auto refund = c.predict("ICELAND 4411 BAKEWELL REFUND", "", 2800);
  ASSERT_TRUE(refund);
  EXPECT_EQ(refund->category_id, "c-Groceries");
}

// A model taught more examples counts what one trained on both sets counts: it scores every text
// as that model does (money in and out, refunds, sizes, guessed and confirmed choices), keeping
// its own calibration; one whose new examples make a new town has to be trained afresh.
TEST(Classifier, ATaughtModelScoresAsOneTrainedOnEverything) {
  auto cats = starter_categories();
  std::vector<Example> first, more;
  for (int i = 0; i < 30; ++i) {
    first.push_back({"ICELAND 44" + std::to_string(i) + " BAKEWELL", "", -2800 - i, "c-Groceries"});
    first.push_back({"GOLDEN WOK", "", -2150, "c-Takeaways", i % 2 == 0});
    more.push_back({"TAMPER COFFEE " + std::to_string(i), "", -450 - i, "c-Eating out", i % 3 != 0});
    more.push_back({"ICELAND 44" + std::to_string(i) + " REFUND", "", 900, "c-Groceries"});
  }
  more.push_back({"DD SHEFFIELD CC", "", -16350, "c-Council tax"});
  more.push_back({"SOMETHING", "", -100, "c-no-such-category"});  // skipped, as train skips it
  const Classifier taught = *Classifier::train(cats, first).learned(more);
  std::vector<Example> both = first;
  both.insert(both.end(), more.begin(), more.end());
  const Classifier afresh = Classifier::train(cats, both);
  EXPECT_EQ(taught.examples(), afresh.examples());
  EXPECT_EQ(taught.calibrated_on(), first.size());
  const std::pair<const char*, Pence> texts[] = {
      {"TAMPER COFFEE 99", -500}, {"ICELAND 4499 BAKEWELL", -3000}, {"ICELAND 4401 REFUND", 1200},
      {"GOLDEN WOK", -2000},      {"DD SHEFFIELD CC", -16400},      {"CARD PAYMENT TO TESCO STORES 3341", -2345},
      {"DD BRITISH GAS", -8900},  {"SOMETHING", -100}};
  for (const auto& [text, amount] : texts) {
    const auto a = taught.predict(text, "", amount), f = afresh.predict(text, "", amount);
    ASSERT_EQ(a.has_value(), f.has_value()) << text;
    if (!a) continue;
    EXPECT_EQ(a->category_id, f->category_id) << text;
    EXPECT_NEAR(a->score, f->score, 1e-9) << text;
  }
  // BAKEWELL now ends three shops' names in three categories: a town, so every text changes.
  const std::vector<Example> towns = {{"GOLDEN WOK BAKEWELL", "", -2000, "c-Takeaways"},
                                      {"TAMPER COFFEE BAKEWELL", "", -450, "c-Eating out"},
                                      {"PLUM TREE FARM SHOP BAKEWELL", "", -1800, "c-Groceries"}};
  EXPECT_FALSE(Classifier::train(cats, first).learned(towns));
}

TEST(Classifier, HasNoIdeaAboutTextItHasNeverSeen) {
  const Classifier c = Classifier::train(starter_categories(), {});
  EXPECT_FALSE(c.predict("QZXV 88812", "", -1000));
  EXPECT_FALSE(c.predict("", "", -1000));
  // Without training even a familiar payee gets no answer.
  EXPECT_FALSE(Classifier().predict("TESCO", "", -1000));
}

TEST(Isotonic, FitsAMonotoneSmoothedStep) {
  std::vector<CalibrationPoint> pts = {{0.1, false}, {0.2, false}, {0.3, true}, {0.4, false},
                                       {0.6, true},  {0.7, true},  {0.8, true}, {0.9, true}};
  auto fit = fit_isotonic(pts);
  for (size_t i = 1; i < fit.size(); ++i) EXPECT_LE(fit[i - 1].second, fit[i].second);
  EXPECT_LT(apply_isotonic(fit, 0.15), 0.4);
  // Four right out of four at a mean score of 0.75 reads as (4 + 0.5 + 0.75) / 6, not as certainty.
  EXPECT_NEAR(apply_isotonic(fit, 0.95), 5.25 / 6.0, 1e-9);
  // A confirmed choice weighs more than one nobody looked at.
  auto weighted = fit_isotonic({{0.9, false, 1.0}, {0.9, true, 0.25}});
  EXPECT_LT(apply_isotonic(weighted, 0.9), 0.5);
}

// A synthetic budget: payees from the seeds with statement noise, some the user files away
// from the seed's category, some payees shared between two categories, and unknown local
// payees. The calibration fitted on the training months must hold on later, unseen months.
TEST(Classifier, ConfidenceIsCalibratedOnHeldOutData) {
  auto cats = starter_categories();
  std::mt19937 rng(7);
  const auto& seed = seeds().payees;
  struct Payee {
    std::string text, category;
  };
  std::vector<Payee> payees;
  for (int i = 0; i < 160; ++i) {
    const auto& s = seed[rng() % seed.size()];
    std::string category = "c-" + s.category;
    if (i % 7 == 0) category = cats[3 + rng() % (cats.size() - 3)].id;  // filed elsewhere by this user
    payees.push_back({s.text, category});
  }
  for (int i = 0; i < 30; ++i)
    payees.push_back({"LOCAL TRADER " + std::string(1, char('A' + i % 26)) + std::string(1, char('A' + i / 26)) + "X",
                      cats[3 + rng() % (cats.size() - 3)].id});
  auto noisy = [&](const std::string& name) {
    switch (rng() % 4) {
      case 0: return "CARD PAYMENT TO " + name + " " + std::to_string(1000 + rng() % 9000) + " ON 1" + std::to_string(rng() % 9) + " MAR";
      case 1: return name + " " + std::to_string(100 + rng() % 900) + " LONDON GB";
      case 2: return "))) " + name;
      default: return "DD " + name;
    }
  };
  auto draw = [&](int n) {
    std::vector<Example> out;
    for (int i = 0; i < n; ++i) {
      const Payee& p = payees[rng() % payees.size()];
      // Shared payees: one in four of a payee's transactions belongs somewhere else.
      std::string category = (rng() % 4 == 0 && p.text.size() % 3 == 0) ? "c-Other spending" : p.category;
      bool income = category == "c-Salary" || category == "c-Benefits" || category == "c-Other income";
      out.push_back({noisy(p.text), "", (income ? 1 : -1) * Pence(200 + rng() % 20000), category});
    }
    return out;
  };
  const auto train = draw(1500);
  const auto test = draw(3000);
  const Classifier c = Classifier::train(cats, train);

  double bins_conf[10] = {}, bins_right[10] = {}, bins_n[10] = {};
  int n = 0;
  for (const auto& e : test) {
    auto p = c.predict(e.description, e.payee, e.amount);
    if (!p) continue;
    int b = std::min(9, static_cast<int>(p->confidence * 10));
    bins_conf[b] += p->confidence;
    bins_right[b] += p->category_id == e.category_id;
    bins_n[b] += 1;
    ++n;
  }
  ASSERT_GT(n, 2000);
  double ece = 0;
  for (int b = 0; b < 10; ++b) {
    if (bins_n[b] == 0) continue;
    double gap = std::abs(bins_conf[b] - bins_right[b]) / bins_n[b];
    ece += gap * bins_n[b] / n;
    if (bins_n[b] >= 150) {
      EXPECT_LT(gap, 0.08) << "confidence bin " << b * 10 << "%";
    }
  }
  EXPECT_LT(ece, 0.05);
}

}  // namespace
}  // namespace ostrel::ai
