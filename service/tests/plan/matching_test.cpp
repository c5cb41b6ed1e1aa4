// Matching payments to planned items and the due dates they paid.
#include <gtest/gtest.h>

#include <vector>

#include "plan/matching.h"

using namespace ostrel;
using namespace ostrel::plan;

namespace {
Date D(const char* text) { return parse_date(text).value(); }

PlanItem item(const char* id, const char* name, Pence amount, const char* start, const char* freq = "monthly") {
  PlanItem p;
  p.id = id;
  p.name = name;
  p.amount = amount;
  p.schedule.freq = parse_frequency(freq).value();
  p.schedule.start = D(start);
  return p;
}

Payment pay(const char* date, Pence amount, const char* payee, const char* account = "acc1") {
  return Payment{"", D(date), amount, payee, "", account};
}

// "id@due" or "none".
std::string result(const std::vector<PlanItem>& items, const Payment& p, int late_days = 3) {
  auto m = match_payment(items, p, late_days);
  if (!m) return "none";
  return items[m->item].id + "@" + format_date(m->due);
}
}  // namespace

TEST(Matching, Words) {
  struct Case {
    const char* words;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"NETFLIX.COM", "Netflix.com 866-579", true},
      {"netflix", "CARD PAYMENT TO NETFLIX.COM", true},
      {"Rent", "CURRENT ACCOUNT FEE", false},  // inside a word does not count
      {"Rent", "HOMELET RENT MARCH", true},
      {"British Gas", "BRITISH GAS SERVICES DD", true},
      {"British Gas", "GAS BRITISH", true},
      {"British Gas", "BRITISH TELECOM", false},
      {"BRITISH GAS, BG ENERGY", "BG ENERGY DD 1234", true},
      {"", "anything", false},
      {" , ", "anything", false},
  };
  for (const Case& c : cases) EXPECT_EQ(words_match(c.words, c.text), c.match) << c.words << " / " << c.text;
}

TEST(Matching, AmountTolerance) {
  struct Case {
    Pence planned, actual;
    double pct;
    bool ok;
  };
  const Case cases[] = {
      {-1000, -1100, 10, true},  {-1000, -1101, 10, false}, {-1000, -900, 10, true},
      {-1000, -899, 10, false},  {-1000, -1000, 0, true},   {-1000, -1001, 0, false},
      {-1000, 1000, 50, false},  {250000, 262500, 5, true},  {250000, 262501, 5, false},
      {-4599, -5058, 10, true},  {-4599, -5059, 10, false}, {-1000, -1025, 2.5, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(amount_within(c.planned, c.actual, c.pct), c.ok) << c.planned << " " << c.actual << " " << c.pct;
}

TEST(Matching, WhoAndWhen) {
  std::vector<PlanItem> items{item("rent", "Rent", -90000, "2025-01-01")};
  items[0].match = "HOMELET";
  items[0].account_id = "acc1";
  struct Case {
    const char* what;
    Payment p;
    const char* want;
  };
  const Case cases[] = {
      {"on the day", pay("2025-03-01", -90000, "HOMELET LTD"), "rent@2025-03-01"},
      {"own words replace the name", pay("2025-03-01", -90000, "RENT"), "none"},
      {"other account", pay("2025-03-01", -90000, "HOMELET LTD", "acc2"), "none"},
      {"money in", pay("2025-03-01", 90000, "HOMELET LTD"), "none"},
      {"five days early", pay("2025-02-24", -90000, "HOMELET"), "rent@2025-03-01"},
      {"six days early", pay("2025-02-23", -90000, "HOMELET"), "none"},
      // 3 late days: payments up to 17 days after the date still pay it.
      {"17 days late", pay("2025-03-18", -90000, "HOMELET"), "rent@2025-03-01"},
      {"18 days late", pay("2025-03-19", -90000, "HOMELET"), "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(result(items, c.p), c.want) << c.what;
  items[0].active = false;
  EXPECT_EQ(result(items, pay("2025-03-01", -90000, "HOMELET")), "none");
}

TEST(Matching, LateThenPaid) {
  std::vector<PlanItem> items{item("rent", "Rent", -90000, "2025-01-01")};
  // March's rent was late; paid on the 12th it pays March, not April.
  EXPECT_EQ(result(items, pay("2025-03-12", -90000, "RENT")), "rent@2025-03-01");
  // Once March is paid, a payment that early in the month has nothing to pay.
  items[0].paid.push_back({D("2025-03-01"), "t1", D("2025-03-12"), -90000});
  EXPECT_EQ(result(items, pay("2025-03-14", -90000, "RENT")), "none");
  EXPECT_EQ(result(items, pay("2025-03-28", -90000, "RENT")), "rent@2025-04-01");

  // Weekly: an unpaid week before and the next one near: the nearest unpaid date is paid, and
  // the one still unpaid is paid by the next payment.
  std::vector<PlanItem> weekly{item("cleaner", "Cleaner", -4000, "2025-03-03", "weekly")};
  EXPECT_EQ(result(weekly, pay("2025-03-09", -4000, "CLEANER")), "cleaner@2025-03-10");
  weekly[0].paid.push_back({D("2025-03-10"), "t2", D("2025-03-09"), -4000});
  EXPECT_EQ(result(weekly, pay("2025-03-11", -4000, "CLEANER")), "cleaner@2025-03-03");
}

TEST(Matching, BestOfTwoCandidates) {
  // Same words, different amounts: the nearer amount wins whatever the order.
  std::vector<PlanItem> salaries{item("a", "ACME PAYROLL", 180000, "2025-01-25"),
                                 item("b", "ACME PAYROLL", 200000, "2025-01-25")};
  salaries[0].tolerance_pct = salaries[1].tolerance_pct = 20;
  EXPECT_EQ(result(salaries, pay("2025-03-25", 195000, "ACME PAYROLL")), "b@2025-03-25");
  EXPECT_EQ(result(salaries, pay("2025-03-25", 185000, "ACME PAYROLL")), "a@2025-03-25");

  // Same amount: the nearer date wins.
  std::vector<PlanItem> subs{item("early", "SPOTIFY", -1199, "2025-01-02"), item("late", "SPOTIFY", -1199, "2025-01-08")};
  EXPECT_EQ(result(subs, pay("2025-03-07", -1199, "SPOTIFY")), "late@2025-03-08");

  // All equal: the item naming the account beats "any account"; then the first listed.
  std::vector<PlanItem> same{item("any", "GYM", -3000, "2025-01-05"), item("mine", "GYM", -3000, "2025-01-05")};
  same[1].account_id = "acc1";
  EXPECT_EQ(result(same, pay("2025-03-05", -3000, "GYM")), "mine@2025-03-05");
  same[1].account_id.reset();
  EXPECT_EQ(result(same, pay("2025-03-05", -3000, "GYM")), "any@2025-03-05");
}

TEST(Matching, ABatchPaysEachDateOnce) {
  // Two weeks of a cleaner in one statement, listed newest first: the older payment pays the
  // first week, the newer the second; one on the 5th is too early for the second week of a
  // weekly item and finds nothing left to pay.
  std::vector<PlanItem> items{item("cleaner", "Cleaner", -4000, "2025-03-03", "weekly"),
                              item("rent", "Rent", -90000, "2025-01-01")};
  std::vector<Payment> payments{pay("2025-03-10", -4000, "CLEANER"), pay("2025-03-04", -4000, "CLEANER"),
                                pay("2025-03-05", -4000, "CLEANER"), pay("2025-03-05", -5, "CAFE")};
  for (std::size_t i = 0; i < payments.size(); ++i) payments[i].id = "t" + std::to_string(i);
  auto got = match_payments(items, payments, 3);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(format_date(got[1]->due), "2025-03-03");
  EXPECT_EQ(format_date(got[0]->due), "2025-03-10");
  EXPECT_FALSE(got[2]);
  EXPECT_FALSE(got[3]);
  ASSERT_EQ(items[0].paid.size(), 2u);
  EXPECT_EQ(items[0].paid_for(D("2025-03-03"))->transaction_id, "t1");
}
