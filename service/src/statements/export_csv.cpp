#include "statements/export_csv.h"

#include <cstdio>
#include <cstdlib>

namespace ostrel::statements {

std::string csv_cell(std::string_view text) {
  std::string cell;
  // Spreadsheets run cells that start with these as formulas (a tab or carriage return first is
  // also read past); a leading apostrophe keeps the text as text.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) cell += '\'';
  cell += text;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string pounds_plain(Pence p) {
  auto v = static_cast<unsigned long long>(p < 0 ? -p : p);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%llu.%02llu", p < 0 ? "-" : "", v / 100, v % 100);
  return buf;
}

ExportCsv::ExportCsv() { out_ = "\xEF\xBB\xBF" "Date,Account,Payee,Description,Amount,Category,Memo\r\n"; }

void ExportCsv::add(const ExportRow& row) {
  out_ += format_date(row.date);
  for (const std::string* s : {&row.account, &row.payee, &row.description}) {
    out_ += ',';
    out_ += csv_cell(*s);
  }
  out_ += ',';
  out_ += pounds_plain(row.amount);  // a number we wrote, so never a formula
  out_ += ',';
  out_ += csv_cell(row.category);
  out_ += ',';
  out_ += csv_cell(row.memo);
  out_ += "\r\n";
}

}  // namespace ostrel::statements
