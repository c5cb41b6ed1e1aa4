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
      // Already in the plan.
      {"DD THAMES WATER", "current", {{"2025-02-10", -3200}, {"2025-03-10", -3200}, {"2025-04-10", -3200}, {"2025-05-12", -3200}}},
  });
  // Paid planned items and transfers are not looked at.
  auto paid = make({{"DD COUNCIL TAX", "current", {{"2025-03-01", -15000}, {"2025-04-01", -15000}, {"2025-05-01", -15000}}}});
  for (auto& t : paid) t.planned_id = "p-ctax";
  auto moves = make({{"TFR TO SAVINGS", "current", {{"2025-03-01", -5000}, {"2025-04-01", -5000}, {"2025-05-01", -5000}}}});
  for (auto& t : moves) t.transfer = true;
  txs.insert(txs.end(), paid.begin(), paid.end());
  txs.insert(txs.end(), moves.begin(), moves.end());

  const std::vector<KnownPlanned> plan = {{"p-water", "Water", "THAMES WATER", -3200, "", 10}};
  EXPECT_TRUE(find_regular_payments(txs, plan, d("2025-05-20"), working_day).empty());
}

TEST(PriceChanges, ProposeTheNewAmountOnceItHasSettled) {
  const std::vector<KnownPlanned> plan = {
      {"p-netflix", "Netflix", "NETFLIX", -1099, "", 10},
      {"p-gas", "Energy", "BRITISH GAS", -8900, "", 20},
      {"p-gym", "Gym", "PUREGYM", -2499, "", 10},
  };
  auto txs = make({
      // Two matched payments at the new price after two at the old one.
      {"PAYPAL *NETFLIX", "card", {{"2025-02-14", -1099}, {"2025-03-14", -1099}, {"2025-04-14", -1299}, {"2025-05-14", -1299}}},
      // A bill that varies a little: no stable new amount.
      {"DD BRITISH GAS", "current", {{"2025-03-03", -8900}, {"2025-04-01", -9350}, {"2025-05-01", -8710}}},
      // One payment at a new price is not yet a change.
      {"DD PUREGYM", "current", {{"2025-04-03", -2499}, {"2025-05-03", -2799}}},
  });
  for (auto& t : txs)
    if (t.description.find("NETFLIX") != std::string::npos) t.planned_id = "p-netflix";
  txs[3].planned_id = "";  // too far off to match: still counts, by name

  const auto changes = find_price_changes(plan, txs);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].planned_id, "p-netflix");
  EXPECT_EQ(changes[0].old_amount, -1099);
  EXPECT_EQ(changes[0].new_amount, -1299);
  EXPECT_EQ(format_date(changes[0].since), "2025-04-14");
  EXPECT_EQ(changes[0].transaction_ids.size(), 2u);
}

}  // namespace
}  // namespace ostrel::ai
