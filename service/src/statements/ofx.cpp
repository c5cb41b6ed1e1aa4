// OFX and QFX (SGML and XML forms) through libofx. The library reads files only, so the bytes
// go to a private temporary file that is removed straight after.
//
// libofx turns any date into some moment (a missing one into 1970, 31 February into 2 March) and
// any amount into a number, and runs every account of a file together. So the file's own text
// is walked as well: each statement with its account, currency and transactions as written, and
// each transaction's date and amount are checked there. libofx gives the rest (names, memos,
// the bank's ids), matched to the walk account by account in file order.
#include <fcntl.h>
#include <libofx/libofx.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

#include "statements/readers.h"
#include "statements/text.h"

namespace ostrel::statements {
namespace {

// libofx keeps its message switches and parser in process-wide state.
std::mutex ofx_lock;

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// ---- the walk over the file's text ----

struct RawTransaction {
  std::string posted, amount, currency;  // DTPOSTED, TRNAMT, CURRENCY's CURSYM, as written
  std::string name, memo, id;            // for a file whose rows libofx saw otherwise
};

struct RawStatement {
  std::string account;  // ACCTID of the statement's own account
  std::string currency;  // CURDEF
  bool investment = false;
  std::size_t trades = 0;  // investment transactions (buys, sells, income …)
  std::vector<RawTransaction> transactions;  // bank rows, in an investment statement its cash rows
  std::optional<Pence> ledger;
  std::string ledger_date;
};

bool is_statement(std::string_view tag) { return tag == "STMTRS" || tag == "CCSTMTRS" || tag == "INVSTMTRS"; }

std::vector<RawStatement> walk(std::string_view text) {
  std::vector<RawStatement> out;
  RawStatement* st = nullptr;
  RawTransaction* tx = nullptr;
  bool in_currency = false, in_ledger = false, in_payee_account = false;
  std::size_t i = 0;
  while ((i = text.find('<', i)) != std::string_view::npos) {
    auto close = text.find('>', i);
    if (close == std::string_view::npos) break;
    std::string tag = upper(trim(text.substr(i + 1, close - i - 1)));
    auto next = text.find('<', close);
    auto value = trim(text.substr(close + 1, (next == std::string_view::npos ? text.size() : next) - close - 1));
    i = close + 1;
    if (tag.empty() || tag.front() == '?' || tag.front() == '!') continue;
    bool end = tag.front() == '/';
    if (end) tag.erase(0, 1);
    if (auto sp = tag.find_first_of(" \t\r\n/"); sp != std::string::npos) tag.resize(sp);
    if (is_statement(tag)) {
      if (end) {
        st = nullptr;
        tx = nullptr;
      } else {
        out.emplace_back();
        st = &out.back();
        st->investment = tag == "INVSTMTRS";
        tx = nullptr;
      }
      continue;
    }
    if (!st) continue;
    if (tag == "STMTTRN") {
      if (end) tx = nullptr;
      else {
        st->transactions.emplace_back();
        tx = &st->transactions.back();
      }
      continue;
    }
    if (end) {
      if (tag == "CURRENCY") in_currency = false;
      if (tag == "LEDGERBAL") in_ledger = false;
      if (tag == "BANKACCTTO" || tag == "CCACCTTO") in_payee_account = false;
      if (tag == "BANKTRANLIST" || tag == "INVBANKTRAN") tx = nullptr;
      continue;
    }
    if (tag == "CURRENCY") in_currency = true;
    else if (tag == "ORIGCURRENCY") in_currency = false;
    else if (tag == "LEDGERBAL") in_ledger = true;
    else if (tag == "BANKACCTTO" || tag == "CCACCTTO") in_payee_account = true;
    else if (tag == "INVTRAN") ++st->trades;
    else if (tag == "ACCTID" && !tx && !in_payee_account && st->account.empty()) st->account = std::string(value);
    else if (tag == "CURDEF" && !tx) st->currency = upper(value);
    else if (tag == "CURSYM" && tx && in_currency) tx->currency = upper(value);
    else if (tag == "DTPOSTED" && tx) tx->posted = std::string(value);
    else if (tag == "TRNAMT" && tx) tx->amount = std::string(value);
    else if (tag == "NAME" && tx && !in_payee_account) tx->name = std::string(value);
    else if (tag == "MEMO" && tx) tx->memo = std::string(value);
    else if (tag == "FITID" && tx) tx->id = std::string(value);
    else if (tag == "BALAMT" && in_ledger && !tx) {
      if (auto m = parse_money(value)) st->ledger = m->pence;
    } else if (tag == "DTASOF" && in_ledger && !tx) {
      st->ledger_date = std::string(value);
    }
  }
  // An investment trade's INVTRAN is not a bank row; INVBANKTRAN's STMTTRN is, and counts above.
  return out;
}

// "20250314", "20250314120000.000[-5:EST]": the calendar day the bank wrote.
std::optional<Date> ofx_day(std::string_view text) {
  text = trim(text);
  if (text.size() < 8) return std::nullopt;
  for (std::size_t k = 0; k < 8; ++k)
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  if (text.size() > 8 && !(text[8] >= '0' && text[8] <= '9') && text[8] != '[' && text[8] != '.') return std::nullopt;
  auto date = parse_bank_date(text.substr(0, 8), DateFormat::YMD);
  return date;
}

std::optional<Pence> ofx_amount(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == ',' || c == '-' || c == '+')) return std::nullopt;
  auto m = parse_money(text);
  if (!m && text.find('.') == std::string_view::npos) m = parse_money(text, true);  // "12,50"
  if (!m) return std::nullopt;
  return m->pence;
}

// Text as the file wrote it, with SGML's character entities and the file's encoding undone.
std::string plain_text(std::string_view raw) {
  std::string s = to_utf8(raw).value_or("");
  for (auto [entity, ch] : {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}}) {
    for (auto at = s.find(entity); at != std::string::npos; at = s.find(entity, at + 1)) s.replace(at, std::strlen(entity), ch);
  }
  return std::string(trim(s));
}

bool pounds(std::string_view code) { return code.empty() || code == "GBP"; }

// How deep the file's sections go. A section opens with a tag that has no value of its own and
// closes with its end tag (SGML leaves only values unclosed). A bank's statement nests a dozen
// deep; a file of thousands of sections that never close kept libofx busy for minutes and
// gigabytes, so such a file is refused before libofx sees it.
constexpr std::size_t deepest_sections = 64;

bool nested_too_deep(std::string_view text) {
  std::vector<std::string> open;
  std::size_t i = 0;
  while ((i = text.find('<', i)) != std::string_view::npos) {
    auto close = text.find('>', i);
    if (close == std::string_view::npos) break;
    std::string tag = upper(trim(text.substr(i + 1, close - i - 1)));
    i = close + 1;
    if (tag.empty() || tag.front() == '?' || tag.front() == '!') continue;
    if (auto sp = tag.find_first_of(" \t\r\n"); sp != std::string::npos) tag.resize(sp);
    if (tag.front() == '/') {
      tag.erase(0, 1);
      for (auto at = open.size(); at-- > 0;)
        if (open[at] == tag) {
          open.resize(at);
          break;
        }
      continue;
    }
    if (!tag.empty() && tag.back() == '/') continue;  // <TAG/> holds nothing
    auto next = text.find('<', close);
    auto value = trim(text.substr(close + 1, (next == std::string_view::npos ? text.size() : next) - close - 1));
    if (!value.empty()) continue;
    open.push_back(std::move(tag));
    if (open.size() > deepest_sections) return true;
  }
  return false;
}

// ---- what libofx gives ----

struct Given {
  std::string account;  // the account's number as libofx read it
  bool investment = false;
  std::string name, memo, bank_id;
};

struct Collected {
  std::vector<Given> transactions;
  std::map<std::string, std::string> numbers;  // libofx's account id -> account number
};

int on_account(const struct OfxAccountData data, void* user) {
  auto* c = static_cast<Collected*>(user);
  if (data.account_id_valid && data.account_number_valid)
    c->numbers[data.account_id] = std::string(trim(data.account_number));
  return 0;
}

int on_transaction(const struct OfxTransactionData data, void* user) {
  auto* c = static_cast<Collected*>(user);
  if (c->transactions.size() >= max_statement_rows) return 0;
  Given g;
  if (data.account_ptr && data.account_ptr->account_number_valid) g.account = std::string(trim(data.account_ptr->account_number));
  else if (data.account_id_valid) {
    auto it = c->numbers.find(data.account_id);
    if (it != c->numbers.end()) g.account = it->second;
  }
  g.investment = data.invtransactiontype_valid;
  if (data.name_valid) g.name = std::string(trim(data.name));
  if (data.memo_valid) g.memo = std::string(trim(data.memo));
  if (data.fi_id_valid) g.bank_id = std::string(trim(data.fi_id));
  c->transactions.push_back(std::move(g));
  return 0;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string digits_of(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

// The stored number matches when its digits are the statement's (or, for a masked number in the
// file such as "XXXX1234", end the same way).
bool same_account(std::string_view in_file, std::string_view ours) {
  auto a = digits_of(in_file), b = digits_of(ours);
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  bool masked = in_file.find_first_of("Xx*") != std::string_view::npos;
  return masked && a.size() >= 4 && b.ends_with(a);
}

}  // namespace

ReadResult read_ofx(std::string_view bytes, const ReadOptions& options) {
  ReadResult r;
  r.kind = Kind::ofx;
  auto head = bytes.substr(0, 8192);
  if (upper(head).find("<OFX") == std::string::npos) {
    r.message = "This doesn't look like an OFX statement: the file has no OFX section.";
    return r;
  }
  if (upper(bytes.substr(bytes.size() > 4096 ? bytes.size() - 4096 : 0)).find("</OFX>") == std::string::npos) {
    r.message = "This OFX file is incomplete: it ends before the statement does. Download it again.";
    return r;
  }
  if (bytes.find('\0') != std::string_view::npos) {
    r.message = "This OFX file is damaged: it holds binary data.";
    return r;
  }
  if (nested_too_deep(bytes)) {
    r.message = "This OFX file is damaged: its sections never close. Download it again from your bank.";
    return r;
  }

  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/ostrel-ofx-XXXXXX";
  int fd = ::mkstemp(path.data());
  if (fd < 0) {
    r.message = "The statement couldn't be read just now. Try again.";
    return r;
  }
  bool written = write_all(fd, bytes);
  ::close(fd);
  Collected c;
  if (written) {
    std::lock_guard guard(ofx_lock);
    ofx_PARSER_msg = ofx_DEBUG_msg = ofx_DEBUG1_msg = ofx_DEBUG2_msg = ofx_DEBUG3_msg = ofx_DEBUG4_msg =
        ofx_DEBUG5_msg = ofx_STATUS_msg = ofx_INFO_msg = ofx_WARNING_msg = ofx_ERROR_msg = 0;
    LibofxContextPtr ctx = libofx_get_new_context();
    ofx_set_account_cb(ctx, on_account, &c);
    ofx_set_transaction_cb(ctx, on_transaction, &c);
    libofx_proc_file(ctx, path.c_str(), OFX);
    libofx_free_context(ctx);
  }
  ::unlink(path.c_str());
  if (!written) {
    r.message = "The statement couldn't be read just now. Try again.";
    return r;
  }

  auto statements = walk(bytes);
  // Bank rows per account, in file order; an account may come in several statements.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const RawStatement*>> by_account;
  std::size_t trades = 0;
  for (const auto& st : statements) {
    trades += st.trades;
    if (st.transactions.empty()) continue;
    if (!by_account.contains(st.account)) order.push_back(st.account);
    by_account[st.account].push_back(&st);
  }
  if (order.empty()) {
    r.message = trades > 0 ? investment_sentence(Kind::ofx) : "No transactions were found in this OFX file.";
    return r;
  }
  std::string chosen = order.front();
  if (order.size() > 1) {
    std::optional<std::string> match;
    for (const auto& a : order)
      if (!options.account_number.empty() && same_account(a, options.account_number)) match = a;
    if (!match) {
      for (const auto& a : order) {
        FileAccount fa{a, 0};
        for (const auto* st : by_account[a]) fa.rows += st->transactions.size();
        r.accounts.push_back(fa);
      }
      r.message = "This OFX file holds " + std::to_string(order.size()) +
                  " accounts. Export one account at a time, or choose which to import.";
      return r;
    }
    chosen = *match;
  }

  // libofx's bank transactions of the chosen account, to pair with the walk's in file order.
  std::vector<const Given*> given;
  for (const auto& g : c.transactions)
    if (!g.investment && (order.size() == 1 || g.account == chosen)) given.push_back(&g);
  std::size_t raw_count = 0;
  for (const auto* st : by_account[chosen]) raw_count += st->transactions.size();
  const bool paired = given.size() == raw_count;

  std::size_t bad = 0, foreign = 0, k = 0;
  std::string first_bad, foreign_code;
  std::optional<Pence> ledger;
  std::optional<Date> ledger_date;
  for (const auto* st : by_account[chosen]) {
    for (const auto& t : st->transactions) {
      const Given* g = paired ? given[k] : nullptr;
      ++k;
      auto date = ofx_day(t.posted);
      auto amount = ofx_amount(t.amount);
      if (!date || !amount) {
        if (bad++ == 0) first_bad = !date ? (t.posted.empty() ? "no date" : t.posted) : t.amount;
        continue;
      }
      const std::string& code = t.currency.empty() ? st->currency : t.currency;
      if (!pounds(code)) {
        if (foreign++ == 0) foreign_code = code;
        continue;
      }
      if (r.rows.size() >= max_statement_rows) continue;
      Row row;
      row.date = *date;
      row.amount = *amount;
      // UK banks put their description in NAME and a reference, if any, in MEMO.
      std::string name = g ? g->name : plain_text(t.name), memo = g ? g->memo : plain_text(t.memo);
      row.description = name;
      if (!memo.empty() && memo != name) row.description += row.description.empty() ? memo : " " + memo;
      row.bank_id = g ? g->bank_id : plain_text(t.id);
      r.rows.push_back(std::move(row));
    }
    if (st->ledger) {
      ledger = st->ledger;
      ledger_date = ofx_day(st->ledger_date);
    }
  }
  r.skipped = static_cast<int>(trades);
  order_rows(r.rows);
  if (r.rows.empty()) {
    if (foreign > 0 && bad == 0) r.message = "This statement is in " + foreign_code + "; Ostrel Budget keeps accounts in pounds.";
    else r.message = bad ? "The transactions in this OFX file have no dates or amounts that can be read."
                         : "No transactions were found in this OFX file.";
    return r;
  }
  if (ledger && foreign == 0) {
    r.closing = ledger;
    r.closing_date = ledger_date ? *ledger_date : r.rows.back().date;
    // The ledger balance is struck at the end of the statement: the start follows from the rows.
    if (bad == 0 && (!ledger_date || *ledger_date >= r.rows.back().date)) {
      Pence sum = 0;
      for (const auto& row : r.rows) sum += row.amount;
      r.opening = *ledger - sum;
    }
  }
  std::string problems;
  if (bad)
    problems = (bad == 1 ? std::string("One transaction") : std::to_string(bad) + " transactions") +
               " couldn't be read: the first has " + (first_bad == "no date" ? "no date" : "\xE2\x80\x9C" + first_bad + "\xE2\x80\x9D") + ".";
  if (foreign)
    problems += std::string(problems.empty() ? "" : " ") +
                (foreign == 1 ? "One transaction is in " + foreign_code + " and was left out"
                              : std::to_string(foreign) + " transactions in another currency (" + foreign_code +
                                    " first) were left out") +
                ": Ostrel Budget keeps accounts in pounds.";
  if (!problems.empty()) {
    r.outcome = Outcome::check;
    r.message = problems + " The others are below.";
    return r;
  }
  r.outcome = Outcome::rows;
  return r;
}

}  // namespace ostrel::statements
