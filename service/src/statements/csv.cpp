// Delimited text statements: finding the heading row among preamble lines, telling which column
// holds what, reading dates and amounts the way UK banks write them, and deciding when to ask.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "statements/readers.h"
#include "statements/text.h"

namespace ostrel::statements {
namespace {

using Records = std::vector<std::vector<std::string>>;

enum Role { r_date, r_amount, r_debit, r_credit, r_balance, r_payee, r_description, r_id, r_currency,
            r_status, r_sign, r_type, role_count };

// Headings banks use for each role, best first. Matched against normalise_heading().
const std::array<std::vector<std::string_view>, role_count> role_names = {{
    {"date", "transaction date", "posting date", "posted date", "date posted", "completed date",
     "trans date", "txn date", "booking date", "value date", "date of transaction", "created",
     "started date", "date entered", "processed date"},
    {"amount", "transaction amount", "value", "billing amount", "net amount", "amount in"},
    {"paid out", "money out", "debit amount", "debit", "debits", "withdrawals", "withdrawal",
     "amount out", "payments", "spent", "out"},
    {"paid in", "money in", "credit amount", "credit", "credits", "deposits", "deposit",
     "amount in", "receipts", "received", "in"},
    {"balance", "running balance", "account balance", "ledger balance", "available balance"},
    {"payee", "name", "counter party", "counterparty", "merchant", "merchant name", "beneficiary",
     "payee name", "payer"},
    {"description", "transaction description", "details", "transaction details", "narrative",
     "memo", "particulars", "reference", "appears on your statement as", "payment reference",
     "transaction"},
    {"transaction id", "id", "fitid", "transaction reference number"},
    {"currency"},
    {"state", "status"},
    {"debit credit", "credit debit", "dr cr", "cr dr", "debit or credit", "credit or debit", "d c", "c d",
     "d k", "in out", "direction", "af bij", "credit debit indicator"},
    {"type", "transaction type"},
}};

int heading_rank(Role role, const std::string& h) {
  const auto& names = role_names[role];
  for (std::size_t i = 0; i < names.size(); ++i)
    if (h == names[i]) return static_cast<int>(i);
  auto has = [&](std::string_view w) { return h.find(w) != std::string::npos; };
  switch (role) {
    case r_date: return has("date") && !has("time") && !has("update") ? 50 : -1;
    case r_amount:
      return has("amount") && !has("local") && !has("fee") && !has("original") && !has("debit") &&
                     !has("credit") && !has("out") && !has("in ") && !h.ends_with(" in")
                 ? 50
                 : -1;
    case r_balance: return has("balance") ? 50 : -1;
    case r_description:
      return has("description") || has("narrative") || has("details") || has("reference") ? 50 : -1;
    case r_payee: return has("payee") || has("merchant") || has("counterpart") ? 50 : -1;
    default: return -1;
  }
}

struct Columns {
  std::array<std::optional<int>, role_count> at;
  bool has(Role r) const { return at[r].has_value(); }
};

Columns match_headings(const std::vector<std::string>& cells) {
  std::vector<std::string> norm;
  for (auto& c : cells) norm.push_back(normalise_heading(c));
  Columns cols;
  std::vector<bool> used(cells.size(), false);
  for (int role = 0; role < role_count; ++role) {
    int best = -1, best_rank = 1000;
    for (std::size_t i = 0; i < norm.size(); ++i) {
      if (used[i] || norm[i].empty()) continue;
      int rank = heading_rank(static_cast<Role>(role), norm[i]);
      if (rank >= 0 && rank < best_rank) {
        best_rank = rank;
        best = static_cast<int>(i);
      }
    }
    if (best >= 0) {
      cols.at[role] = best;
      used[static_cast<std::size_t>(best)] = true;
    }
  }
  return cols;
}

// A heading row names a date and some money: an amount, money out or in, or a column named like a
// sign ("Debit/Credit"), which holds either the signed amount or the words that sign it.
bool is_heading_row(const std::vector<std::string>& cells, const Columns& cols) {
  if (!cols.has(r_date) || !(cols.has(r_amount) || cols.has(r_debit) || cols.has(r_credit) || cols.has(r_sign)))
    return false;
  return std::none_of(cells.begin(), cells.end(), [](const std::string& c) { return date_readings(c) != 0; });
}

const std::string& cell(const std::vector<std::string>& record, std::optional<int> col) {
  static const std::string empty;
  if (!col || *col < 0 || static_cast<std::size_t>(*col) >= record.size()) return empty;
  return record[static_cast<std::size_t>(*col)];
}

bool blank(const std::vector<std::string>& record) {
  return std::all_of(record.begin(), record.end(), [](const std::string& c) { return trim(c).empty(); });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool says_opening(std::string_view text) {
  auto t = lower(text);
  return t.find("brought forward") != std::string::npos || t.find("opening balance") != std::string::npos ||
         t.find("balance b/f") != std::string::npos || t.find("start balance") != std::string::npos;
}

bool skipped_status(std::string_view text) {
  auto t = lower(trim(text));
  return t == "declined" || t == "reverted" || t == "failed" || t == "cancelled" || t == "canceled" ||
         t == "rejected";
}

// Everything about the file that is not a column choice.
struct Extras {
  std::optional<int> id, currency, status;
  bool decimal_comma = false;
};

// Which of the amount column's cells carry CR/DR marks.
struct Marks {
  bool credit = false, debit = false;
};

Marks marks_in(const Records& recs, std::size_t start, std::optional<int> col, bool dc) {
  Marks m;
  if (!col) return m;
  for (std::size_t i = start; i < recs.size(); ++i) {
    auto v = parse_money(cell(recs[i], col), dc);
    if (!v) continue;
    if (v->mark == 'C') m.credit = true;
    if (v->mark == 'D') m.debit = true;
  }
  return m;
}

Pence signed_by_mark(const Money& v, Marks marks) {
  Pence size = std::llabs(v.pence);
  if (v.mark == 'C') return size;
  if (v.mark == 'D') return -size;
  if (marks.credit && !marks.debit) return -size;  // only money in is marked: the rest went out
  if (marks.debit && !marks.credit) return size;
  return v.pence;
}

// Rows that look like transactions but could not be read, counted so none goes missing unsaid.
struct Problem {
  std::size_t bad_amounts = 0;
  std::string first_text, first_date;
  std::size_t bad_dates = 0;    // a date cell that is not a date, beside an amount that reads
  std::size_t wrong_order = 0;  // of those, dates that read in another order (day/month …)
  std::string first_bad_date, first_bad_what, first_wrong_order;
  std::size_t foreign = 0;  // rows in another currency
  std::string foreign_code;
  bool clean() const { return bad_amounts == 0 && bad_dates == 0; }
};

bool has_digit(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Reads the data records with settled columns.
ReadResult rows_with(const Records& recs, std::size_t start, const Mapping& m, const Extras& x,
                     Problem& problem) {
  ReadResult r;
  r.kind = Kind::csv;
  r.used = m;
  Marks marks = m.amount ? marks_in(recs, start, m.amount, x.decimal_comma) : Marks{};
  bool use_marks = marks.credit || marks.debit;
  r.rows.reserve(recs.size() - std::min(start, recs.size()));
  auto money_in = [&](const std::vector<std::string>& rec) {
    if (m.amount) return parse_money(cell(rec, m.amount), x.decimal_comma).has_value();
    return parse_money(cell(rec, m.debit), x.decimal_comma).has_value() ||
           parse_money(cell(rec, m.credit), x.decimal_comma).has_value();
  };
  for (std::size_t i = start; i < recs.size(); ++i) {
    const auto& rec = recs[i];
    if (blank(rec)) continue;
    auto date_text = trim(cell(rec, m.date));
    auto date = parse_bank_date(date_text, m.date_format);
    const std::string& payee = cell(rec, m.payee);
    const std::string& desc = cell(rec, m.description);
    std::optional<Pence> balance;
    if (auto b = parse_money(cell(rec, m.balance), x.decimal_comma)) balance = signed_by_mark(*b, {});
    if (!date) {
      // A line that is not a transaction (a total, a pending line without a date, a footer). A
      // date cell with digits beside an amount is a transaction whose date will not read, though:
      // counted, never dropped unsaid.
      bool other_order = !date_text.empty() && date_readings(date_text) != 0;
      if (other_order || (has_digit(date_text) && money_in(rec))) {
        if (other_order && problem.wrong_order++ == 0) problem.first_wrong_order = std::string(date_text);
        if (problem.bad_dates++ == 0) {
          problem.first_bad_date = std::string(date_text);
          problem.first_bad_what = !payee.empty() ? payee : desc;
        }
      }
      if (says_opening(desc) || says_opening(payee) || says_opening(date_text)) {
        if (balance) r.opening = balance;
      }
      ++r.skipped;
      continue;
    }
    if (x.status && skipped_status(cell(rec, x.status))) {
      ++r.skipped;
      continue;
    }
    if (x.currency) {
      auto cur = lower(trim(cell(rec, x.currency)));
      if (!cur.empty() && cur != "gbp" && cur != "\xC2\xA3") {
        if (problem.foreign++ == 0) problem.foreign_code = upper(cur);
        ++r.skipped;
        continue;
      }
    }
    std::optional<Pence> amount;
    bool unreadable = false;
    std::string bad_text;
    if (m.amount) {
      const std::string& text = cell(rec, m.amount);
      if (auto v = parse_money(text, x.decimal_comma)) {
        // What the file says outright decides before any turning of signs for card accounts:
        // a word in the direction column, a CR/DR mark, then a written "+".
        int says = m.direction ? direction_word(cell(rec, m.direction)) : 0;
        if (says != 0) amount = says * std::llabs(v->pence);
        else if (v->mark || use_marks) amount = signed_by_mark(*v, marks);
        else if (v->plus) amount = v->pence;
        else amount = m.invert ? -v->pence : v->pence;
      } else if (!trim(text).empty()) {
        unreadable = true;
        bad_text = text;
      }
    } else {
      const std::string& out_text = cell(rec, m.debit);
      const std::string& in_text = cell(rec, m.credit);
      auto out = parse_money(out_text, x.decimal_comma);
      auto in = parse_money(in_text, x.decimal_comma);
      if ((!out && !trim(out_text).empty()) || (!in && !trim(in_text).empty())) {
        unreadable = true;
        bad_text = !out && !trim(out_text).empty() ? out_text : in_text;
      } else if (out || in) {
        Pence v = (in ? std::llabs(in->pence) : 0) - (out ? std::llabs(out->pence) : 0);
        amount = m.invert ? -v : v;
      }
    }
    if (unreadable) {
      if (problem.bad_amounts++ == 0) {
        problem.first_text = bad_text;
        problem.first_date = std::string(date_text);
      }
      ++r.skipped;
      continue;
    }
    if (!amount) {
      // A dated line without an amount: a balance brought forward, or an information line.
      if (balance && (says_opening(desc) || says_opening(payee) || r.rows.empty())) r.opening = balance;
      ++r.skipped;
      continue;
    }
    Row row;
    row.date = *date;
    row.payee = payee;
    row.description = desc;
    row.amount = *amount;
    row.balance = balance;
    row.bank_id = cell(rec, x.id);
    r.rows.push_back(std::move(row));
  }
  return r;
}

// How many running-balance steps fail for these rows (either file order), or -1 without balances.
int balance_misses(const Records& recs, std::size_t start, Mapping m, const Extras& x) {
  Problem p;
  ReadResult r = rows_with(recs, start, m, x, p);
  int pairs = 0, asc = 0, desc = 0;
  for (std::size_t i = 1; i < r.rows.size(); ++i) {
    const auto &a = r.rows[i - 1], &b = r.rows[i];
    if (!a.balance || !b.balance) continue;
    ++pairs;
    if (*b.balance != *a.balance + b.amount) ++asc;
    if (*a.balance != *b.balance + a.amount) ++desc;
  }
  return pairs == 0 ? -1 : std::min(asc, desc);
}

// Column kinds of a file without headings: 'd' date, 'n' money, 't' text, ' ' empty.
std::string column_kinds(const Records& recs, std::size_t start, std::size_t width) {
  std::string kinds;
  for (std::size_t c = 0; c < width; ++c) {
    std::size_t dates = 0, money = 0, filled = 0;
    for (std::size_t i = start; i < recs.size() && i < start + 200; ++i) {
      auto text = trim(cell(recs[i], static_cast<int>(c)));
      if (text.empty()) continue;
      ++filled;
      if (date_readings(text)) ++dates;
      else if (parse_money(text) || parse_money(text, true)) ++money;
    }
    if (filled == 0) kinds += ' ';
    else if (dates * 10 >= filled * 8) kinds += 'd';
    else if (money * 10 >= filled * 8) kinds += 'n';
    else kinds += 't';
  }
  return kinds;
}

std::size_t width_of(const Records& recs, std::size_t start) {
  std::size_t w = 0;
  for (std::size_t i = start; i < recs.size() && i < start + 200; ++i) w = std::max(w, recs[i].size());
  return w;
}

// Date format from the data: the readings every date cell allows. `certain` is false when both
// day-first and month-first read every date and the order of the rows does not tell them apart.
struct DateGuess {
  DateFormat format = DateFormat::DMY;
  bool found = false, certain = false;
};

bool monotonic(const Records& recs, std::size_t start, int col, DateFormat f) {
  std::optional<Date> prev;
  int dir = 0;
  for (std::size_t i = start; i < recs.size(); ++i) {
    auto d = parse_bank_date(cell(recs[i], col), f);
    if (!d) continue;
    if (prev && *d != *prev) {
      int step = *d > *prev ? 1 : -1;
      if (dir != 0 && step != dir) return false;
      dir = step;
    }
    prev = d;
  }
  return true;
}

int span_days(const Records& recs, std::size_t start, int col, DateFormat f) {
  std::optional<Date> lo, hi;
  for (std::size_t i = start; i < recs.size(); ++i)
    if (auto d = parse_bank_date(cell(recs[i], col), f)) {
      if (!lo || *d < *lo) lo = d;
      if (!hi || *d > *hi) hi = d;
    }
  return lo ? days_between(*lo, *hi) : 0;
}

DateGuess guess_dates(const Records& recs, std::size_t start, int col) {
  DateGuess g;
  unsigned mask = date_dmy | date_mdy | date_ymd | date_textual;
  for (std::size_t i = start; i < recs.size(); ++i) {
    unsigned m = date_readings(cell(recs[i], col));
    if (m == 0) continue;
    g.found = true;
    mask &= m;
  }
  if (!g.found || mask == 0) return g;
  g.certain = true;
  if (mask & date_dmy) g.format = DateFormat::DMY;
  else if (mask & date_ymd) g.format = DateFormat::YMD;
  else g.format = DateFormat::MDY;
  if ((mask & date_dmy) && (mask & date_mdy) && !(mask & date_textual)) {
    bool d = monotonic(recs, start, col, DateFormat::DMY), m = monotonic(recs, start, col, DateFormat::MDY);
    g.certain = d != m;
    g.format = d || !m ? DateFormat::DMY : DateFormat::MDY;
    if (d && m) {
      // Both in order: a statement covers weeks, not months, so the reading that spans the
      // shorter time is the one meant ("01/03, 05/03, 10/03" is ten days, not ten months).
      int sd = span_days(recs, start, col, DateFormat::DMY), sm = span_days(recs, start, col, DateFormat::MDY);
      if (sd * 4 < sm && sm > 60) {
        g.certain = true;
        g.format = DateFormat::DMY;
      } else if (sm * 4 < sd && sd > 60) {
        g.certain = true;
        g.format = DateFormat::MDY;
      }
    }
  }
  return g;
}

std::string signature_of(const std::vector<std::string>& header, const std::string& kinds) {
  std::string sig = "csv:";
  bool any = false;
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (i) sig += '|';
    auto h = normalise_heading(header[i]);
    any = any || !h.empty();
    sig += h;
  }
  if (!any) sig = "csv:" + std::to_string(header.size()) + ":" + kinds;
  return sig;
}

// Amounts written "2,56": with a comma delimiter such cells are quoted, and still amounts.
bool decimal_comma_in(const Records& recs, std::size_t start, const std::vector<std::optional<int>>& cols) {
  for (std::size_t i = start; i < recs.size() && i < start + 200; ++i)
    for (auto c : cols) {
      auto t = trim(cell(recs[i], c));
      if (t.size() >= 3 && t[t.size() - 3] == ',' && t.find('.') == std::string_view::npos) return true;
    }
  return false;
}

std::string ambiguous_dates_sentence() {
  return "The dates in this file could be day/month or month/day. Check the date format against the sample.";
}

ReadResult needs_mapping(ReadResult r, Mapping suggested, double confidence, std::string message) {
  r.outcome = Outcome::mapping;
  r.rows.clear();
  r.opening.reset();
  r.closing.reset();
  r.closing_date.reset();
  r.used.reset();
  r.suggestion = Suggestion{suggested, "ai", confidence};
  r.message = std::move(message);
  return r;
}

std::string quoted(std::string_view s) { return "\xE2\x80\x9C" + std::string(s) + "\xE2\x80\x9D"; }

// What the reading could not take in, one sentence per kind of trouble; empty when nothing.
std::string problems_sentence(const Problem& p) {
  std::string out;
  auto add = [&](const std::string& sentence) { out += (out.empty() ? "" : " ") + sentence; };
  if (p.bad_amounts > 0)
    add((p.bad_amounts == 1 ? "One row has an amount that couldn't be read"
                            : std::to_string(p.bad_amounts) + " rows have an amount that couldn't be read") +
        ": " + quoted(p.first_text) + " on " + p.first_date + ".");
  if (p.bad_dates > 0)
    add((p.bad_dates == 1 ? "One row has a date that couldn't be read"
                          : std::to_string(p.bad_dates) + " rows have a date that couldn't be read") +
        ": " + quoted(p.first_bad_date) + (p.first_bad_what.empty() ? "" : " (" + p.first_bad_what + ")") + ".");
  if (p.foreign > 0)
    add((p.foreign == 1 ? "One row is in " + p.foreign_code + " and was left out"
                        : std::to_string(p.foreign) + " rows in another currency (" + p.foreign_code +
                              " first) were left out") +
        ": Ostrel Budget keeps accounts in pounds.");
  return out;
}

std::string foreign_sentence(const std::string& code) {
  return "This statement is in " + code + "; Ostrel Budget keeps accounts in pounds.";
}

std::string wrong_order_sentence(const Mapping& m, const Problem& p) {
  return std::string("The dates can't be read as ") +
         (m.date_format == DateFormat::DMY   ? "day/month/year"
          : m.date_format == DateFormat::MDY ? "month/day/year"
                                             : "year-month-day") +
         ": the first is " + quoted(p.first_wrong_order) + ".";
}

// Why a column choice read no row at all.
std::string no_rows_sentence(const Problem& p) {
  if (p.bad_amounts > 0)
    return "No row could be read with these columns: " + quoted(p.first_text) + " isn't an amount.";
  if (p.bad_dates > 0) return "No row could be read with these columns: " + quoted(p.first_bad_date) + " isn't a date.";
  return "No row could be read with these columns. Check them against the sample.";
}

ReadResult finish(ReadResult r, const Problem& p) {
  ReadResult settled = r;
  settle_running_balance(settled);
  if (settled.outcome == Outcome::check) {
    // Card exports may print what is owed as a positive balance: balances that run exactly
    // opposite to the amounts are that, not a fault.
    ReadResult owed = r;
    for (auto& row : owed.rows)
      if (row.balance) row.balance = -*row.balance;
    settle_running_balance(owed);
    if (owed.outcome != Outcome::check) settled = std::move(owed);
  }
  r = std::move(settled);
  if (r.rows.empty()) {
    r.outcome = Outcome::failed;
    r.message = p.foreign > 0 && p.clean() ? foreign_sentence(p.foreign_code) : "No transactions were found in this file.";
    return r;
  }
  // Rows left out say so first: a balance that then fails to add up follows from them.
  if (auto problems = problems_sentence(p); !problems.empty()) {
    r.outcome = Outcome::check;
    r.message = problems + " The other rows are below.";
    return r;
  }
  if (r.outcome == Outcome::check) return r;
  r.outcome = Outcome::rows;
  return r;
}

// Columns none of whose filled cells is anything but a word for in or out.
std::optional<int> direction_column(const Records& recs, std::size_t start, const std::vector<int>& candidates) {
  for (int c : candidates) {
    std::size_t filled = 0, words = 0;
    for (std::size_t i = start; i < recs.size() && i < start + 500; ++i) {
      auto t = trim(cell(recs[i], c));
      if (t.empty()) continue;
      ++filled;
      words += direction_word(t) != 0;
    }
    if (filled > 0 && words == filled) return c;
  }
  return std::nullopt;
}

bool mostly_money(const Records& recs, std::size_t start, int col) {
  std::size_t filled = 0, money = 0;
  for (std::size_t i = start; i < recs.size() && i < start + 500; ++i) {
    auto t = trim(cell(recs[i], col));
    if (t.empty()) continue;
    ++filled;
    money += parse_money(t) || parse_money(t, true);
  }
  return filled > 0 && money * 10 >= filled * 8;
}

}  // namespace

std::optional<std::string> validate_mapping(const Mapping& m, int columns) {
  struct Named {
    const std::optional<int>& col;
    const char* name;
  };
  const Named all[] = {{m.date, "date"},         {m.payee, "payee"},       {m.description, "description"},
                       {m.amount, "amount"},     {m.debit, "money out"},   {m.credit, "money in"},
                       {m.balance, "balance"},   {m.direction, "money in or out"}};
  for (const auto& n : all)
    if (n.col && (*n.col < 0 || *n.col >= columns))
      return std::string("The ") + n.name + " column isn't one of the file's columns.";
  if (!m.date) return "Choose the column that holds the date.";
  if (!m.amount && !m.debit && !m.credit)
    return "Choose the amount column, or the money out and money in columns.";
  if (m.amount && (m.debit || m.credit))
    return "Choose either one amount column or the money out and money in columns, not both.";
  const std::optional<int>* money[] = {&m.amount, &m.debit, &m.credit, &m.balance};
  for (auto* a : money)
    if (*a && *a == m.date) return "The date and an amount can't be the same column.";
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = i + 1; j < 4; ++j)
      if (*money[i] && *money[i] == *money[j]) return "Each amount needs a column of its own.";
  if (m.direction) {
    if (!m.amount) return "The money in or out column goes with one amount column; choose the amount column.";
    if (m.direction == m.date) return "The date and the money in or out column can't be the same column.";
    for (auto* a : money)
      if (*a && *a == m.direction) return "The money in or out column needs a column of its own, not an amount's.";
  }
  return std::nullopt;
}

ReadResult read_csv(std::string_view text, const ReadOptions& options) {
  ReadResult base;
  base.kind = Kind::csv;
  const char delim = guess_delimiter(text);
  // Millions of cells would cost far more memory than the file: no statement has them.
  if (std::count(text.begin(), text.end(), delim) > 8'000'000) {
    base.message = "This file has far more columns and rows than a bank statement.";
    return base;
  }
  Records recs = split_delimited(text, delim, max_statement_rows + 100);
  if (recs.size() > max_statement_rows) {
    base.message = "This file has far more rows than a bank statement. Split it into smaller files.";
    return base;
  }

  // The heading row: the first of the early lines that names a date and an amount.
  std::optional<std::size_t> head_at;
  Columns cols;
  for (std::size_t i = 0; i < recs.size() && i < 60; ++i) {
    auto c = match_headings(recs[i]);
    if (is_heading_row(recs[i], c)) {
      head_at = i;
      cols = c;
      break;
    }
  }
  std::size_t start = 0;
  std::vector<std::string> header;
  if (head_at) {
    start = *head_at + 1;
    header = recs[*head_at];
  } else {
    // No headings: data from the first line with a date and more than one cell.
    while (start < recs.size() &&
           !(recs[start].size() >= 2 && std::any_of(recs[start].begin(), recs[start].end(),
                                                   [](const std::string& c) { return date_readings(c) != 0; })))
      ++start;
    if (start >= recs.size()) {
      base.message = recs.empty() ? "This file is empty."
                                  : "This doesn't look like a bank statement: no line has a date and an amount.";
      return base;
    }
    header.assign(width_of(recs, start), "");
  }
  if (std::all_of(recs.begin() + static_cast<std::ptrdiff_t>(start), recs.end(), blank)) {
    base.message = "No transactions were found in this file.";
    return base;
  }
  const std::size_t width = std::max(header.size(), width_of(recs, start));
  header.resize(width);
  const std::string kinds = column_kinds(recs, start, width);
  base.header = header;
  for (std::size_t i = start; i < recs.size() && base.sample.size() < 5; ++i)
    if (!blank(recs[i])) base.sample.push_back(recs[i]);
  base.signature = signature_of(header, kinds);

  Extras x;
  x.id = cols.at[r_id];
  x.currency = cols.at[r_currency];
  x.status = cols.at[r_status];

  auto decimal_comma = [&](const Mapping& m) {
    return decimal_comma_in(recs, start, {m.amount, m.debit, m.credit, m.balance});
  };
  auto read_with = [&](const Mapping& m, Problem& p) {
    Extras e = x;
    e.decimal_comma = decimal_comma(m);
    ReadResult r = rows_with(recs, start, m, e, p);
    r.kind = base.kind;
    r.header = base.header;
    r.sample = base.sample;
    r.signature = base.signature;
    if (p.wrong_order > 0 && r.rows.size() <= p.wrong_order) {
      r.outcome = Outcome::failed;
      r.message = wrong_order_sentence(m, p);
      return r;
    }
    return finish(std::move(r), p);
  };

  // 1. Columns the user chose. A choice that reads no row at all is refused with the reason, so
  // the form stays up; a file whose every row is in another currency fails as it would anyway.
  if (options.mapping) {
    if (auto why = validate_mapping(*options.mapping, static_cast<int>(width))) {
      base.outcome = Outcome::failed;
      base.mapping_refused = true;
      base.message = *why;
      return base;
    }
    Problem p;
    ReadResult r = read_with(*options.mapping, p);
    if (r.outcome == Outcome::failed && !(p.foreign > 0 && p.clean())) {
      r.mapping_refused = true;
      if (r.message.starts_with("No transactions")) r.message = no_rows_sentence(p);
    }
    return r;
  }
  // 2. A layout remembered for these headings, when it reads this file cleanly: one that stumbles
  // on an amount or a date was for another shape of file, which then asks as a new one would.
  for (const auto& layout : options.layouts)
    if (layout.signature == base.signature && !validate_mapping(layout.mapping, static_cast<int>(width))) {
      Problem p;
      ReadResult r = read_with(layout.mapping, p);
      if (r.outcome != Outcome::failed && p.clean() && !r.rows.empty()) return r;
    }

  // 3. Our own reading of the headings and the data.
  Mapping m;
  double confidence = 0.95;
  std::string doubt;
  if (head_at) {
    m.date = cols.at[r_date];
    m.payee = cols.at[r_payee];
    m.description = cols.at[r_description];
    m.balance = cols.at[r_balance];
    if (cols.has(r_amount)) m.amount = cols.at[r_amount];
    else if (cols.has(r_debit) || cols.has(r_credit)) {
      m.debit = cols.at[r_debit];
      m.credit = cols.at[r_credit];
    } else if (cols.has(r_sign) && mostly_money(recs, start, *cols.at[r_sign])) {
      m.amount = cols.at[r_sign];  // "Debit/Credit" holding signed amounts
    }
    // Words for in or out: a column named like a sign, a type column, or one without a heading.
    std::vector<int> candidates;
    for (Role role : {r_sign, r_type})
      if (cols.has(role) && cols.at[role] != m.amount) candidates.push_back(*cols.at[role]);
    for (std::size_t c = 0; c < width; ++c)
      if (trim(header[c]).empty()) candidates.push_back(static_cast<int>(c));
    m.direction = direction_column(recs, start, candidates);
  } else {
    std::vector<int> numbers, texts;
    for (std::size_t c = 0; c < kinds.size(); ++c) {
      int ci = static_cast<int>(c);
      if (kinds[c] == 'd' && !m.date) m.date = ci;
      else if (kinds[c] == 'n') numbers.push_back(ci);
      else if (kinds[c] == 't') texts.push_back(ci);
    }
    m.direction = direction_column(recs, start, texts);
    for (int c : texts)
      if (c != m.direction && !m.description) m.description = c;
    if (numbers.size() == 1) m.amount = numbers[0];
    if (numbers.size() == 2) {
      m.amount = numbers[0];
      m.balance = numbers[1];
    }
    if (numbers.size() >= 3) {
      m.debit = numbers[numbers.size() - 3];
      m.credit = numbers[numbers.size() - 2];
      m.balance = numbers.back();
    }
    confidence = 0.5;
    doubt = "This file has no column headings. Say which column holds what.";
  }
  if (!m.amount) m.direction.reset();
  if (!m.date || (!m.amount && !m.debit && !m.credit)) {
    return needs_mapping(base, m, 0.3, "Say which columns hold the date and the amount.");
  }
  DateGuess dates = guess_dates(recs, start, *m.date);
  m.date_format = dates.format;
  if (!dates.found) {
    base.message = "No dates could be read in the date column.";
    return needs_mapping(base, m, 0.3, "No dates could be read in the date column. Say which column holds the date.");
  }
  if (!dates.certain) {
    confidence = std::min(confidence, 0.7);
    if (doubt.empty()) doubt = ambiguous_dates_sentence();
  }

  // The sign of a single amount column where the file does not say it. Rows signed in words or
  // with a written "+" are signed outright and take no part in guessing.
  if (m.amount) {
    Extras e = x;
    e.decimal_comma = decimal_comma(m);
    Marks marks = marks_in(recs, start, m.amount, e.decimal_comma);
    std::size_t pos = 0, neg = 0;
    for (std::size_t i = start; i < recs.size(); ++i)
      if (auto v = parse_money(cell(recs[i], m.amount), e.decimal_comma); v && date_readings(cell(recs[i], m.date))) {
        if (m.direction && direction_word(cell(recs[i], m.direction)) != 0) continue;
        if (v->pence > 0 && !v->plus) ++pos;
        if (v->pence < 0) ++neg;
      }
    if (!marks.credit && !marks.debit) {
      int plain = m.balance ? balance_misses(recs, start, m, e) : -1;
      if (options.credit_card && pos > neg) {
        // A card account: money out shown positive; a balance column is then what is owed,
        // which finish() reads as such.
        m.invert = true;
      } else if (plain > 0) {
        Mapping inv = m;
        inv.invert = true;
        if (balance_misses(recs, start, inv, e) < plain) m.invert = true;
      } else if (plain < 0) {
        bool mostly_positive = neg > 0 && pos >= 3 && pos * 10 >= (pos + neg) * 8;
        if (mostly_positive) {
          m.invert = true;
          confidence = std::min(confidence, 0.6);
          if (doubt.empty())
            doubt = "Most amounts in this file are positive, as on a credit card statement. Check whether money out is shown as positive.";
        }
      }
    }
  }
  if (!doubt.empty()) return needs_mapping(base, m, confidence, doubt);
  Problem p;
  ReadResult r = read_with(m, p);
  if (r.outcome == Outcome::failed && r.rows.empty() && p.wrong_order > 0)
    return needs_mapping(base, m, 0.5, r.message);
  // Columns that read no row at all were the wrong ones: ask rather than offer nothing to add.
  if (r.rows.empty() && !p.clean())
    return needs_mapping(base, m, 0.3, problems_sentence(p) + " Say which columns hold the date and the amount.");
  return r;
}

}  // namespace ostrel::statements
