// Delimited statements: the layouts UK banks export, and the files that must stop and ask.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "statements/read.h"

using namespace ostrel::statements;
using ostrel::format_date;

namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(OSTREL_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

ReadResult read_fixture(const std::string& name, const ReadOptions& o = {}) {
  return read_statement(fixture(name), name, o);
}

}  // namespace

TEST(CsvLayouts, ReadWithoutAsking) {
  struct Case {
    const char* file;
    std::size_t rows;
    const char* first_date;
    ostrel::Pence first_amount;
    const char* first_text;
    std::optional<ostrel::Pence> opening, closing;
    int skipped;
  };
  const Case cases[] = {
      // Newest first, reversed to oldest first; the balance fixes both ends.
      {"debit_credit_newest_first.csv", 4, "2025-03-13", -65000, "RENT J SMITH", 45950, 120405, 0},
      // Preamble, brought-forward line, £ and thousands, Windows-1252 "É", a totals line.
      {"paid_out_in_cp1252.csv", 3, "2025-03-03", -15000, "COUNCIL TAX LEEDS", 100000, 319777, 2},
      {"signed_bom.csv", 3, "2025-03-02", -4510, "CARD PAYMENT TO SAINSBURY'S, LONDON", 100000, 114291, 2},
      {"app_bank_many_columns.csv", 3, "2025-03-01", -395, "PRET A MANGER LONDON GBR", std::nullopt,
       std::nullopt, 0},
      // Declined and reverted card payments are not transactions.
      {"app_bank_states.csv", 2, "2025-03-02", -2000, "Tesco", 10000, 18000, 2},
      {"semicolon_decimal_comma.csv", 2, "2025-03-14", -1250, "TESCO", 100000, 248750, 0},
      {"tab_cr_dr.txt", 2, "2025-03-14", -999, "BOOTS 1234", 50000, 50000, 0},
      {"parentheses.csv", 2, "2025-03-14", -3520, "WATER BILL", std::nullopt, std::nullopt, 0},
      {"same_day_out_of_order.csv", 4, "2025-03-14", -1000, "A", 10000, 17500, 0},
      // Only payments marked CR: the unmarked amounts went out.
      {"card_cr_marks.csv", 2, "2025-03-14", -2599, "AMAZON.CO.UK", std::nullopt, std::nullopt, 0},
      // Unsigned amounts with a Debit/Credit type column; day-first dates settled by their span
      // (ten days rather than ten months).
      {"type_column_unsigned.csv", 3, "2025-03-01", 150000, "SALARY", std::nullopt, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = read_fixture(c.file);
    ASSERT_EQ(r.outcome, Outcome::rows) << r.message;
    EXPECT_EQ(r.kind, Kind::csv);
    ASSERT_EQ(r.rows.size(), c.rows);
    EXPECT_EQ(format_date(r.rows[0].date), c.first_date);
    EXPECT_EQ(r.rows[0].amount, c.first_amount);
    EXPECT_EQ(r.rows[0].description, c.first_text);
    EXPECT_EQ(r.opening, c.opening);
    EXPECT_EQ(r.closing, c.closing);
    EXPECT_EQ(r.skipped, c.skipped);
    for (std::size_t i = 1; i < r.rows.size(); ++i) EXPECT_LE(r.rows[i - 1].date, r.rows[i].date);
  }
}

TEST(CsvLayouts, ColumnsLandInTheRightFields) {
  auto r = read_fixture("app_bank_many_columns.csv");
  ASSERT_EQ(r.outcome, Outcome::rows);
  EXPECT_EQ(r.rows[0].payee, "Pret A Manger");
  EXPECT_EQ(r.rows[0].bank_id, "tx_0001");
  EXPECT_EQ(r.rows[1].amount, 5000);
  EXPECT_EQ(r.rows[2].amount, -1200);  // the pounds it cost, not the euros
  auto cp = read_fixture("paid_out_in_cp1252.csv");
  EXPECT_EQ(cp.rows[1].description, "CAF\xC3\x89 NERO REFUND");
  EXPECT_EQ(cp.rows[2].amount, 234567);
  EXPECT_EQ(format_date(*cp.closing_date), "2025-03-28");
  auto dc = read_fixture("debit_credit_newest_first.csv");
  EXPECT_EQ(dc.rows[1].amount, 150000);
  EXPECT_EQ(dc.rows[3].description, "TESCO STORES 3297");  // same day keeps its running order
  EXPECT_EQ(dc.rows[3].balance, 120405);
  EXPECT_EQ(dc.signature,
            "csv:transaction date|transaction type|sort code|account number|transaction description|"
            "debit amount|credit amount|balance");
}

TEST(CsvLayouts, CardWithMoneyOutPositive) {
  // Without knowing the account, it asks, suggesting the sign be turned.
  auto r = read_fixture("card_money_out_positive.csv");
  ASSERT_EQ(r.outcome, Outcome::mapping);
  ASSERT_TRUE(r.suggestion);
  EXPECT_TRUE(r.suggestion->suggested.invert);
  EXPECT_EQ(r.suggestion->suggested.amount, 4);
  EXPECT_EQ(r.suggestion->suggested.date, 0);
  EXPECT_LT(r.suggestion->confidence, 0.9);
  EXPECT_TRUE(r.rows.empty());
  // For a credit card account it reads them as money out.
  ReadOptions card;
  card.credit_card = true;
  auto c = read_fixture("card_money_out_positive.csv", card);
  ASSERT_EQ(c.outcome, Outcome::rows) << c.message;
  EXPECT_EQ(c.rows[0].amount, -2599);
  EXPECT_EQ(c.rows[2].amount, 30000);
  // With a balance column, it is what is owed: printed positive, a debt in the budget.
  auto owed = read_fixture("card_owed_balance.csv", card);
  ASSERT_EQ(owed.outcome, Outcome::rows) << owed.message;
  EXPECT_EQ(owed.rows[0].amount, -2599);
  EXPECT_EQ(owed.rows[1].amount, 30000);
  EXPECT_EQ(owed.opening, -40000);
  EXPECT_EQ(owed.closing, -15184);
}

TEST(CsvMapping, AsksWhenColumnsOrDatesAreUncertain) {
  auto amb = read_fixture("ambiguous_dates.csv");
  ASSERT_EQ(amb.outcome, Outcome::mapping);
  EXPECT_NE(amb.message.find("day/month or month/day"), std::string::npos);
  EXPECT_EQ(amb.suggestion->suggested.date_format, DateFormat::DMY);
  EXPECT_EQ(amb.header, (std::vector<std::string>{"Date", "Description", "Amount"}));
  EXPECT_EQ(amb.sample.size(), 3u);

  auto bare = read_fixture("no_headings.csv");
  ASSERT_EQ(bare.outcome, Outcome::mapping);
  EXPECT_EQ(bare.header, (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(bare.sample.size(), 3u);
  const Mapping& s = bare.suggestion->suggested;
  EXPECT_EQ(s.date, 0);
  EXPECT_EQ(s.amount, 1);
  EXPECT_EQ(s.description, 2);
  EXPECT_EQ(bare.signature, "csv:3:dnt");
}

TEST(CsvMapping, UsersChoiceAndRememberedLayout) {
  Mapping m;
  m.date = 0;
  m.amount = 2;
  m.description = 1;
  m.date_format = DateFormat::MDY;
  ReadOptions o;
  o.mapping = m;
  auto r = read_fixture("ambiguous_dates.csv", o);
  ASSERT_EQ(r.outcome, Outcome::rows) << r.message;
  EXPECT_EQ(format_date(r.rows[0].date), "2025-01-02");
  EXPECT_EQ(r.used, m);

  // The layout remembered for those headings is used without asking.
  ReadOptions later;
  later.layouts.push_back({r.signature, m});
  auto again = read_fixture("ambiguous_dates.csv", later);
  EXPECT_EQ(again.outcome, Outcome::rows);
  // A remembered layout of another file is not.
  later.layouts[0].signature = "csv:other";
  EXPECT_EQ(read_fixture("ambiguous_dates.csv", later).outcome, Outcome::mapping);

  // Columns that cannot be used are refused with the reason.
  Mapping wrong = m;
  wrong.date_format = DateFormat::YMD;
  o.mapping = wrong;
  auto refused = read_fixture("ambiguous_dates.csv", o);
  EXPECT_EQ(refused.outcome, Outcome::failed);
  EXPECT_TRUE(refused.mapping_refused);
  EXPECT_EQ(refused.message, "The dates can't be read as year-month-day: the first is \xE2\x80\x9C" "01/02/2025\xE2\x80\x9D.");
}

TEST(CsvMapping, ValidationSentences) {
  auto with = [](auto f) {
    Mapping m;
    m.date = 0;
    m.amount = 1;
    f(m);
    return validate_mapping(m, 4).value_or("");
  };
  EXPECT_EQ(with([](Mapping&) {}), "");
  EXPECT_EQ(with([](Mapping& m) { m.date.reset(); }), "Choose the column that holds the date.");
  EXPECT_EQ(with([](Mapping& m) { m.amount.reset(); }),
            "Choose the amount column, or the money out and money in columns.");
  EXPECT_EQ(with([](Mapping& m) { m.debit = 2; }),
            "Choose either one amount column or the money out and money in columns, not both.");
  EXPECT_EQ(with([](Mapping& m) { m.balance = 9; }), "The balance column isn't one of the file's columns.");
  EXPECT_EQ(with([](Mapping& m) { m.amount = 0; }), "The date and an amount can't be the same column.");
  EXPECT_EQ(with([](Mapping& m) {
              m.amount.reset();
              m.debit = 2;
              m.credit = 2;
            }),
            "Each amount needs a column of its own.");
}

TEST(CsvCheck, StatementCheckSentences) {
  auto checked = statement_check(read_fixture("signed_bom.csv"));
  EXPECT_TRUE(checked.ok);
  EXPECT_EQ(checked.message, "The statement's balances add up, from \xC2\xA3" "1,000.00 to \xC2\xA3" "1,142.91.");
  auto none = statement_check(read_fixture("parentheses.csv"));
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.message, "The statement gives no balances to check the rows against.");
  auto gap = read_fixture("balance_gap.csv");
  EXPECT_EQ(statement_check(gap).message, gap.message);
}

TEST(CsvCheck, BalancesThatDoNotAddUpAndUnreadableAmounts) {
  auto gap = read_fixture("balance_gap.csv");
  ASSERT_EQ(gap.outcome, Outcome::check);
  EXPECT_EQ(gap.rows.size(), 3u);
  EXPECT_EQ(gap.message,
            "The balances in this statement don't add up: after \xE2\x80\x9C" "D\xE2\x80\x9D on 2025-03-17 it shows "
            "\xC2\xA3" "50.00, but the rows before it come to \xC2\xA3" "70.00.");
  auto bad = read_fixture("unreadable_amount.csv");
  ASSERT_EQ(bad.outcome, Outcome::check);
  EXPECT_EQ(bad.rows.size(), 2u);
  EXPECT_NE(bad.message.find("\xE2\x80\x9Cten pounds\xE2\x80\x9D"), std::string::npos);
}
