// The transactions export as a spreadsheet will open it.
#include <gtest/gtest.h>

#include "statements/export_csv.h"

using namespace ostrel::statements;

TEST(ExportCsv, HeaderRowsAndQuoting) {
  ExportCsv out;
  out.add({*ostrel::parse_date("2025-03-14"), "Current account", "Tesco", "TESCO STORES, 3297", -1234,
           "Groceries", ""});
  out.add({*ostrel::parse_date("2025-03-15"), "Joint \"house\" account", "Caf\xC3\xA9 \xC2\xA3", "line one\nline two",
           250000, "", "paid back"});
  EXPECT_EQ(out.text(),
            "\xEF\xBB\xBF" "Date,Account,Payee,Description,Amount,Category,Memo\r\n"
            "2025-03-14,Current account,Tesco,\"TESCO STORES, 3297\",-12.34,Groceries,\r\n"
            "2025-03-15,\"Joint \"\"house\"\" account\",Caf\xC3\xA9 \xC2\xA3,\"line one\nline two\",2500.00,,paid back\r\n");
}

TEST(ExportCsv, FormulasMadeInertAndAmounts) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cells[] = {
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+44 20 7946 0000", "'+44 20 7946 0000"},
      {"-12", "'-12"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\t=1+1", "'\t=1+1"},
      {"\r=1", "\"'\r=1\""},
      {"a=b", "a=b"},
      {"", ""},
  };
  for (const auto& c : cells) EXPECT_EQ(csv_cell(c.in), c.out) << c.in;
  EXPECT_EQ(pounds_plain(-5), "-0.05");
  EXPECT_EQ(pounds_plain(0), "0.00");
  EXPECT_EQ(pounds_plain(123456789), "1234567.89");
}
