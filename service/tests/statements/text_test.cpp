// Money, dates and text encodings as banks write them.
#include <gtest/gtest.h>

#include "statements/text.h"

using namespace ostrel::statements;

// Tables of written forms drive the parsers for money and dates, followed by direct checks of
// decoding and of splitting delimited text. Each table row pairs an input with its result, or with
// an empty one where the parser must refuse rather than guess. Byte escapes spell out non-ASCII
// input, and a literal is split after an escape where the next character could be read as another
// hex digit.
TEST(ParseMoney, WrittenFormsTable) {
  struct Case {
    const char* text;
    std::optional<ostrel::Pence> pence;
    // The CR or DR suffix is reported as 'C' or 'D' and leaves the sign alone: "12.50DR" is +1250,
    // and the caller decides what it means.
    char mark;
  };
  // A third decimal is accepted only when nothing is lost: "12.500" is 1250 but "12.345" is
  // refused. Commas must group by threes, so "1,23.00" is refused too.
  const Case cases[] = {
      {"12.50", 1250, 0},        {"-12.50", -1250, 0},       {"+3", 300, 0},
      {"\xC2\xA3" "1,234.56", 123456, 0},  {"-\xC2\xA3" "5.00", -500, 0}, {"\xC2\xA3-5.00", -500, 0},
      {"(12.50)", -1250, 0},     {"12.50-", -1250, 0},       {"\xE2\x88\x92" "3.00", -300, 0},
      {"12.50 CR", 1250, 'C'},   {"12.50DR", 1250, 'D'},     {"12.5", 1250, 0},
      {"  7 ", 700, 0},          {"GBP 4.00", 400, 0},       {"1,000,000.00", 100000000, 0},
      {"0.10", 10, 0},           {".99", 99, 0},             {"12.500", 1250, 0},
      {"", std::nullopt, 0},     {"abc", std::nullopt, 0},   {"12.345", std::nullopt, 0},
      {"1,23.00", std::nullopt, 0}, {"12..5", std::nullopt, 0}, {"--", std::nullopt, 0},
      {"99999999999999999999", std::nullopt, 0}, {"12/03/2025", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto m = parse_money(c.text);
    ASSERT_EQ(m.has_value(), c.pence.has_value()) << c.text;
    if (!m) continue;
    EXPECT_EQ(m->pence, *c.pence) << c.text;
    EXPECT_EQ(m->mark, c.mark) << c.text;
  }
  // The second argument swaps the roles of dot and comma: "1.234,56" becomes 123456 pence.
  EXPECT_EQ(parse_money("1.234,56", true)->pence, 123456);
  EXPECT_EQ(parse_money("-12,50", true)->pence, -1250);
}

TEST(BankDates, FormsTable) {
  using F = DateFormat;
  struct Case {
    const char* text;
    F format;
    const char* want;  // nullptr: not a date in that format
  };
  // The format settles numeric order only. A month written as a word is read the same under any of
  // the formats tried here.
  const Case cases[] = {
      {"14/03/2025", F::DMY, "2025-03-14"},       {"14/03/2025", F::MDY, nullptr},
      {"03/14/2025", F::MDY, "2025-03-14"},       {"14-03-25", F::DMY, "2025-03-14"},
      {"14.03.2025", F::DMY, "2025-03-14"},       {"14-Mar-2025", F::MDY, "2025-03-14"},
      {"14 Mar 2025", F::DMY, "2025-03-14"},      {"14 March 2025", F::YMD, "2025-03-14"},
      {"Mar 14, 2025", F::DMY, "2025-03-14"},     {"Fri 14 Mar 2025", F::DMY, "2025-03-14"},
      {"2025-03-14", F::YMD, "2025-03-14"},       {"2025-03-14", F::DMY, nullptr},
      {"2025-03-14T10:22:00Z", F::YMD, "2025-03-14"}, {"14/03/2025 10:22", F::DMY, "2025-03-14"},
      {"20250314", F::YMD, "2025-03-14"},         {"29/02/2024", F::DMY, "2024-02-29"},
      {"29/02/2025", F::DMY, nullptr},            {"31/04/2025", F::DMY, nullptr},
      {"14 Smarch 2025", F::DMY, nullptr},        {"Total", F::DMY, nullptr},
      {"1/2/99", F::DMY, "1999-02-01"},           {"", F::DMY, nullptr},
      {"14/03/2025555555", F::DMY, nullptr},      {"99999999999/1/2025", F::MDY, nullptr},
  };
  for (const auto& c : cases) {
    auto d = parse_bank_date(c.text, c.format);
    if (!c.want) {
      EXPECT_FALSE(d) << c.text;
      continue;
    }
    ASSERT_TRUE(d) << c.text;
    EXPECT_EQ(ostrel::format_date(*d), c.want) << c.text;
  }
  // The result is a set of bits, one per possible reading: 01/02 fits both orders, while 13 cannot
  // be a month and leaves day-first alone.
  EXPECT_EQ(date_readings("01/02/2025"), unsigned(date_dmy | date_mdy));
  EXPECT_EQ(date_readings("13/02/2025"), unsigned(date_dmy));
  EXPECT_TRUE(date_readings("14 Mar 2025") & date_textual);
  EXPECT_EQ(ostrel::format_date(*parse_day_month("14 Mar", 2024)), "2024-03-14");
  EXPECT_EQ(ostrel::format_date(*parse_day_month("Mar 14th", 2024)), "2024-03-14");
  EXPECT_EQ(ostrel::format_date(*parse_day_month("14/03", 2024)), "2024-03-14");
  // A word beside a small number must not pass for a day and month, or headings and page numbers
  // would look like dated rows.
  EXPECT_FALSE(parse_day_month("Statement 1", 2024));
  EXPECT_FALSE(parse_day_month("Page 2", 2024));
}

TEST(Encoding, BomsCodePagesAndBinary) {
  EXPECT_EQ(*to_utf8("\xEF\xBB\xBF" "a,b"), "a,b");
  EXPECT_EQ(*to_utf8("\xA3" "5 caf\xE9"), "\xC2\xA3" "5 caf\xC3\xA9");  // Windows-1252
  EXPECT_EQ(*to_utf8("\x80"), "\xE2\x82\xAC");                          // the euro sign
  // The length of 6 keeps the NUL halves of the UTF-16 units, which would end a plain literal
  // early.
  EXPECT_EQ(*to_utf8(std::string("\xFF\xFE" "a\0\xA3\0", 6)), "a\xC2\xA3");  // UTF-16 LE
  EXPECT_EQ(*to_utf8("\xC2\xA3" "5"), "\xC2\xA3" "5");                  // UTF-8 stays
  EXPECT_FALSE(to_utf8(std::string("PK\x03\x04\0\0", 6)));
}

TEST(Delimited, QuotesAndDelimiters) {
  auto recs = split_delimited("a,\"b, \"\"c\"\"\",d\r\n\r\n\"multi\nline\",x\n", ',', 100);
  // The blank line yields no record, and the newline inside quotes does not end one.
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0][1], "b, \"c\"");
  EXPECT_EQ(recs[1][0], "multi\nline");
  // The decimal comma in 2,5 must not outweigh the semicolons, which split each line into three.
  EXPECT_EQ(guess_delimiter("a;b;c\n1;2,5;3\n4;5;6\n"), ';');
  EXPECT_EQ(guess_delimiter("a\tb\tc\n1\t2\t3\n"), '\t');
  EXPECT_EQ(guess_delimiter("Date,Desc,Amount\n1/1/2025,\"x;y\",2\n"), ',');
  // An unterminated quote swallows the rest, but never runs past the end.
  EXPECT_EQ(split_delimited("a,\"b\nc", ',', 10).size(), 1u);
}
