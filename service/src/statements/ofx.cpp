// OFX and QFX (SGML and XML forms) through libofx. The library reads files only, so the bytes
// go to a private temporary file that is removed straight after.
#include <fcntl.h>
#include <libofx/libofx.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "statements/readers.h"
#include "statements/text.h"

namespace ostrel::statements {
namespace {

// libofx keeps its message switches and parser in process-wide state.
std::mutex ofx_lock;

struct Collected {
  std::vector<Row> rows;
  std::optional<Pence> ledger;
  std::optional<Date> ledger_date;
  std::size_t transactions = 0;
};

Pence to_pence(double amount) { return static_cast<Pence>(std::llround(amount * 100.0)); }

// libofx turns OFX dates into moments in local time; the calendar day is what the bank meant.
Date to_date(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return Date{std::chrono::year{tm.tm_year + 1900}, std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
              std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
}

int on_transaction(const struct OfxTransactionData data, void* user) {
  auto* c = static_cast<Collected*>(user);
  ++c->transactions;
  if (!data.amount_valid || !(data.date_posted_valid || data.date_initiated_valid)) return 0;
  if (!std::isfinite(data.amount) || std::fabs(data.amount) > 1e12) return 0;
  if (c->rows.size() >= max_statement_rows) return 0;
  Row row;
  row.date = to_date(data.date_posted_valid ? data.date_posted : data.date_initiated);
  if (!row.date.ok()) return 0;
  row.amount = to_pence(data.amount);
  std::string name = data.name_valid ? std::string(trim(data.name)) : std::string();
  std::string memo = data.memo_valid ? std::string(trim(data.memo)) : std::string();
  // UK banks put their description in NAME and a reference, if any, in MEMO.
  row.description = name;
  if (!memo.empty() && memo != name) row.description += row.description.empty() ? memo : " " + memo;
  if (data.fi_id_valid) row.bank_id = std::string(trim(data.fi_id));
  c->rows.push_back(std::move(row));
  return 0;
}

int on_statement(const struct OfxStatementData data, void* user) {
  auto* c = static_cast<Collected*>(user);
  if (data.ledger_balance_valid && std::isfinite(data.ledger_balance) && std::fabs(data.ledger_balance) < 1e12)
    c->ledger = to_pence(data.ledger_balance);
  if (data.ledger_balance_date_valid) c->ledger_date = to_date(data.ledger_balance_date);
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

}  // namespace

ReadResult read_ofx(std::string_view bytes) {
  ReadResult r;
  r.kind = Kind::ofx;
  auto head = bytes.substr(0, 8192);
  std::string upper(head);
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (upper.find("<OFX") == std::string::npos) {
    r.message = "This doesn't look like an OFX statement: the file has no OFX section.";
    return r;
  }
  std::string tail(bytes.substr(bytes.size() > 4096 ? bytes.size() - 4096 : 0));
  for (auto& ch : tail) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (tail.find("</OFX>") == std::string::npos) {
    r.message = "This OFX file is incomplete: it ends before the statement does. Download it again.";
    return r;
  }
  if (bytes.find('\0') != std::string_view::npos) {
    r.message = "This OFX file is damaged: it holds binary data.";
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
    ofx_set_transaction_cb(ctx, on_transaction, &c);
    ofx_set_statement_cb(ctx, on_statement, &c);
    libofx_proc_file(ctx, path.c_str(), OFX);
    libofx_free_context(ctx);
  }
  ::unlink(path.c_str());
  if (!written) {
    r.message = "The statement couldn't be read just now. Try again.";
    return r;
  }

  r.rows = std::move(c.rows);
  order_rows(r.rows);
  if (r.rows.empty()) {
    r.message = c.transactions ? "The transactions in this OFX file have no dates or amounts that can be read."
                               : "No transactions were found in this OFX file.";
    return r;
  }
  if (c.ledger) {
    r.closing = c.ledger;
    r.closing_date = c.ledger_date ? *c.ledger_date : r.rows.back().date;
    // The ledger balance is struck at the end of the statement: the start follows from the rows.
    if (!c.ledger_date || *c.ledger_date >= r.rows.back().date) {
      Pence sum = 0;
      for (const auto& row : r.rows) sum += row.amount;
      r.opening = *c.ledger - sum;
    }
  }
  r.outcome = Outcome::rows;
  return r;
}

}  // namespace ostrel::statements
