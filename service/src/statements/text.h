#pragma once
// Small readers shared by the statement formats: text encodings, money and dates as banks write
// them, delimited text. Internal to the statements library (and its tests and fuzz target).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "statements/read.h"

namespace ostrel::statements {

// The bytes as UTF-8: a UTF-8 BOM is dropped, UTF-16 with a BOM is converted, anything that is
// not valid UTF-8 is taken as Windows-1252 (what older UK banking exports use). nullopt when the
// bytes are binary (NUL bytes or many control characters), so not a text statement at all.
std::optional<std::string> to_utf8(std::string_view bytes);

// Trims spaces, tabs and no-break spaces from both ends.
std::string_view trim(std::string_view s);
// Lower case, letters and digits only, single spaces; "Amount (GBP)" -> "amount".
std::string normalise_heading(std::string_view s);

// A sum of money as a bank writes it: "£1,234.56", "-12.50", "(12.50)", "12.50-", "12.50 CR",
// "12.50DR", "−3.00", "1.234,56" (with decimal_comma). `mark` is 'C' or 'D' when a credit or
// debit suffix was written, else 0; `plus` when the text carried an explicit "+".
struct Money {
  Pence pence = 0;
  char mark = 0;
  bool plus = false;
};
std::optional<Money> parse_money(std::string_view text, bool decimal_comma = false);

// The direction a bank's word gives a row: +1 money in ("CR", "C", "Credit", "In", "I", "K",
// "Bij"), -1 money out ("DR", "D", "Debit", "Out", "O", "Af"), 0 for anything else.
int direction_word(std::string_view word);

// Dates as banks write them: 14/03/2025, 14-03-25, 14.03.2025, 14-Mar-2025, 14 March 2025,
// Mar 14 2025, 2025-03-14, 20250314, each optionally followed by a time.
enum : unsigned { date_dmy = 1, date_mdy = 2, date_ymd = 4, date_textual = 8 };
// Which readings of `text` give a real date (date_textual: a month name, so any format reads it).
unsigned date_readings(std::string_view text);
std::optional<Date> parse_bank_date(std::string_view text, DateFormat f);
// A day and month without a year ("14 Mar", "14/03"), completed with `year`.
std::optional<Date> parse_day_month(std::string_view text, int year);
// 1-12 for "jan", "January", "sept" …; 0 otherwise.
int month_from_name(std::string_view word);

// Splits delimited text into records of cells (quotes as RFC 4180, leniently: a stray quote inside
// an unquoted cell is kept as text). Stops after `max_records`.
std::vector<std::vector<std::string>> split_delimited(std::string_view text, char delim,
                                                      std::size_t max_records);
// The most likely delimiter among , ; tab and |.
char guess_delimiter(std::string_view text);

}  // namespace ostrel::statements
