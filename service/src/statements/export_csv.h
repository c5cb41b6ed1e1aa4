#pragma once
// The transactions export (GET /export.csv): UTF-8 with a byte order mark (so spreadsheets read
// "£" and accents right), a header row, CRLF line ends, cells quoted as RFC 4180 needs, and text
// that a spreadsheet would run as a formula made inert.
//
//   ExportCsv out;                  // holds the header row already
//   out.add({date, "Current account", "Tesco", "TESCO STORES 3297", -1234, "Groceries", ""});
//   std::string body = out.take();  // Content-Type: text/csv; charset=utf-8
#include <string>
#include <string_view>

#include "common/date.h"

namespace ostrel::statements {

struct ExportRow {
  Date date;
  std::string account;      // the account's name
  std::string payee;
  std::string description;
  Pence amount = 0;         // written in pounds: -12.34
  std::string category;     // the category's name, empty when none
  std::string memo;
};

class ExportCsv {
 public:
  ExportCsv();
  void add(const ExportRow& row);
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// One text cell: made inert when a spreadsheet would take it for a formula, quoted when needed.
std::string csv_cell(std::string_view text);
// Pence as pounds for the export: -1234 -> "-12.34".
std::string pounds_plain(Pence p);

}  // namespace ostrel::statements
