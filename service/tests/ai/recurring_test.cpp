#include "ai/recurring.h"

#include <gtest/gtest.h>

#include "test_dates.h"

namespace ostrel::ai {
namespace {

using testing::d;
using testing::working_day;

struct Series {
  std::string description;
  std::string account = "current";
  std::vector<std::pair<const char*, Pence>> payments;
};

std::vector<Transaction> make(const std::vector<Series>& all) {
  std::vector<Transaction> out;
  for (const auto& s : all)
    for (const auto& [date, amount] : s.payments) {
      Transaction t;
      t.id = s.description.substr(0, 6) + "-" + date;
      t.account_id = s.account;
      t.date = d(date);
      t.amount = amount;
      t.description = s.description;
      t.category_id = amount > 0 ? "salary" : "bills";
      out.push_back(t);
    }
  return out;
}

KnownPlanned item(std::string id, std::string name, std::string match, Pence amount, double tolerance = 10,
                  std::string category = "", std::optional<int> day = std::nullopt) {
  return {std::move(id), std::move(name), std::move(match), amount, "", tolerance, "monthly", std::move(category), day, {}};
}

const RegularPayment* named(const std::vector<RegularPayment>& found, const std::string& match) {
  for (const auto& r : found)
    if (r.match == match) return &r;
  return nullptr;
}

TEST(RegularPayments, FindsSeriesWithTheScheduleThatFitsThem) {
  const auto txs = make({
      // Direct debit on the 1st, moved to the next working day (1 Jan holiday, 1 Feb and 1 Mar Saturdays).
      {"DD BRITISH GAS", "current",
       {{"2025-01-02", -8900}, {"2025-02-03", -8900}, {"2025-03-03", -8900}, {"2025-04-01", -8900}, {"2025-05-01", -8900}}},
      // Salary on the last working day (30 May is a Friday, 31 May a Saturday).
      {"BGC ACME LTD SALARY", "current",
       {{"2025-02-28", 250000}, {"2025-03-31", 250000}, {"2025-04-30", 250000}, {"2025-05-30", 250000}}},
      // Salary on the 25th, the working day before (25 May is a Sunday).
      {"BGC NHS PAYROLL", "joint",
       {{"2025-02-25", 180000}, {"2025-03-25", 181500}, {"2025-04-25", 180000}, {"2025-05-23", 180000}}},
      // Weekly pocket money standing order, every Friday.
      {"SO TOM POCKET MONEY", "current",
       {{"2025-04-04", -1000}, {"2025-04-11", -1000}, {"2025-04-18", -1000}, {"2025-04-25", -1000},
        {"2025-05-02", -1000}, {"2025-05-09", -1000}, {"2025-05-16", -1000}, {"2025-05-23", -1000}}},
      // Every four weeks, not monthly.
      {"DD WEEKLY FOOD BOX", "current",
       {{"2025-01-10", -3000}, {"2025-02-07", -3000}, {"2025-03-07", -3000}, {"2025-04-04", -3000},
        {"2025-05-02", -3000}}},
      // A card subscription on the 14th, same price.
      {"PAYPAL *NETFLIX", "card", {{"2025-02-14", -1099}, {"2025-03-14", -1099}, {"2025-04-14", -1099}, {"2025-05-14", -1099}}},
      // Yearly, three years running.
      {"DD TV LICENCE", "current", {{"2023-04-03", -15950}, {"2024-04-02", -16950}, {"2025-04-01", -17450}}},
  });
  const auto found = find_regular_payments(txs, {}, d("2025-05-26"), working_day);

  struct Expect {
    const char* match;
    const char* freq;
    std::optional<int> day;
    bool last_working;
    const char* shift;
    const char* start;
    const char* next;
  } expected[] = {
      {"BRITISH GAS", "monthly", 1, false, "after", "2025-01-01", "2025-06-02"},
      {"ACME SALARY", "monthly", std::nullopt, true, "none", "2025-02-28", "2025-06-30"},
      {"NHS PAYROLL", "monthly", 25, false, "before", "2025-02-25", "2025-06-25"},
      {"TOM POCKET MONEY", "weekly", std::nullopt, false, "none", "2025-04-04", "2025-05-30"},
      {"WEEKLY FOOD BOX", "four_weekly", std::nullopt, false, "none", "2025-01-10", "2025-05-30"},
      {"NETFLIX", "monthly", 14, false, "none", "2025-02-14", "2025-06-14"},
      {"TV LICENCE", "yearly", 1, false, "after", "2023-04-01", "2026-04-01"},
  };
  EXPECT_EQ(found.size(), std::size(expected));
  for (const auto& e : expected) {
    const RegularPayment* r = named(found, e.match);
    ASSERT_TRUE(r) << e.match;
    EXPECT_EQ(r->schedule.freq, e.freq) << e.match;
    EXPECT_EQ(r->schedule.day, e.day) << e.match;
    EXPECT_EQ(r->schedule.last_working, e.last_working) << e.match;
    EXPECT_EQ(r->schedule.shift, e.shift) << e.match;
    EXPECT_EQ(format_date(r->schedule.start), e.start) << e.match;
    ASSERT_TRUE(r->next) << e.match;
    EXPECT_EQ(format_date(*r->next), e.next) << e.match;
  }
  const RegularPayment* gas = named(found, "BRITISH GAS");
  EXPECT_EQ(gas->name, "British Gas");
  EXPECT_EQ(gas->amount, -8900);
  EXPECT_EQ(gas->category_id, "bills");
  EXPECT_EQ(gas->transaction_ids.size(), 5u);
  EXPECT_EQ(named(found, "TV LICENCE")->amount, -16950);  // the middle of the last three
  EXPECT_EQ(named(found, "NHS PAYROLL")->account_id, "joint");
}

TEST(RegularPayments, IgnoresWhatIsNotARegularPayment) {
  auto txs = make({
      // The weekly shop: regular-ish, but the amount changes every time.
      {"CARD PAYMENT TO TESCO STORES 3341", "current",
       {{"2025-04-05", -6230}, {"2025-04-12", -8811}, {"2025-04-19", -5402}, {"2025-04-26", -7120},
        {"2025-05-03", -6650}, {"2025-05-10", -9203}}},
      // Ended: the last payment was months ago.
      {"PAYPAL *SPOTIFY", "card", {{"2024-09-09", -1199}, {"2024-10-09", -1199}, {"2024-11-09", -1199}}},
      // Cash now and then, by chance on the same day three months running.
      {"CASH NOTEMACHINE 20", "current", {{"2025-03-15", -2000}, {"2025-04-15", -2000}, {"2025-05-15", -2000}}},
      // Only twice.
      {"DD GYM", "current", {{"2025-04-03", -2999}, {"2025-05-03", -2999}}},
      // Irregular gaps.
      {"DD PARKING", "current", {{"2025-02-03", -500}, {"2025-03-19", -500}, {"2025-04-01", -500}, {"2025-05-20", -500}}},
      // Two holidays a year apart, bought by card: a habit, not a bill.
      {"JET2.COM LEEDS", "card", {{"2024-08-04", -83944}, {"2025-08-04", -79020}}},
  });
  // Paid planned items and transfers are not looked at.
  auto paid = make({{"DD COUNCIL TAX", "current", {{"2025-03-01", -15000}, {"2025-04-01", -15000}, {"2025-05-01", -15000}}}});
  for (auto& t : paid) t.planned_id = "p-ctax";
  auto moves = make({{"TFR TO SAVINGS", "current", {{"2025-03-01", -5000}, {"2025-04-01", -5000}, {"2025-05-01", -5000}}}});
  for (auto& t : moves) t.transfer = true;
  // A salary's March bonus, year after year, when the salary is in the plan.
  auto bonus = make({{"BGC ACME LTD", "current", {{"2023-03-24", 295000}, {"2024-03-25", 302000}, {"2025-03-25", 309000}}}});
  txs.insert(txs.end(), paid.begin(), paid.end());
  txs.insert(txs.end(), moves.begin(), moves.end());
  txs.insert(txs.end(), bonus.begin(), bonus.end());

  EXPECT_TRUE(find_regular_payments(txs, {item("p-pay", "Acme Ltd", "", 245000)}, d("2025-05-20"), working_day).empty());
}

// Households never seen: bills that vary with the seasons, quarterly and yearly ones, pay every
// four weeks, and dates moved off weekends and bank holidays.
TEST(RegularPayments, FindsWhatHouseholdsPayOtherThanMonthly) {
  const auto txs = make({
      // Energy: winter and summer apart by half, but always on the 14th (or the working day after).
      {"DD E.ON NEXT", "current",
       {{"2025-01-14", -19340}, {"2025-02-14", -18720}, {"2025-03-14", -13100}, {"2025-04-14", -9210}, {"2025-05-14", -7980}}},
      // Water every three months, on the 5th or after.
      {"DD YORKSHIRE WATER", "current", {{"2024-10-07", -11800}, {"2025-01-06", -11800}, {"2025-04-07", -12508}}},
      // Car tax once a year: the second payment is enough.
      {"DD DVLA-YK19 XPM", "current", {{"2024-03-01", -18000}, {"2025-03-03", -19000}}},
      // Pay every four weeks on a Thursday; Good Friday's week moves nothing.
      {"BANK CREDIT STH NHS FT PAY", "current",
       {{"2025-01-23", 193000}, {"2025-02-20", 196500}, {"2025-03-20", 191200}, {"2025-04-17", 194000}, {"2025-05-15", 195100}}},
      // A card subscription paid yearly, known from the seeds as a bill.
      {"AMAZON PRIME*R4XQ2 AMAZON.CO.UK", "card", {{"2024-02-07", -9500}, {"2025-02-07", -9500}}},
  });
  RegularHints hints;
  hints.categories = {{"bills", "Bills", false, false}, {"salary", "Salary", true}};
  const auto found = find_regular_payments(txs, {}, d("2025-05-20"), working_day, hints);
  struct Expect {
    const char* match;
    const char* freq;
    const char* name;
  } expected[] = {
      {"EON NEXT", "monthly", "Eon Next"},
      {"YORKSHIRE WATER", "quarterly", "Yorkshire Water"},
      {"DVLA YK19 XPM", "yearly", "DVLA"},
      {"STH NHS FT PAY", "four_weekly", "STH NHS FT Pay"},
      {"AMAZON PRIME", "yearly", "Amazon Prime"},
  };
  EXPECT_EQ(found.size(), std::size(expected));
  for (const auto& e : expected) {
    const RegularPayment* r = named(found, e.match);
    ASSERT_TRUE(r) << e.match;
    EXPECT_EQ(r->schedule.freq, e.freq) << e.match;
    EXPECT_EQ(r->name, e.name) << e.match;
  }
  // A bill that varies is planned at its middle, with room for the rest.
  const RegularPayment* energy = named(found, "EON NEXT");
  EXPECT_EQ(energy->amount, -13100);
  EXPECT_GE(energy->tolerance_pct, 45);
  EXPECT_EQ(energy->schedule.day, 14);
  EXPECT_EQ(energy->schedule.shift, "after");
  // Three payments on the 1st across a February are four weeks apart as well: a day of the
  // month is the likelier reading, and the one that keeps fitting.
  const auto fees = make({{"SO BUSY BEES FEES", "current", {{"2021-01-04", -84500}, {"2021-02-01", -84500}, {"2021-03-01", -84500}}}});
  const WorkingDayFn in_2021 = [](Date day) { return working_day(day) && day != d("2021-01-01"); };
  const auto nursery = find_regular_payments(fees, {}, d("2021-03-10"), in_2021);
  ASSERT_EQ(nursery.size(), 1u);
  EXPECT_EQ(nursery[0].schedule.freq, "monthly");
  EXPECT_EQ(nursery[0].schedule.day, 1);
  EXPECT_EQ(nursery[0].schedule.shift, "after");
}

TEST(RegularPayments, AreNamedAsAPersonWouldAndGivenACategory) {
  auto txs = make({
      // One council, two wordings: the seeds know its full name.
      {"LEEDS CC CTAX", "current", {{"2025-02-03", -16100}, {"2025-04-01", -16100}}},
      {"LEEDS CITY COUNCIL", "current", {{"2025-03-03", -16100}, {"2025-05-01", -16100}}},
      // One firm, two wordings the seeds don't know, with one word in common: not "Acme" alone.
      {"BGC ACME SALARY", "current", {{"2025-02-28", 268000}, {"2025-04-30", 268000}}},
      {"ACME PAYROLL LTD", "current", {{"2025-03-31", 268000}, {"2025-05-30", 268000}}},
  });
  for (auto& t : txs) t.category_id.clear();  // nothing sorted yet: the guess says
  RegularHints hints;
  hints.categories = {{"ctax", "Council tax"}, {"salary", "Salary", true}};
  hints.guess = [](const Transaction& t) { return t.amount > 0 ? std::string("salary") : std::string("ctax"); };
  const auto found = find_regular_payments(txs, {}, d("2025-05-26"), working_day, hints);
  ASSERT_EQ(found.size(), 2u);
  const RegularPayment* council = named(found, "LEEDS");
  ASSERT_TRUE(council);
  EXPECT_EQ(council->name, "Leeds City Council");
  EXPECT_EQ(council->category_id, "ctax");
  const RegularPayment* pay = named(found, "ACME");
  ASSERT_TRUE(pay);
  EXPECT_EQ(pay->name, "Salary (Acme)");
  EXPECT_EQ(pay->category_id, "salary");
}

// What the plan holds already is never proposed again: the series comes back as the item's,
// worded its own way, at a new amount, or known only by its category on the item's day.
TEST(RegularPayments, ASeriesThePlanHoldsComesBackAsTheItems) {
  const auto txs = make({
      {"SO J SMITH RENT", "current", {{"2025-03-03", -95000}, {"2025-04-01", -95000}, {"2025-05-01", -95000}}},
      {"DD THAMES WATER", "current", {{"2025-02-10", -3900}, {"2025-03-10", -3900}, {"2025-04-10", -3900}, {"2025-05-12", -3900}}},
      {"DD SCC REVENUES", "current", {{"2025-03-03", -16350}, {"2025-04-01", -16350}, {"2025-05-01", -16350}}},
  });
  const std::vector<KnownPlanned> plan = {item("p-rent", "J Smith Landlord", "", -95000),
                                          item("p-water", "Water", "THAMES WATER", -3200),
                                          item("p-ctax", "Sheffield City Council", "", -16350, 10, "bills", 1)};
  const auto found = find_regular_payments(txs, plan, d("2025-05-20"), working_day);
  ASSERT_EQ(found.size(), 3u);
  const RegularPayment* rent = named(found, "J SMITH RENT");
  ASSERT_TRUE(rent);
  EXPECT_EQ(rent->planned_id, "p-rent");
  EXPECT_FALSE(rent->price_changed);
  EXPECT_FALSE(rent->new_words);
  const RegularPayment* water = named(found, "THAMES WATER");
  ASSERT_TRUE(water);
  EXPECT_EQ(water->planned_id, "p-water");
  EXPECT_TRUE(water->price_changed);
  const RegularPayment* council = named(found, "SCC REVENUES");
  ASSERT_TRUE(council);
  EXPECT_EQ(council->planned_id, "p-ctax");
  EXPECT_TRUE(council->new_words);
  // Another rhythm or a far amount is another payment.
  EXPECT_EQ(find_regular_payments(txs, {item("p-rent", "J Smith Landlord", "", -45000)}, d("2025-05-20"), working_day)
                .front()
                .planned_id,
            "");
}

// A bank that words a monthly bill otherwise every third month: those payments come quarterly,
// on the item's day and at its amount, in the months its own words leave unpaid. They are the
// item's (to learn their words), unless they are paid already or their category is another.
TEST(RegularPayments, ThePaymentsAnItemsWordsMissAreItsOwn) {
  const auto txs = make({{"SCC REVENUES DIRECT DEBIT CTAX", "current",
                          {{"2025-03-03", -16350}, {"2025-06-02", -16350}, {"2025-09-01", -16350}, {"2025-12-01", -16350}}}});
  const Date today = d("2025-12-10");
  KnownPlanned ctax = item("p-ctax", "Sheffield City Council", "", -16350, 10, "bills", 1);
  for (const char* due : {"2025-01-01", "2025-02-01", "2025-04-01", "2025-05-01", "2025-07-01", "2025-08-01",
                          "2025-10-01", "2025-11-01"})
    ctax.paid.push_back(d(due));
  auto found = find_regular_payments(txs, {ctax}, today, working_day);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].planned_id, "p-ctax");
  EXPECT_TRUE(found[0].new_words);
  EXPECT_FALSE(found[0].price_changed);

  struct Case {
    const char* what;
    std::vector<const char*> paid;  // replaces the item's paid due dates
    const char* category;           // of the series' payments
  } cases[] = {
      {"its months are paid already", {"2025-03-01", "2025-06-01", "2025-09-01", "2025-12-01"}, "bills"},
      {"the item has paid nothing yet", {}, "bills"},
      {"car tax on a day the item rests", {"2025-01-01", "2025-02-01", "2025-04-01"}, "transport"},
  };
  for (const auto& c : cases) {
    KnownPlanned other = ctax;
    other.paid.clear();
    for (const char* due : c.paid) other.paid.push_back(d(due));
    auto series = txs;
    for (auto& t : series) t.category_id = c.category;
    for (const auto& r : find_regular_payments(series, {other}, today, working_day)) EXPECT_EQ(r.planned_id, "") << c.what;
  }
}

TEST(PriceChanges, ProposeTheNewAmountOnceItHasSettled) {
  const std::vector<KnownPlanned> plan = {
      item("p-netflix", "Netflix", "NETFLIX", -1099),
      item("p-gas", "Energy", "BRITISH GAS", -8900, 20),
      item("p-gym", "Gym", "PUREGYM", -2499),
      item("p-pay", "Salary", "NHS PAYROLL", 200000),
      item("p-tax", "Council tax", "LEEDS", -15000),
  };
  auto txs = make({
      // Two matched payments at the new price after two at the old one.
      {"PAYPAL *NETFLIX", "card", {{"2025-02-14", -1099}, {"2025-03-14", -1099}, {"2025-04-14", -1299}, {"2025-05-14", -1299}}},
      // A bill that varies a little: no stable new amount.
      {"DD BRITISH GAS", "current", {{"2025-03-03", -8900}, {"2025-04-01", -9350}, {"2025-05-01", -8710}}},
      // One payment at a new price is not yet a change.
      {"DD PUREGYM", "current", {{"2025-04-03", -2499}, {"2025-05-03", -2799}}},
      // A pay that wobbles within its tolerance has not changed its price.
      {"BGC NHS PAYROLL", "current", {{"2025-03-25", 201000}, {"2025-04-25", 201500}, {"2025-05-23", 201200}}},
      // Council tax up 5 % in April: within its tolerance, so it takes three payments to say so.
      {"DD LEEDS CITY COUNCIL", "current", {{"2025-03-03", -15000}, {"2025-04-01", -15750}, {"2025-05-01", -15750}}},
  });
  for (auto& t : txs)
    if (t.description.find("NETFLIX") != std::string::npos) t.planned_id = "p-netflix";
  txs[3].planned_id = "";  // too far off to match: still counts, by name

  auto changes = find_price_changes(plan, txs);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].planned_id, "p-netflix");
  EXPECT_EQ(changes[0].old_amount, -1099);
  EXPECT_EQ(changes[0].new_amount, -1299);
  EXPECT_EQ(format_date(changes[0].since), "2025-04-14");
  EXPECT_EQ(changes[0].transaction_ids.size(), 2u);
  EXPECT_FALSE(changes[0].new_tolerance);

  auto more = make({{"DD LEEDS CITY COUNCIL", "current", {{"2025-06-02", -15750}}}});
  txs.insert(txs.end(), more.begin(), more.end());
  changes = find_price_changes(plan, txs);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].planned_id, "p-tax");
  EXPECT_EQ(changes[1].new_amount, -15750);
}

TEST(PriceChanges, ABillThatOutgrowsItsRoomGetsMore) {
  // Planned from three winter months at 10 %: the summer's payments no longer fit.
  const std::vector<KnownPlanned> plan = {item("p-energy", "E.ON Next", "EON NEXT", -19000, 10)};
  const auto txs = make({{"DD E.ON NEXT", "current",
                          {{"2025-01-14", -19340}, {"2025-02-14", -18720}, {"2025-03-14", -13100}, {"2025-04-14", -9210},
                           {"2025-05-14", -7980}}}});
  const auto changes = find_price_changes(plan, txs);
  ASSERT_EQ(changes.size(), 1u);
  ASSERT_TRUE(changes[0].new_tolerance);
  EXPECT_EQ(changes[0].new_amount, -13100);  // the middle of them
  EXPECT_EQ(*changes[0].new_tolerance, 50);
  EXPECT_EQ(changes[0].old_tolerance, 10);
}

}  // namespace
}  // namespace ostrel::ai
