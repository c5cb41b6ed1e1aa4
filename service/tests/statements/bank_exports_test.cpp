// Exports of real banks in the shapes that used to be read wrong: each is read right, or stops
// at a check or a refusal that says why; none is half read.
#include <gtest/gtest.h>

#include "statements/read.h"

using namespace ostrel::statements;
using ostrel::format_date;
using ostrel::Pence;

namespace {

const std::string ofx_head = "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\n\n<OFX>\n";

// An SGML bank statement for one account: `rows` are STMTTRN bodies.
std::string ofx_statement(const std::string& account, const std::string& currency,
                          const std::vector<std::string>& rows, const std::string& ledger = "") {
  std::string s = "<STMTTRNRS><TRNUID>1<STMTRS><CURDEF>" + currency + "<BANKACCTFROM><BANKID>112233<ACCTID>" +
                  account + "<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST><DTSTART>20250301<DTEND>20250331\n";
  for (const auto& r : rows) s += "<STMTTRN>" + r + "</STMTTRN>\n";
  s += "</BANKTRANLIST>";
  if (!ledger.empty()) s += "<LEDGERBAL><BALAMT>" + ledger + "<DTASOF>20250331</LEDGERBAL>";
  return s + "</STMTRS></STMTTRNRS>\n";
}
std::string ofx_bank(const std::string& statements) {
  return ofx_head + "<BANKMSGSRSV1>" + statements + "</BANKMSGSRSV1></OFX>\n";
}
std::string trn(const std::string& date, const std::string& amount, const std::string& name) {
  return "<TRNTYPE>OTHER<DTPOSTED>" + date + "<TRNAMT>" + amount + "<FITID>" + name + date + "<NAME>" + name;
}

const std::string investment_ofx =
    ofx_head +
    "<INVSTMTMSGSRSV1><INVSTMTTRNRS><TRNUID>1<INVSTMTRS><DTASOF>20250331<CURDEF>GBP"
    "<INVACCTFROM><BROKERID>broker.example<ACCTID>555</INVACCTFROM><INVTRANLIST><DTSTART>20250301<DTEND>20250331\n"
    "<BUYSTOCK><INVBUY><INVTRAN><FITID>b1<DTTRADE>20250303</INVTRAN><SECID><UNIQUEID>123456789<UNIQUEIDTYPE>CUSIP</SECID>"
    "<UNITS>10<UNITPRICE>5.00<TOTAL>-50.00<SUBACCTSEC>CASH<SUBACCTFUND>CASH</INVBUY><BUYTYPE>BUY</BUYSTOCK>\n"
    "<INCOME><INVTRAN><FITID>i1<DTTRADE>20250310</INVTRAN><SECID><UNIQUEID>123456789<UNIQUEIDTYPE>CUSIP</SECID>"
    "<INCOMETYPE>DIV<TOTAL>3.20<SUBACCTSEC>CASH<SUBACCTFUND>CASH</INCOME>\n"
    "CASHROWS</INVTRANLIST></INVSTMTRS></INVSTMTTRNRS></INVSTMTMSGSRSV1></OFX>\n";
std::string with_cash(const std::string& rows) {
  auto s = investment_ofx;
  s.replace(s.find("CASHROWS"), 8, rows);
  return s;
}

struct Case {
  const char* what;
  std::string bytes;
  const char* name;
  Outcome outcome;
  std::vector<Pence> amounts;  // the rows read, oldest first
  const char* message = "";    // a part of the sentence
  bool credit_card = false;
};

}  // namespace

TEST(BankExports, EveryClassReadRightOrRefusedWithAReason) {
  const Case cases[] = {
      // Decimal commas in quoted cells of a comma-separated file.
      {"decimal comma, comma delimiter",
       "\"Date\",\"Amount\",\"Name\"\n\"13-03-2018\",\"-2,56\",\"Bakker\"\n\"14-03-2018\",\"1.250,00\",\"Salaris\"\n",
       "export.csv", Outcome::rows, {-256, 125000}},
      {"amounts that all fail ask for the columns",
       "Date,Description,Amount\n14/03/2025,A,ten\n15/03/2025,B,eleven\n", "a.csv", Outcome::mapping, {},
       "couldn't be read"},
      // Signs beside or inside the amount.
      {"card: an explicit + and a CR mark column are money in; the rest is money out",
       "Date,Description,Amount,\n14/03/2025,AMAZON,25.99,\n15/03/2025,PAYMENT THANK YOU,\"+ \xC2\xA3" "1,234.56\",CR\n"
       "16/03/2025,TESCO,10.00,\n",
       "card.csv", Outcome::rows, {-2599, 123456, -1000}, "", true},
      {"a Dr/Cr column of its own", "Date,Details,Amount,Dr/Cr\n14/03/2025,SALARY,1234.56,CR\n15/03/2025,TESCO,45.00,DR\n",
       "a.csv", Outcome::rows, {123456, -4500}},
      {"a card account still takes the words first",
       "Date,Details,Amount,Debit or credit\n14/03/2025,REFUND,5.00,Credit\n15/03/2025,SHOP,45.00,Debit\n"
       "16/03/2025,SHOP,1.00,Debit\n17/03/2025,SHOP,2.00,Debit\n",
       "a.csv", Outcome::rows, {500, -4500, -100, -200}, "", true},
      {"D/K words", "Date;Name;Amount;D/K\n14-03-2025;REWE;12,50;D\n15-03-2025;Gehalt;1500,00;K\n", "a.csv",
       Outcome::rows, {-1250, 150000}},
      // Headings whose only money column is named like a sign.
      {"a Debit/Credit column of signed amounts",
       "\"Date\",\"Type\",\"Merchant/Description\",\"Debit/Credit\",\"Balance\"\n"
       "\"14/03/2025\",\"Card Payment\",\"TESCO STORES\",\"-\xC2\xA3" "12.50\",\"\xC2\xA3" "987.50\"\n"
       "\"15/03/2025\",\"Faster Payment\",\"J SMITH\",\"+\xC2\xA3" "100.00\",\"\xC2\xA3" "1,087.50\"\n",
       "data.csv", Outcome::rows, {-1250, 10000}},
      // Rows with a date that will not read are counted, not dropped.
      {"unreadable dates beside amounts",
       "Date,Description,Amount\n14/03/2025,A,-10.00\n99 Jan 2025,B,-5.00\n26/05/2025T12:00:00Z,C,-1.00\n"
       "1111/11/11,D,-2.00\n16/03/2025,E,-1.00\nTotal,,-19.00\n",
       "a.csv", Outcome::check, {-1000, -100},
       "3 rows have a date that couldn't be read: \xE2\x80\x9C" "99 Jan 2025\xE2\x80\x9D (B)."},
      {"OFX: no date, 31 February, an amount with a dollar sign",
       ofx_bank(ofx_statement("12345678", "GBP",
                              {trn("20250303", "-150.00", "COUNCIL"), "<TRNTYPE>DEBIT<TRNAMT>-3.00<FITID>x<NAME>NODATE",
                               trn("20120231", "-1.00", "FEB"), trn("20250305", "$120", "DOLLAR")})),
       "a.ofx", Outcome::check, {-15000}, "3 transactions couldn't be read"},
      // Several accounts in one OFX file.
      {"OFX with two accounts",
       ofx_bank(ofx_statement("12345678", "GBP", {trn("20250303", "-1.00", "A"), trn("20250304", "-2.00", "B")}) +
                ofx_statement("87654321", "GBP", {trn("20250305", "-3.00", "C")})),
       "a.ofx", Outcome::failed, {},
       "This OFX file holds 2 accounts. Export one account at a time, or choose which to import."},
      {"OFX with a second account that has no transactions",
       ofx_bank(ofx_statement("12345678", "GBP", {trn("20250303", "-1.00", "A")}, "99.00") +
                ofx_statement("87654321", "GBP", {})),
       "a.ofx", Outcome::rows, {-100}},
      // Investment statements.
      {"OFX brokerage statement without cash rows", with_cash(""), "i.ofx", Outcome::failed, {},
       "This OFX file is for an investment account, which can't be imported here."},
      {"OFX brokerage statement: its bank rows only",
       with_cash("<INVBANKTRAN><STMTTRN>" + trn("20250312", "100.00", "TRANSFER IN") + "</STMTTRN><SUBACCTFUND>CASH</INVBANKTRAN>\n"),
       "i.ofx", Outcome::rows, {10000}},
      {"QIF bank section followed by an investment section",
       "!Type:Bank\nD14/03/2025\nT-12.34\nPTESCO\n^\n!Type:Invst\nD15/03/2025\nNBuy\nYACME\nT50.00\n^\n", "a.qif",
       Outcome::rows, {-1234}},
      {"QIF with an account header", "!Account\nNCurrent\nTBank\n^\n!Type:Bank\nD14/03/2025\nT-1.00\nPA\n^\n", "a.qif",
       Outcome::rows, {-100}},
      // Foreign currency.
      {"CSV all in euros", "Date,Description,Amount,Currency\n14/03/2025,CAFE,-3.50,EUR\n15/03/2025,HOTEL,-120.00,EUR\n",
       "a.csv", Outcome::failed, {}, "This statement is in EUR; Ostrel Budget keeps accounts in pounds."},
      {"CSV mixed currencies", "Date,Description,Amount,Currency\n14/03/2025,CAFE,-3.50,EUR\n15/03/2025,TESCO,-12.00,GBP\n",
       "a.csv", Outcome::check, {-1200}, "One row is in EUR and was left out"},
      {"OFX in euros", ofx_bank(ofx_statement("1", "EUR", {trn("20250303", "-1.00", "A")})), "a.ofx", Outcome::failed,
       {}, "This statement is in EUR; Ostrel Budget keeps accounts in pounds."},
      {"OFX with one row in another currency",
       ofx_bank(ofx_statement("1", "GBP",
                              {trn("20250303", "-1.00", "A"),
                               trn("20250304", "-9.00", "B") + "<CURRENCY><CURRATE>1.1<CURSYM>USD</CURRENCY>",
                               trn("20250305", "-2.00", "C") + "<ORIGCURRENCY><CURRATE>1.1<CURSYM>EUR</ORIGCURRENCY>"})),
       "a.ofx", Outcome::check, {-100, -200}, "One transaction is in USD and was left out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReadOptions o;
    o.credit_card = c.credit_card;
    auto r = read_statement(c.bytes, c.name, o);
    EXPECT_EQ(outcome_key(r.outcome), std::string(outcome_key(c.outcome))) << r.message;
    std::vector<Pence> amounts;
    for (const auto& row : r.rows) amounts.push_back(row.amount);
    EXPECT_EQ(amounts, c.amounts);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    if (r.outcome == Outcome::check) {
      EXPECT_FALSE(r.rows.empty()) << "a check must offer rows to add";
    }
  }
}

TEST(BankExports, DatesAndNamesOfOfxRowsAsTheBankWroteThem) {
  // A late evening in New York is still that day, whatever the service's own time zone.
  auto r = read_statement(ofx_bank(ofx_statement("1", "GBP", {trn("20250314230000[-5:EST]", "-1.00", "A &amp; B")}, "10.00")),
                          "a.ofx");
  ASSERT_EQ(r.outcome, Outcome::rows) << r.message;
  EXPECT_EQ(format_date(r.rows[0].date), "2025-03-14");
  EXPECT_EQ(r.rows[0].description, "A & B");
  EXPECT_EQ(r.closing, 1000);
  EXPECT_EQ(r.opening, 1100);
}

TEST(BankExports, OfxAccountChosenByItsNumber) {
  auto two = ofx_bank(ofx_statement("12345678", "GBP", {trn("20250303", "-1.00", "A"), trn("20250304", "-2.00", "B")}, "50.00") +
                      ofx_statement("87654321", "GBP", {trn("20250305", "-3.00", "C")}, "70.00"));
  auto refused = read_statement(two, "a.ofx");
  EXPECT_EQ(refused.accounts, (std::vector<FileAccount>{{"12345678", 2}, {"87654321", 1}}));
  ReadOptions o;
  o.account_number = "8765 4321";
  auto r = read_statement(two, "a.ofx", o);
  ASSERT_EQ(r.outcome, Outcome::rows) << r.message;
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0].description, "C");
  EXPECT_EQ(r.closing, 7000);
}

TEST(BankExports, DirectionColumnSuggestedForAFileWithoutHeadings) {
  auto r = read_statement("14.03.2025;REWE;12,50;D\n15.03.2025;Gehalt;1500,00;K\n", "a.csv");
  ASSERT_EQ(r.outcome, Outcome::mapping);
  EXPECT_EQ(r.suggestion->suggested.direction, 3);
  EXPECT_EQ(r.suggestion->suggested.amount, 2);
  EXPECT_EQ(r.suggestion->suggested.description, 1);
  ReadOptions o;
  o.mapping = r.suggestion->suggested;
  auto mapped = read_statement("14.03.2025;REWE;12,50;D\n15.03.2025;Gehalt;1500,00;K\n", "a.csv", o);
  ASSERT_EQ(mapped.outcome, Outcome::rows) << mapped.message;
  EXPECT_EQ(mapped.rows[0].amount, -1250);
  EXPECT_EQ(mapped.rows[1].amount, 150000);
}

TEST(BankExports, RememberedLayoutOnlyWhenItFits) {
  const std::string file = "Date,Description,Amount\n14/03/2025,TESCO,-12.50\n15/03/2025,SALARY,1000.00\n";
  auto fresh = read_statement(file, "a.csv");
  ASSERT_EQ(fresh.outcome, Outcome::rows);
  // A wrong layout remembered for these headings (the description taken for the amount) reads
  // nothing cleanly, so the file is read as a new one would be.
  Mapping wrong = *fresh.used;
  wrong.amount = 1;
  ReadOptions o;
  o.layouts.push_back({fresh.signature, wrong});
  auto again = read_statement(file, "a.csv", o);
  EXPECT_EQ(again.outcome, Outcome::rows) << again.message;
  EXPECT_EQ(again.used, fresh.used);
  // The same wrong choice made by hand is refused with a sentence, the form kept.
  ReadOptions by_hand;
  by_hand.mapping = wrong;
  auto refused = read_statement(file, "a.csv", by_hand);
  EXPECT_EQ(refused.outcome, Outcome::failed);
  EXPECT_TRUE(refused.mapping_refused);
  EXPECT_EQ(refused.message, "No row could be read with these columns: \xE2\x80\x9CTESCO\xE2\x80\x9D isn't an amount.");
  // A direction column must go with one amount column and a column of its own.
  Mapping dir = *fresh.used;
  dir.direction = 2;
  EXPECT_EQ(validate_mapping(dir, 3).value_or(""), "The money in or out column needs a column of its own, not an amount's.");
}
