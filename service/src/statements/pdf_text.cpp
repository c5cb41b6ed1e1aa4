// The line-layout reader for PDF statements: each printed line that starts with a date (or
// follows one on the same day) and ends in money is a transaction; the printed balances settle
// which way each amount went and check that nothing was missed.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/text.h"
#include "statements/readers.h"
#include "statements/text.h"

namespace ostrel::statements {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Cells of a printed line: runs of text parted by two or more spaces (or a tab).
std::vector<std::string_view> cells_of(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < line.size()) {
      if (line[j] == '\t') break;
      if (line[j] == ' ' && j + 1 < line.size() && line[j + 1] == ' ') break;
      ++j;
    }
    if (j > i) out.push_back(trim(line.substr(i, j - i)));
    i = j;
  }
  return out;
}

// Money as statements print it: with pence ("1,234.56", "12.00 CR"), so that reference numbers
// and dates are not taken for amounts.
std::optional<Money> printed_money(std::string_view s) {
  s = trim(s);
  auto dot = s.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::size_t k = dot + 1, digits = 0;
  while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k, ++digits;
  if (digits != 2) return std::nullopt;
  return parse_money(s);
}

struct Line {
  std::optional<Date> date;
  std::string text;
  std::vector<Money> money;
};

std::optional<Date> leading_date(std::string_view line, int year, std::size_t& used) {
  // Try the first one to three words as a date, longest first.
  std::vector<std::size_t> ends;
  std::size_t i = 0;
  for (int w = 0; w < 3; ++w) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j == i) break;
    ends.push_back(j);
    i = j;
  }
  for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
    auto head = line.substr(0, *it);
    std::optional<Date> d = parse_bank_date(head, DateFormat::DMY);
    if (!d && year) d = parse_day_month(head, year);
    if (d) {
      used = *it;
      return d;
    }
  }
  return std::nullopt;
}

// The first money printed after `phrase` on the line.
std::optional<Pence> money_after(const std::string& low, std::string_view line, std::string_view phrase) {
  auto at = low.find(phrase);
  if (at == std::string::npos) return std::nullopt;
  auto rest = line.substr(at + phrase.size());
  for (auto c : cells_of(rest)) {
    // A cell may still hold words before the figure ("balance  £1,000.00").
    auto sp = c.rfind(' ');
    for (auto cand : {c, sp == std::string_view::npos ? c : c.substr(sp + 1)})
      if (auto m = printed_money(cand)) return m->mark == 'D' ? -std::llabs(m->pence) : m->pence;
  }
  return std::nullopt;
}

// Lines of a statement's summary box, which print figures that are not transactions.
bool is_summary(std::string_view text) {
  auto t = lower(text);
  for (std::string_view w : {"total", "balance", "money in", "money out", "paid in", "paid out", "payments in",
                             "payments out", "interest rate", "overdraft", "credit limit", "minimum payment",
                             "available", "sort code", "account number", "statement"})
    if (t.starts_with(w)) return true;
  return false;
}

bool looks_like_credit(std::string_view text) {
  auto t = lower(text);
  for (std::string_view w : {"salary", "bgc", "bank giro credit", "credit", "transfer from", "refund", "interest",
                             "payment received", "fpi", "paid in", "deposit", "cashback", "payment - thank"})
    if (t.find(w) != std::string::npos) return true;
  return false;
}

// Signs for `amounts` (sizes) so that they add up to `target`; fixed signs are kept.
// `budget` bounds the work over a whole document, so a hostile file cannot make it search for ever.
std::optional<std::vector<int>> solve_signs(const std::vector<Pence>& sizes, const std::vector<int>& fixed,
                                            Pence target, long& budget) {
  std::vector<std::size_t> free;
  Pence base = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (fixed[i]) base += fixed[i] * sizes[i];
    else free.push_back(i);
  }
  if (free.size() > 16) return std::nullopt;
  for (std::uint32_t bits = 0; bits < (1u << free.size()); ++bits) {
    budget -= static_cast<long>(free.size()) + 1;
    if (budget < 0) return std::nullopt;
    Pence sum = base;
    for (std::size_t k = 0; k < free.size(); ++k) sum += ((bits >> k) & 1 ? 1 : -1) * sizes[free[k]];
    if (sum != target) continue;
    std::vector<int> signs = fixed;
    for (std::size_t k = 0; k < free.size(); ++k) signs[free[k]] = (bits >> k) & 1 ? 1 : -1;
    return signs;
  }
  return std::nullopt;
}

}  // namespace

ReadResult read_pdf_text(std::string_view text) {
  ReadResult r;
  r.kind = Kind::pdf;

  // The statement's year: the first full date printed (the period or the statement date).
  int year = 0, first_month = 0;
  std::vector<std::string_view> raw_lines;
  for (std::size_t pos = 0; pos < text.size() && raw_lines.size() < max_statement_rows;) {
    auto nl = text.find_first_of("\n\f", pos);
    auto line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > 4096) line = line.substr(0, 4096);  // nothing printed on a statement is wider
    raw_lines.push_back(line);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
  }
  for (auto line : raw_lines) {
    auto words = cells_of(line);
    for (auto c : words) {
      // A word, or a run of three ("1 March 2025"), may be a full date.
      std::vector<std::string_view> w;
      for (std::size_t i = 0, j; i < c.size(); i = j + 1) {
        j = c.find(' ', i);
        if (j == std::string_view::npos) j = c.size();
        if (j > i) w.push_back(c.substr(i, j - i));
      }
      for (std::size_t i = 0; i < w.size() && !year; ++i) {
        std::optional<Date> d = parse_bank_date(w[i], DateFormat::DMY);
        if (!d && i + 2 < w.size())
          d = parse_bank_date(std::string(w[i]) + " " + std::string(w[i + 1]) + " " + std::string(w[i + 2]),
                              DateFormat::DMY);
        if (d) {
          year = static_cast<int>(d->year());
          first_month = static_cast<int>(static_cast<unsigned>(d->month()));
        }
      }
    }
    if (year) break;
  }

  std::vector<Line> entries;
  std::optional<Date> current;
  std::string pending;
  bool in_table = false;
  for (auto line : raw_lines) {
    auto low = lower(line);
    bool opening_line = low.find("brought forward") != std::string::npos ||
                        low.find("opening balance") != std::string::npos ||
                        low.find("previous balance") != std::string::npos ||
                        low.find("balance from previous statement") != std::string::npos;
    bool closing_line = low.find("carried forward") != std::string::npos ||
                        low.find("closing balance") != std::string::npos ||
                        low.find("new balance") != std::string::npos;
    if (opening_line) {
      for (std::string_view p : {"brought forward", "opening balance", "previous balance", "balance from previous statement"})
        if (auto v = money_after(low, line, p); v && !r.opening) r.opening = v;
      in_table = true;
    }
    if (closing_line) {
      for (std::string_view p : {"carried forward", "closing balance", "new balance"})
        if (auto v = money_after(low, line, p)) r.closing = v;
    }
    if (opening_line || closing_line) {
      pending.clear();
      continue;
    }
    // Page footers and headers carry no transactions.
    if (low.find("page ") != std::string::npos && low.find(" of ") != std::string::npos && low.size() < 120 &&
        trim(low).starts_with("page")) {
      pending.clear();
      continue;
    }
    // The table's own heading line, repeated on every page.
    if (low.find("date") != std::string::npos &&
        (low.find("description") != std::string::npos || low.find("details") != std::string::npos)) {
      pending.clear();
      continue;
    }
    std::size_t used = 0;
    int y = year;
    auto date = leading_date(line, y, used);
    if (date && year && first_month && !parse_bank_date(line.substr(0, used), DateFormat::DMY) &&
        static_cast<int>(static_cast<unsigned>(date->month())) < first_month)
      date = parse_day_month(line.substr(0, used), year + 1);  // a December to January statement
    // Words of the line; the figures at its end are the amount and the balance.
    std::vector<std::string_view> words;
    {
      auto rest = date ? line.substr(used) : line;
      for (std::size_t i = 0, j; i < rest.size(); i = j + 1) {
        j = rest.find_first_of(" \t", i);
        if (j == std::string_view::npos) j = rest.size();
        if (j > i) words.push_back(rest.substr(i, j - i));
      }
    }
    std::vector<Money> money;
    while (!words.empty() && money.size() < 3) {
      auto last = words.back();
      std::optional<Money> m;
      std::size_t take = 1;
      auto l = lower(last);
      if ((l == "cr" || l == "dr") && words.size() >= 2) {
        std::string joined = std::string(words[words.size() - 2]) + std::string(last);
        m = printed_money(joined);
        take = 2;
      } else {
        m = printed_money(last);
      }
      if (!m) break;
      money.insert(money.begin(), *m);
      words.resize(words.size() - take);
    }
    std::string desc;
    for (auto w : words) {
      if (!desc.empty()) desc += ' ';
      desc += w;
    }
    if (date) {
      // A printed date starts a new entry: words gathered before it were headings, not its text.
      current = date;
      in_table = true;
      pending.clear();
    }
    if (!in_table || !current) continue;
    if (money.empty()) {
      // A line of words in the table: the start of a description whose amount comes later.
      if (date || (!desc.empty() && desc.size() < 80)) pending = pending.empty() ? desc : pending + " " + desc;
      if (pending.size() > 200) pending.clear();
      continue;
    }
    if (desc.empty() && pending.empty()) continue;  // totals and sub-totals
    Line e;
    e.date = current;
    e.text = pending.empty() ? desc : (desc.empty() ? pending : pending + " " + desc);
    e.money = money;
    pending.clear();
    if (is_summary(e.text)) continue;
    entries.push_back(std::move(e));
  }

  if (entries.empty()) {
    r.message = "No transactions could be read from this PDF. Download the statement as CSV or OFX from "
                "your online banking if you can.";
    return r;
  }

  // Amount and (optional) balance per entry; with three figures, out or in, then balance.
  std::vector<Pence> sizes;
  std::vector<int> fixed, written;  // written: -1 where the statement printed a minus
  std::vector<std::optional<Pence>> balances;
  for (const auto& e : entries) {
    const auto& m = e.money;
    Money amount = m[0];
    std::optional<Pence> balance;
    if (m.size() == 2) balance = m[1].mark == 'D' ? -std::llabs(m[1].pence) : m[1].pence;
    if (m.size() == 3) {
      if (m[0].pence != 0 && m[1].pence != 0) amount = m[1];  // unusual: take the second
      else if (m[0].pence == 0) amount = m[1];
      balance = m[2].mark == 'D' ? -std::llabs(m[2].pence) : m[2].pence;
    }
    sizes.push_back(std::llabs(amount.pence));
    fixed.push_back(amount.mark == 'C' ? 1 : amount.mark == 'D' ? -1 : 0);
    written.push_back(amount.pence < 0 ? -1 : 0);
    balances.push_back(balance);
  }
  // Only credits marked: the rest are money out (card statements print "CR" on payments).
  bool any_c = std::count(fixed.begin(), fixed.end(), 1) > 0, any_d = std::count(fixed.begin(), fixed.end(), -1) > 0;
  bool have_balances = std::any_of(balances.begin(), balances.end(), [](auto& b) { return b.has_value(); });
  if (any_c && !any_d && !have_balances)
    for (auto& f : fixed)
      if (!f) f = -1;

  // Without balances to settle it: a printed minus, else the words of the description.
  auto guess_sign = [&](std::size_t i) {
    if (written[i]) return written[i];
    return looks_like_credit(entries[i].text) ? 1 : -1;
  };
  std::vector<int> signs(entries.size(), 0);
  long budget = 50'000'000;
  // Settle each stretch between two known balances.
  std::optional<Pence> known = r.opening;
  std::size_t from = 0;
  bool settled_all = true;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!balances[i]) continue;
    std::vector<Pence> s(sizes.begin() + from, sizes.begin() + i + 1);
    std::vector<int> f(fixed.begin() + from, fixed.begin() + i + 1);
    std::optional<std::vector<int>> got;
    if (known) got = solve_signs(s, f, *balances[i] - *known, budget);
    if (!got) {
      got = f;
      for (std::size_t k = 0; k < got->size(); ++k)
        if (!(*got)[k]) (*got)[k] = guess_sign(from + k);
      if (!known && from == 0) {
        Pence sum = 0;
        for (std::size_t k = 0; k < got->size(); ++k) sum += (*got)[k] * s[k];
        r.opening = *balances[i] - sum;
      } else {
        settled_all = false;
      }
    }
    std::copy(got->begin(), got->end(), signs.begin() + from);
    known = balances[i];
    from = i + 1;
  }
  // After the last printed balance: the closing balance settles the rest when there is one.
  if (from < entries.size()) {
    std::vector<Pence> s(sizes.begin() + from, sizes.end());
    std::vector<int> f(fixed.begin() + from, fixed.end());
    std::optional<std::vector<int>> got;
    if (known && r.closing) got = solve_signs(s, f, *r.closing - *known, budget);
    if (!got) {
      got = f;
      for (std::size_t k = 0; k < got->size(); ++k)
        if (!(*got)[k]) (*got)[k] = guess_sign(from + k);
    }
    std::copy(got->begin(), got->end(), signs.begin() + from);
  }

  Pence sum = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Row row;
    row.date = *entries[i].date;
    row.description = entries[i].text;
    row.amount = signs[i] * sizes[i];
    row.balance = balances[i];
    sum += row.amount;
    r.rows.push_back(std::move(row));
  }
  order_rows(r.rows);
  if (r.closing) r.closing_date = r.rows.back().date;
  else if (r.rows.back().balance) {
    r.closing = r.rows.back().balance;
    r.closing_date = r.rows.back().date;
  }

  if (!r.opening || !r.closing) {
    r.outcome = Outcome::check;
    r.message = "This PDF statement doesn't print the balances needed to check the rows read from it. "
                "Look them over before adding them.";
    return r;
  }
  // Card statements print what is owed as a positive balance.
  if (*r.opening + sum != *r.closing && -*r.opening + sum == -*r.closing) {
    r.opening = -*r.opening;
    r.closing = -*r.closing;
  }
  if (*r.opening + sum != *r.closing || !settled_all) {
    r.outcome = Outcome::check;
    r.message = "The rows read from this PDF come to " + money_text(*r.opening + sum) +
                ", but the statement's closing balance is " + money_text(*r.closing) +
                ". Some rows may have been missed or misread.";
    return r;
  }
  r.balances_checked = true;
  r.outcome = Outcome::rows;
  return r;
}

}  // namespace ostrel::statements
