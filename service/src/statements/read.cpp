/*
 * Turns a file's bytes into a ReadResult: read_statement guesses the format, turns away empty,
 * oversized, zipped and web page input, and hands the rest to the reader for that format, with
 * standard exceptions made into failed results. Around it sit helpers that put rows oldest first,
 * test printed balances against the amounts, and word the outcome for the user. The balance test
 * follows the rows one by one and falls back to whole days when that does not hold. The functions
 * share no state; what they find travels in the ReadResult.
 */
#include <algorithm>
#include <cctype>
#include <map>

#include "common/text.h"
#include "statements/readers.h"
#include "statements/text.h"

namespace ostrel::statements {
namespace {

std::string lower_ext(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  // The cast matters: std::tolower is undefined for a negative char, which a non-ASCII byte can
  // be.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Only `hay` is folded, so `needle` must be given in lower case; one with capitals would never
// match.
bool contains_ci(std::string_view hay, std::string_view needle) {
  auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return it != hay.end();
}

// The kind from the content first (banks name files oddly), then from the name.
Kind guess_kind(std::string_view bytes, std::string_view name) {
  std::string_view head = bytes.substr(0, std::min<std::size_t>(bytes.size(), 4096));
  // The PDF marker may sit behind other bytes, but only within the first 1024.
  if (head.starts_with("%PDF-") || head.substr(0, 1024).find("%PDF-") != std::string_view::npos) return Kind::pdf;
  if (contains_ci(head, "ofxheader") || contains_ci(head, "<ofx>") || contains_ci(head, "<ofx ")) return Kind::ofx;
  std::size_t i = 0;
  if (head.starts_with("\xEF\xBB\xBF")) i = 3;
  while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
  auto rest = head.substr(i);
  // The nine-character window keeps the marker at the start of the text, so a "!type:" further
  // into a CSV does not make it QIF.
  if (rest.starts_with("!") && (contains_ci(rest.substr(0, 9), "!type:") || contains_ci(rest.substr(0, 9), "!account") ||
                                contains_ci(rest.substr(0, 9), "!option")))
    return Kind::qif;
  auto ext = lower_ext(name);
  if (ext == "ofx" || ext == "qfx") return Kind::ofx;
  if (ext == "qif") return Kind::qif;
  if (ext == "pdf") return Kind::pdf;
  // CSV is the fallback for whatever is not recognised, binary data included; read_statement turns
  // that away when to_utf8 gives nothing.
  return Kind::csv;
}

ReadResult failed(Kind kind, std::string message) {
  ReadResult r;
  r.kind = kind;
  r.outcome = Outcome::failed;
  r.message = std::move(message);
  return r;
}

// The result of one walk: `pairs` counts printed balances that had an earlier one to be compared
// with, `misses` those that differed. `first_miss` and `expected` mean something only when
// `misses` is above zero.
struct Chain {
  int misses = 0, pairs = 0;
  std::size_t first_miss = 0;  // index into the walked order
  Pence expected = 0;
};

// Walks rows in the given order, carrying the balance across rows that have none.
Chain walk(const std::vector<Row>& rows, bool forward) {
  Chain c;
  std::optional<Pence> running;
  std::size_t n = rows.size();
  for (std::size_t k = 0; k < n; ++k) {
    const Row& row = rows[forward ? k : n - 1 - k];
    // Nothing is compared until a first balance has been met; amounts before it are ignored. With
    // 100 printed, then -20 with none, then -5 with 75, the one pair agrees.
    if (running) {
      *running += row.amount;
      if (row.balance) {
        ++c.pairs;
        // The && lets `misses` rise only on a difference, and the old value of zero marks the
        // first, whose place and expected balance are kept.
        if (*row.balance != *running && c.misses++ == 0) {
          c.first_miss = k;
          c.expected = *running;
        }
      }
    }
    // Restarting from the printed balance keeps one wrong figure from making every later row a
    // miss.
    if (row.balance) running = row.balance;
  }
  return c;
}

// Banks do not always list one day's transactions in the order they ran, so a running balance
// that fails row by row may still hold day by day: some balance printed on each day must equal
// the day before's plus that day's amounts. Rows must be oldest first.
std::optional<std::pair<Pence, Pence>> day_level(const std::vector<Row>& rows) {
  std::vector<std::pair<Pence, std::vector<Pence>>> days;  // sum of amounts, balances printed
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i == 0 || rows[i].date != rows[i - 1].date) days.emplace_back();
    days.back().first += rows[i].amount;
    if (rows[i].balance) days.back().second.push_back(*rows[i].balance);
  }
  // The first day must print a balance, as each candidate for that day's close comes from there.
  if (days.empty() || days.front().second.empty()) return std::nullopt;
  // Any balance of the first day may be its true close, so each is tried. Say the day has -10 (70)
  // and -20 (80), and the next day -5 (65): 70 leads to 65 and holds, giving an opening of 70 + 30
  // = 100 and a closing of 65.
  for (Pence first_close : days.front().second) {
    Pence close = first_close;
    bool ok = true;
    for (std::size_t d = 1; d < days.size() && ok; ++d) {
      close += days[d].first;
      const auto& b = days[d].second;
      // A day with no printed balance cannot disagree; its sum is still carried on.
      ok = b.empty() || std::find(b.begin(), b.end(), close) != b.end();
    }
    if (ok) return std::pair{first_close - days.front().first, close};
  }
  return std::nullopt;
}

}  // namespace

const char* investment_sentence(Kind kind) {
  return kind == Kind::ofx ? "This OFX file is for an investment account, which can't be imported here."
                           : "This QIF file is for an investment account, which can't be imported here.";
}

const char* kind_key(Kind k) {
  switch (k) {
    case Kind::csv: return "csv";
    case Kind::ofx: return "ofx";
    case Kind::qif: return "qif";
    case Kind::pdf: return "pdf";
  }
  return "csv";
}

const char* outcome_key(Outcome o) {
  switch (o) {
    case Outcome::rows: return "rows";
    case Outcome::mapping: return "mapping";
    case Outcome::check: return "check";
    case Outcome::failed: return "failed";
  }
  return "failed";
}

const char* date_format_key(DateFormat f) {
  switch (f) {
    case DateFormat::DMY: return "DMY";
    case DateFormat::MDY: return "MDY";
    case DateFormat::YMD: return "YMD";
  }
  return "DMY";
}

// The reverse of date_format_key. The match is exact, so "dmy" gives nullopt.
std::optional<DateFormat> parse_date_format(std::string_view key) {
  if (key == "DMY") return DateFormat::DMY;
  if (key == "MDY") return DateFormat::MDY;
  if (key == "YMD") return DateFormat::YMD;
  return std::nullopt;
}

void order_rows(std::vector<Row>& rows) {
  if (rows.size() < 2) return;
  // Reversing before the stable sort also turns round the rows within each day; sorting alone
  // would leave a newest-first file's days in backward order.
  if (rows.front().date > rows.back().date) std::reverse(rows.begin(), rows.end());
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.date < b.date; });
}

// Leaves the rows oldest first, then fills in the opening and closing balances where it can, or
// sets Outcome::check with a message when neither the row chain nor the day totals hold.
void settle_running_balance(ReadResult& r) {
  auto& rows = r.rows;
  const bool newest_first = rows.size() >= 2 && rows.front().date > rows.back().date;
  // Both walks must run before the rows are moved, since the direction is judged on the file's own
  // order.
  Chain fwd = walk(rows, true), back = walk(rows, false);
  bool forward = !newest_first;
  // When the first and last dates are equal they say nothing of direction, so the walk with fewer
  // misses wins and a tie keeps the file's order.
  if (rows.size() >= 2 && rows.front().date == rows.back().date) forward = fwd.misses <= back.misses;
  Chain chosen = forward ? fwd : back;
  if (!forward) std::reverse(rows.begin(), rows.end());
  // Now oldest first. A file whose dates jump about is put in order; its chain is by day only.
  bool sorted = std::is_sorted(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.date < b.date; });
  if (!sorted) {
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.date < b.date; });
  }
  if (chosen.pairs == 0) {
    // One balance or none: the statement's balances are what the rows say at their ends.
    if (!rows.empty() && rows.back().balance) {
      r.closing = rows.back().balance;
      r.closing_date = rows.back().date;
    }
    // A printed balance already includes its own row, so the amount comes off: 80 after -20 means
    // an opening of 100.
    if (!rows.empty() && rows.front().balance) r.opening = *rows.front().balance - rows.front().amount;
    return;
  }
  if (chosen.misses == 0 && sorted) {
    r.balances_checked = true;
    // The first row with a balance fixes the opening; the last one the closing.
    Pence before = 0;
    // `before` includes the row that prints the balance. Amounts 10 and -30 with 80 on the second
    // make it -20, so the opening is 100.
    for (const Row& row : rows) {
      before += row.amount;
      if (row.balance) {
        r.opening = *row.balance - before;
        break;
      }
    }
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
      if (it->balance) {
        Pence after = 0;
        // Adds the rows after the last printed balance, so the closing covers them too: 80
        // followed by an unbalanced -5 closes at 75.
        for (auto j = rows.rbegin(); j != it; ++j) after += j->amount;
        r.closing = *it->balance + after;
        r.closing_date = rows.back().date;
        break;
      }
    return;
  }
  // Rows within a day may be out of order, so the day totals get a say before the statement is
  // reported as not adding up.
  if (auto ends = day_level(rows)) {
    r.balances_checked = true;
    r.opening = ends->first;
    r.closing = ends->second;
    r.closing_date = rows.back().date;
    return;
  }
  // `pairs` is above zero here, so there are rows and size() - 1 cannot wrap.
  const Row& bad = rows[std::min(chosen.first_miss, rows.size() - 1)];
  r.outcome = Outcome::check;
  std::string what = !bad.payee.empty() ? bad.payee : bad.description;
  r.message = "The balances in this statement don't add up: after \xE2\x80\x9C" + what + "\xE2\x80\x9D on " +
              format_date(bad.date) + " it shows " + money_text(bad.balance.value_or(0)) +
              ", but the rows before it come to " + money_text(chosen.expected) + ".";
}

// The order of the tests matters: a `check` result keeps its own message even if it has balances,
// and `ok` is true only when the balances were checked and both ends are known.
StatementCheck statement_check(const ReadResult& r) {
  if (r.outcome == Outcome::check) return {false, r.message};
  if (r.balances_checked && r.opening && r.closing)
    return {true, "The statement's balances add up, from " + money_text(*r.opening) + " to " +
                      money_text(*r.closing) + "."};
  // A closing balance can be present without a check, as when read_qif works it out from an
  // opening balance record.
  if (r.closing)
    return {false, "The statement gives no running balance to check the rows against; it closes at " +
                       money_text(*r.closing) + "."};
  return {false, "The statement gives no balances to check the rows against."};
}

ReadResult read_statement(std::string_view bytes, std::string_view file_name, const ReadOptions& options) {
  // Guessed before the size tests so that even a refusal carries a kind; an empty "a.qif" fails as
  // QIF.
  Kind kind = guess_kind(bytes, file_name);
  if (bytes.empty()) return failed(kind, "This file is empty.");
  if (bytes.size() > max_statement_bytes)
    return failed(kind, "This file is too big to be a bank statement (over 32 MB).");
  // Files people pick by mistake, told apart so the sentence can say what to do instead.
  if (bytes.starts_with("PK\x03\x04") || bytes.starts_with("\xD0\xCF\x11\xE0")) {
    auto ext = lower_ext(file_name);
    // An xlsx file is itself a zip, so its opening bytes cannot tell it from an ordinary archive;
    // the extension or an "xl/" path near the start does.
    bool workbook = bytes.starts_with("\xD0\xCF") || ext == "xlsx" || ext == "xls" || ext == "ods" ||
                    bytes.substr(0, 2048).find("xl/") != std::string_view::npos;
    return failed(kind, workbook ? "This is a spreadsheet workbook. Save it as CSV from your spreadsheet program, "
                                   "or download a CSV statement from your online banking."
                                 : "This is a compressed (zip) file. Open it and import the statement inside.");
  }
  {
    auto head = bytes.substr(0, 512);
    std::size_t i = head.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
    auto start = head.substr(i);
    if (kind != Kind::ofx && (contains_ci(start.substr(0, 15), "<!doctype html") || contains_ci(start.substr(0, 5), "<html")))
      return failed(kind, "This file is a web page, not a statement. Download the statement as CSV, OFX or QIF.");
  }
  try {
    // PDF and OFX readers take the raw bytes; only QIF and CSV go through to_utf8, which would
    // otherwise refuse a PDF's binary content.
    if (kind == Kind::pdf) return read_pdf(bytes);
    if (kind == Kind::ofx) return read_ofx(bytes, options);
    auto text = to_utf8(bytes);
    if (!text) return failed(kind, "This file isn't a statement that can be read: it holds binary data, not text.");
    if (kind == Kind::qif) return read_qif(*text);
    return read_csv(*text, options);
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so its handler must come first to keep its own
    // message.
    return failed(kind, "This file is too big to read.");
  } catch (const std::exception&) {
    return failed(kind, "This file couldn't be read.");
  }
}

}  // namespace ostrel::statements
