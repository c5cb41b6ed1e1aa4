// Rows of a new statement against the account's transactions: skipped, flagged or added.
#include <gtest/gtest.h>

#include "statements/duplicates.h"

using namespace ostrel::statements;

namespace {

ostrel::Date day(int d) { return *ostrel::parse_date("2025-03-" + std::string(d < 10 ? "0" : "") + std::to_string(d)); }

Existing E(int d, ostrel::Pence amount, std::string text, std::string id = "") {
  return {day(d), amount, "", std::move(text), std::move(id)};
}
Row R(int d, ostrel::Pence amount, std::string text, std::string id = "") {
  Row r;
  r.date = day(d);
  r.amount = amount;
  r.description = std::move(text);
  r.bank_id = std::move(id);
  return r;
}

// One letter per row: d duplicate, p possible, f fresh.
std::string verdicts(const std::vector<Existing>& e, const std::vector<Row>& r, const Balances& b = {}) {
  std::string out;
  for (const auto& m : find_duplicates(e, r, b))
    out += m.verdict == Verdict::duplicate ? 'd' : m.verdict == Verdict::possible ? 'p' : 'f';
  return out;
}

}  // namespace

TEST(Duplicates, Table) {
  struct Case {
    const char* what;
    std::vector<Existing> existing;
    std::vector<Row> rows;
    const char* want;
  };
  const Case cases[] = {
      {"two genuine coffees in both files: each matched once", {E(14, -340, "COSTA"), E(14, -340, "COSTA")},
       {R(14, -340, "COSTA"), R(14, -340, "COSTA"), R(15, -340, "COSTA")}, "ddf"},
      {"one coffee known, the file has two: the second may be real or a copy", {E(14, -340, "COSTA")},
       {R(14, -340, "COSTA"), R(14, -340, "COSTA")}, "dp"},
      {"the other format's name and memo hold the CSV's text", {E(28, -280, "CARD PAYMENT TO TFL TRAVEL CH ON 28 MAR")},
       {R(28, -280, "TFL TRAVEL CH CARD PAYMENT TO TFL TRAVEL CH ON 28 MAR")}, "d"},
      {"a payee column beside the card text", {{day(9), -4210, "Sainsbury's", "SAINSBURYS S/MKT 0571 SHEFFIELD GB", ""}},
       {R(9, -4210, "SAINSBURY'S SAINSBURYS S/MKT 0571 SHEFFIELD GB")}, "d"},
      {"one shared word of two is not the same text", {E(9, -4000, "TESCO STORES 2231")}, {R(9, -4000, "TESCO PFS 2231")},
       "p"},
      {"case, spacing and punctuation differ between formats", {E(3, -15000, "Council Tax - Leeds")},
       {R(3, -15000, "COUNCIL TAX LEEDS")}, "d"},
      {"the bank's id decides even when the wording changed", {E(3, -15000, "DD COUNCIL", "A1")},
       {R(3, -15000, "COUNCIL TAX LEEDS", "A1")}, "d"},
      {"different ids are different payments, however alike", {E(14, -340, "COSTA", "A1")},
       {R(14, -340, "COSTA", "A2")}, "f"},
      {"an id on one side only falls back to the day, amount and text", {E(14, -340, "COSTA")},
       {R(14, -340, "COSTA", "A2")}, "d"},
      {"same day and amount, other wording: flagged, not dropped", {E(14, -1234, "CARD PAYMENT 1234")},
       {R(14, -1234, "TESCO STORES 3297")}, "p"},
      {"a card payment that posted two days later: flagged", {E(12, -2599, "AMAZON.CO.UK*AB12")},
       {R(14, -2599, "AMAZON.CO.UK")}, "p"},
      {"same amount a few days apart, unrelated: new", {E(12, -2599, "AMAZON")}, {R(14, -2599, "DELIVEROO")}, "f"},
      {"last month's salary is not this month's", {E(1, 200000, "ACME PAYROLL")},
       {R(28, 200000, "ACME PAYROLL"), R(29, -500, "X")}, "ff"},
      {"a match already used is not used again", {E(14, -1234, "TESCO")},
       {R(14, -1234, "TESCO"), R(14, -1234, "SAINSBURYS")}, "df"},
      {"nothing in the account", {}, {R(1, -100, "A")}, "f"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdicts(c.existing, c.rows), c.want) << c.what;
}

TEST(Duplicates, BalancesSettleWhatTheWordingCannot) {
  // The account held £1,000.00 at the end of the 9th; the statement opens at the same.
  const Balances agree{100000, 100000};
  const std::vector<Existing> held = {E(10, -1234, "CD 4471 10MAR"), E(10, -340, "CD 4471 10MAR"),
                                      E(11, -5000, "FASTER PAYMENT")};
  struct Case {
    const char* what;
    std::vector<Row> rows;
    Balances balances;
    const char* want;
  };
  const Case cases[] = {
      {"the balances agree only if the overlap is what the account holds",
       {R(10, -1234, "TESCO STORES 3297"), R(10, -340, "COSTA COFFEE"), R(11, -5000, "J SMITH"), R(12, -900, "NEW")},
       agree, "dddf"},
      {"a day posted a day later in the other format",
       {R(10, -340, "COSTA COFFEE"), R(11, -1234, "TESCO STORES 3297"), R(11, -5000, "J SMITH"), R(12, -900, "NEW")},
       agree, "dddf"},
      {"without balances the other wording is only possible",
       {R(10, -1234, "TESCO STORES 3297"), R(10, -340, "COSTA COFFEE"), R(11, -5000, "J SMITH")}, {}, "ppp"},
      {"an opening that disagrees proves nothing",
       {R(10, -1234, "TESCO STORES 3297"), R(10, -340, "COSTA COFFEE"), R(11, -5000, "J SMITH")}, {99000, 100000},
       "ppp"},
      {"new rows inside a proven stretch add up to nothing and stay new",
       {R(10, -1234, "TESCO STORES 3297"), R(10, -340, "COSTA COFFEE"), R(11, -5000, "J SMITH"), R(11, -340, "GREGGS"),
        R(11, 340, "GREGGS REFUND")},
       agree, "dddff"},
      {"the statement's balance meets the account's after its first coffee: the second is new",
       {R(10, -1234, "CD 4471 10MAR"), R(10, -340, "CD 4471 10MAR"), R(10, -340, "CD 4471 10MAR"),
        R(11, -5000, "FASTER PAYMENT")},
       agree, "ddfd"},
      {"the balances meet in the middle of a day: its rows after that are new",
       {R(10, -1234, "TESCO STORES 3297"), R(10, -340, "COSTA COFFEE"), R(10, -340, "GREGGS"), R(11, -5000, "J SMITH")},
       agree, "ddfp"},
      {"they never meet again: nothing is proven",
       {R(10, -1234, "TESCO STORES 3297"), R(10, -900, "GREGGS"), R(10, -340, "COSTA COFFEE"), R(11, -5000, "J SMITH")},
       agree, "pfpp"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdicts(held, c.rows, c.balances), c.want) << c.what;

  // The last statement ended after the first of two identical payments that day.
  const std::vector<Existing> morning = {E(10, -1234, "TESCO"), E(10, -340, "COSTA")};
  EXPECT_EQ(verdicts(morning, {R(10, -1234, "TESCO"), R(10, -340, "COSTA"), R(10, -340, "COSTA")}, agree), "ddf");
  EXPECT_EQ(verdicts(morning, {R(10, -1234, "TESCO"), R(10, -340, "COSTA"), R(10, -340, "COSTA")}), "ddp");
}

TEST(Duplicates, OverlappingStatementsImportOnce) {
  // Statement one, 1st to 20th; statement two, 10th to 31st; the account keeps what was added.
  std::vector<Row> one = {R(1, 250000, "SALARY"), R(10, -340, "COSTA"), R(14, -340, "COSTA"),
                          R(14, -340, "COSTA"),   R(20, -5000, "TESCO")};
  std::vector<Row> two = {R(10, -340, "COSTA"), R(14, -340, "COSTA"), R(14, -340, "COSTA"),
                          R(20, -5000, "TESCO"), R(25, -1000, "NETFLIX"), R(31, -65000, "RENT")};
  std::vector<Existing> account;
  auto import = [&](const std::vector<Row>& rows) {
    int added = 0, skipped = 0;
    auto v = find_duplicates(account, rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (v[i].verdict == Verdict::duplicate) {
        ++skipped;
        continue;
      }
      EXPECT_EQ(v[i].verdict, Verdict::fresh);
      account.push_back({rows[i].date, rows[i].amount, "", rows[i].description, ""});
      ++added;
    }
    return std::pair{added, skipped};
  };
  EXPECT_EQ(import(one), std::pair(5, 0));
  EXPECT_EQ(import(two), std::pair(2, 4));
  EXPECT_EQ(import(two), std::pair(0, 6));  // the same file again adds nothing
  EXPECT_EQ(account.size(), 7u);
  EXPECT_EQ(std::count_if(account.begin(), account.end(), [](auto& e) { return e.amount == -340; }), 3);
}
