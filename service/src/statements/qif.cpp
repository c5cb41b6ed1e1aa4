// QIF: one field per line (D date, T amount, P payee, M memo, N number, L category), records
// ended by "^", the account type named by a "!Type:" line.
#include <algorithm>
#include <cctype>

#include "statements/readers.h"
#include "statements/text.h"

namespace ostrel::statements {
namespace {

struct Entry {
  std::string date, amount, payee, memo, number, category;
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "3/14'25" and "3/14' 5" write the year after an apostrophe.
std::string plain_date(std::string_view d) {
  std::string out;
  for (char c : d) out += c == '\'' ? '/' : c;
  auto slash = out.rfind('/');
  if (slash != std::string::npos && slash + 2 == out.size()) out.insert(slash + 1, "0");
  return out;
}

}  // namespace

ReadResult read_qif(std::string_view text) {
  ReadResult r;
  r.kind = Kind::qif;
  std::vector<Entry> entries;
  Entry cur;
  bool any_field = false, in_transactions = true, saw_type = false, saw_investment = false;
  bool in_account_header = false, in_account_list = false;
  std::size_t investment_records = 0;
  std::size_t lines = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    auto line = trim(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (++lines > max_statement_rows * 8) {
      r.message = "This file has far more lines than a bank statement.";
      return r;
    }
    if (line.empty()) continue;
    if (line.front() == '!') {
      auto l = lower(line);
      if (l.starts_with("!type:")) {
        saw_type = true;
        auto type = trim(std::string_view(l).substr(6));
        if (any_field && in_transactions) entries.push_back(std::move(cur));  // a section without a last "^"
        cur = Entry{};
        any_field = false;
        if (type == "invst" || type == "port") {
          // An investment account's own file; investment sections after a bank section are
          // skipped and the bank rows kept.
          if (entries.empty()) {
            r.message = investment_sentence(Kind::qif);
            return r;
          }
          saw_investment = true;
        }
        in_transactions = type == "bank" || type == "ccard" || type == "cash" || type == "oth a" ||
                          type == "oth l";
      }
      if (l.starts_with("!account")) in_account_header = true;
      if (l.starts_with("!option:autoswitch")) in_account_list = true;
      if (l.starts_with("!clear:autoswitch")) in_account_list = in_account_header = false;
      continue;
    }
    if (in_account_header) {
      // "!Account" names an account in lines of its own, up to its "^" (a list of them between
      // the AutoSwitch options): not transactions.
      if (line.front() == '^' && !in_account_list) in_account_header = false;
      continue;
    }
    if (!in_transactions) {
      if (saw_investment && line.front() == '^') ++investment_records;
      continue;
    }
    if (line.front() == '^') {
      if (any_field) entries.push_back(std::move(cur));
      cur = Entry{};
      any_field = false;
      continue;
    }
    std::string value(trim(line.substr(1)));
    switch (line.front()) {
      case 'D': cur.date = plain_date(value); break;
      case 'T':
      case 'U': if (cur.amount.empty() || line.front() == 'T') cur.amount = value; break;
      case 'P': cur.payee = value; break;
      case 'M': cur.memo = value; break;
      case 'N': cur.number = value; break;
      case 'L': cur.category = value; break;
      default: break;  // splits, addresses, cleared marks
    }
    any_field = true;
  }
  if (any_field && in_transactions) entries.push_back(std::move(cur));
  r.skipped = static_cast<int>(investment_records);
  if (entries.size() > max_statement_rows) {
    r.message = "This file has far more transactions than a bank statement. Split it into smaller files.";
    return r;
  }
  if (!saw_type && entries.empty()) {
    r.message = "This doesn't look like a QIF statement: it has no transactions.";
    return r;
  }

  // The date order from the data, as for delimited files; UK banks write day first.
  unsigned mask = date_dmy | date_mdy | date_ymd;
  for (const auto& e : entries)
    if (unsigned m = date_readings(e.date)) mask &= m;
  DateFormat f = (mask & date_dmy) ? DateFormat::DMY : (mask & date_mdy) ? DateFormat::MDY : DateFormat::YMD;
  if ((mask & date_dmy) && (mask & date_mdy)) {
    // Both read every date: the order of the records may tell.
    auto in_order = [&](DateFormat g) {
      std::optional<Date> prev;
      int dir = 0;
      for (const auto& e : entries) {
        auto d = parse_bank_date(e.date, g);
        if (!d) continue;
        if (prev && *d != *prev) {
          int step = *d > *prev ? 1 : -1;
          if (dir && step != dir) return false;
          dir = step;
        }
        prev = d;
      }
      return true;
    };
    if (!in_order(DateFormat::DMY) && in_order(DateFormat::MDY)) f = DateFormat::MDY;
  }

  std::size_t bad = 0;
  std::string first_bad;
  for (const auto& e : entries) {
    auto date = parse_bank_date(e.date, f);
    auto amount = parse_money(e.amount);
    if (!date || !amount) {
      if (bad++ == 0) first_bad = !e.date.empty() ? e.date : e.amount;
      continue;
    }
    // "Opening Balance" records carry the account's start, not a transaction.
    if (lower(e.payee) == "opening balance" && e.category.starts_with("[")) {
      r.opening = amount->pence;
      continue;
    }
    Row row;
    row.date = *date;
    row.payee = e.payee;
    row.description = e.memo;
    row.amount = amount->pence;
    r.rows.push_back(std::move(row));
  }
  order_rows(r.rows);
  if (r.rows.empty()) {
    r.outcome = Outcome::failed;
    r.message = bad ? "No transaction in this QIF file has a date and an amount that can be read."
                    : "No transactions were found in this file.";
    return r;
  }
  if (r.opening) {
    Pence sum = 0;
    for (const auto& row : r.rows) sum += row.amount;
    r.closing = *r.opening + sum;
    r.closing_date = r.rows.back().date;
  }
  if (bad) {
    r.outcome = Outcome::check;
    r.message = (bad == 1 ? std::string("One transaction") : std::to_string(bad) + " transactions") +
                " couldn't be read (the first: \xE2\x80\x9C" + first_bad + "\xE2\x80\x9D). The others are below.";
    return r;
  }
  r.outcome = Outcome::rows;
  return r;
}

}  // namespace ostrel::statements
