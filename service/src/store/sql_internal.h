#pragma once
// What the SQL store's implementation files share: pooled connections with their cached
// statements, the per-thread pin that makes `atomically` work, the Query helper and Lease.
// Only store/sql_*.cpp include this; nothing outside the store sees a connection.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "store/db/db.h"
#include "store/sql_store.h"

namespace ostrel::store {

namespace detail {

using Conn = db::Connection;

struct Pin {
  const SqlStore* store = nullptr;
  Conn* connection = nullptr;
};
extern thread_local Pin t_pin;

// 0 on SQLite, 1 on PostgreSQL: which of a query's two texts, kept as a pair, is this dialect's.
inline int postgresql(const Conn& c) { return c.dialect() == db::Dialect::postgresql ? 1 : 0; }

// A list of ids, bound as one JSON array text, as a set to test `id IN` against (the next
// placeholder); each dialect reads JSON its own way. One statement text however many ids, so a
// connection caches (and PostgreSQL prepares) it once.
inline const std::string ids_sqlite = "(SELECT value FROM json_each(?))";
inline const std::string ids_postgresql =
    "(SELECT CAST(value AS BIGINT) FROM json_array_elements_text(CAST(? AS json)))";

inline std::string ids_json(const std::vector<Id>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(ids[i]);
  }
  return out + "]";
}

// "No limit" as both dialects take it (SQLite's -1 is an error on PostgreSQL).
inline std::int64_t limit_or_all(std::int64_t limit) {
  return limit < 0 ? std::numeric_limits<std::int64_t>::max() : limit;
}

// A statement in use: the connection's cached one for a fixed text, or one of its own for SQL
// built per request. Always reset afterwards, so no read stays open by accident.
class Query {
 public:
  Query(Conn& c, const char* sql) : st_(&c.prepare(sql)) {}
  ~Query() { st_->reset(); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& text(int i, const std::string& v) { st_->bind_text(i, v); return *this; }
  Query& blob(int i, const std::string& v) { st_->bind_blob(i, v); return *this; }
  Query& integer(int i, std::int64_t v) { st_->bind_integer(i, v); return *this; }
  Query& real(int i, double v) { st_->bind_real(i, v); return *this; }
  Query& null(int i) { st_->bind_null(i); return *this; }
  Query& maybe_integer(int i, const std::optional<std::int64_t>& v) {
    return v ? integer(i, *v) : null(i);
  }
  Query& maybe_text(int i, const std::optional<std::string>& v) { return v ? text(i, *v) : null(i); }
  Query& maybe_real(int i, const std::optional<double>& v) { return v ? real(i, *v) : null(i); }
  // One of the vocabulary's enums, stored as its wire name.
  template <class E>
    requires std::is_enum_v<E>
  Query& word(int i, E v) {
    st_->bind_text(i, wire_name(v));
    return *this;
  }
  template <class E>
    requires std::is_enum_v<E>
  Query& maybe_word(int i, const std::optional<E>& v) { return v ? word(i, *v) : null(i); }

  bool step() { return st_->step(); }
  std::int64_t run() { return st_->run(); }

  std::int64_t integer(int i) { return st_->integer(i); }
  double real(int i) { return st_->real(i); }
  std::string text(int i) { return st_->text(i); }
  std::string blob(int i) { return st_->blob(i); }
  const char* c_text(int i) { return st_->c_text(i); }
  bool is_null(int i) { return st_->is_null(i); }
  std::optional<std::int64_t> maybe_integer(int i) {
    return is_null(i) ? std::nullopt : std::optional(integer(i));
  }
  std::optional<std::string> maybe_text(int i) {
    return is_null(i) ? std::nullopt : std::optional(text(i));
  }
  template <class E>
    requires std::is_enum_v<E>
  E word(int i) {
    const std::string text = st_->text(i);
    if (auto e = from_wire<E>(text)) return *e;
    throw std::runtime_error("The database holds a word this version doesn't know: " + text);
  }
  template <class E>
    requires std::is_enum_v<E>
  std::optional<E> maybe_word(int i) {
    return is_null(i) ? std::nullopt : std::optional(word<E>(i));
  }

 protected:
  // OnceQuery's: a statement of its own.
  explicit Query(std::unique_ptr<db::Statement> owned) : owned_(std::move(owned)), st_(owned_.get()) {}

 private:
  std::unique_ptr<db::Statement> owned_;
  db::Statement* st_;
};

// A query for SQL built per request (a filter's WHERE), prepared for this one use.
struct OnceQuery : Query {
  OnceQuery(Conn& c, const std::string& sql) : Query(c.prepare_once(sql)) {}
};

// The SQL of one query where the two dialects part ways.
inline const char* dialect_sql(const Conn& c, const char* sqlite, const char* postgresql) {
  return c.dialect() == db::Dialect::postgresql ? postgresql : sqlite;
}

inline std::string open_or_throw(const Sealer& sealer, const std::string& sealed) {
  auto plain = sealer.open(sealed);
  if (!plain) throw std::runtime_error("a sealed value does not open with this data directory's key");
  return std::move(*plain);
}

// An optional value sealed, NULL when there is none; and back.
inline Query& maybe_sealed(Query& q, int i, const Sealer& sealer, const std::optional<std::string>& v) {
  return v ? q.blob(i, sealer.seal(*v)) : q.null(i);
}
inline std::optional<std::string> maybe_open(Query& q, int i, const Sealer& sealer) {
  if (q.is_null(i)) return std::nullopt;
  return open_or_throw(sealer, q.blob(i));
}

// A transaction's columns (table alias t) in the order `read_transaction` reads them.
inline constexpr const char* transaction_columns =
    "SELECT t.id, t.account_id, t.date, t.amount, t.payee, t.description, t.memo, t.category_id, "
    "t.cat_source, t.cat_confidence, t.transfer_id, t.planned_id, t.planned_date, t.review, "
    "t.source, t.import_id, t.created_by, t.created_at, t.ai_seen FROM transactions t ";

// A transaction waiting in Review on its own (table alias t): it needs a category, has none, is
// no transfer, and no proposal about it covers it. Review's page and its count read this one
// condition directly; the count is kept by triggers (migration 007), and the tests hold the two
// together.
inline constexpr const char* waiting_condition =
    "t.review = 'category' AND t.category_id IS NULL AND t.transfer_id IS NULL AND NOT EXISTS "
    "(SELECT 1 FROM changes ch WHERE ch.budget_id = t.budget_id AND ch.target = 'transaction' "
    "AND ch.target_id = CAST(t.id AS TEXT) AND ch.status = 'proposed')";

// Review's page of those transactions, through the index made for them (migration 011), which
// SQLite must use: statistics cannot steal it. How many there are is the kept count, as for
// Review's own count: counting them here read every one with its proposals (76 M instructions
// with 10,000 waiting).
inline const std::string waiting_page_sql =
    std::string(transaction_columns) + "INDEXED BY transactions_waiting WHERE t.budget_id = ?1 AND " +
    waiting_condition + " ORDER BY t.date, t.id LIMIT ?2 OFFSET ?3";
inline constexpr const char* waiting_total_sql =
    "SELECT COALESCE((SELECT waiting FROM review_counts WHERE budget_id = ?), 0)";

// Review's page of proposals, through their index (migration 012), which SQLite must use.
inline constexpr const char* proposed_page_sql =
    "SELECT id, kind, status, actor, confidence, at, target, target_id, data, undo, import_id "
    "FROM changes INDEXED BY changes_waiting WHERE budget_id = ? AND status = 'proposed' "
    "ORDER BY at, id LIMIT ? OFFSET ?";

// The AI's pass: the rows it has not seen (migration 016's index), the days around a batch, and
// the classifier's stamp.
inline const std::string ai_unseen_sql =
    "SELECT id FROM transactions INDEXED BY transactions_unseen WHERE budget_id = ? AND ai_seen = 0 "
    "ORDER BY date, id";
inline const std::string ai_between_sql =
    std::string(transaction_columns) + "WHERE t.budget_id = ?1 AND t.date >= ?2 AND t.date <= ?3 ORDER BY t.date, t.id";
inline constexpr const char* classifier_stamp_sql =
    "SELECT COALESCE((SELECT changes FROM classifier_stamps WHERE budget_id = ?), 0)";

// The hot queries whose plans the tests check (EXPLAIN QUERY PLAN names the intended index), so
// that a later index cannot steal them.
inline constexpr const char* changes_for_target_sql =
    "SELECT id, kind, status, actor, confidence, at, target, target_id, data, undo, import_id "
    "FROM changes WHERE budget_id = ? AND target = ? AND target_id = ? ORDER BY at, id";
inline constexpr const char* review_count_sql =
    "SELECT COALESCE((SELECT proposed + waiting FROM review_counts WHERE budget_id = ?), 0)";
// The search's check of what it holds: the budget's kept counts (migration 004) and removals
// (migration 010), a few rows however long the history.
inline constexpr const char* texts_stamp_sql =
    "SELECT COALESCE((SELECT SUM(k.n) FROM accounts a JOIN account_totals k ON k.account_id = a.id "
    "WHERE a.budget_id = ?1), 0), "
    "COALESCE((SELECT removed FROM transaction_removals WHERE budget_id = ?1), 0)";
inline constexpr const char* texts_all_sql =
    "SELECT id, date, amount, payee, description, account_id FROM transactions WHERE budget_id = ?1";
// The unary plus keeps the planner off the budget's index: the few rows past `after` are at the
// table's end.
inline constexpr const char* texts_after_sql =
    "SELECT id, date, amount, payee, description, account_id FROM transactions "
    "WHERE +budget_id = ?1 AND id > ?2";
// The plan's payments from a due date on: the two halves (a due date given, or the payment's
// own date standing for it) are each one range of the (planned_id, planned_date, date) index,
// where one OR over both read every payment ever matched unless statistics said otherwise.
inline constexpr const char* planned_payments_from_sql =
    "SELECT t.planned_id, t.planned_date, t.id, t.date, t.amount "
    "FROM planned p JOIN transactions t ON t.planned_id = p.id "
    "WHERE p.budget_id = ?1 AND t.planned_date >= ?2 "
    "UNION ALL "
    "SELECT t.planned_id, t.date, t.id, t.date, t.amount "
    "FROM planned p JOIN transactions t ON t.planned_id = p.id "
    "WHERE p.budget_id = ?1 AND t.planned_date IS NULL AND t.date >= ?2 "
    "ORDER BY 4, 3";
// Each category's latest amount at or before the first month (one step down its own key, so
// years of amounts are never read), then every amount after it up to the last.
inline constexpr const char* month_amounts_sql =
    "SELECT c.id, m.month, m.amount, m.set_by FROM categories c JOIN month_amounts m "
    "ON m.category_id = c.id AND m.month = (SELECT MAX(x.month) FROM month_amounts x "
    "WHERE x.category_id = c.id AND x.month <= ?2) WHERE c.budget_id = ?1 "
    "UNION ALL "
    "SELECT category_id, month, amount, set_by FROM month_amounts "
    "WHERE budget_id = ?1 AND month > ?2 AND month <= ?3 ORDER BY 2, 1";

Transaction read_transaction(Query& q, const Sealer& sealer);

// Adds one transaction row and answers its id. `fingerprint`: the keyed hash of the bank's own
// id for the row, for rows read from a statement that carries one.
Id insert_transaction(Conn& c, const Sealer& sealer, Id budget_id, const NewTransaction& t,
                      const std::optional<std::string>& fingerprint, const std::string& now);

// The keyed hash a row's bank id is kept as, per account.
inline std::string bank_id_hash(const Sealer& sealer, Id account_id, const std::string& bank_id) {
  return sealer.keyed_hash("bank-id|" + std::to_string(account_id) + "|" + bank_id);
}

// The keyed hash a column layout is found again by: its signature's (the headings).
inline std::string layout_key(const Sealer& sealer, const std::string& signature) {
  return sealer.keyed_hash("layout|" + signature);
}

// Plain SHA-256 (32 bytes), for what is kept only to be found or compared again by itself.
std::string sha256(std::string_view bytes);

// The store's upkeep, run as a store opens and then every hour (housekeep). The terms promise
// uploaded files are deleted after 90 days; the import's record and its transactions stay.
void purge_old_uploads(Conn& c);
// Marks failed the imports still `reading` (only those reading since before `reading_before`,
// when given): a stop cut them off, and their rows went in all at once or not at all. Saying so
// ends the client's wait on them.
void fail_cut_off_imports(Conn& c, const Sealer& sealer, const std::optional<std::string>& reading_before);

// New transactions want their budget's AI pass: the row is written in the same unit as they
// are, so none is ever added without it, and it costs the request no write of its own.
inline void want_pass_in(Conn& c, Id budget_id) {
  Query(c, "INSERT INTO pass_queue (budget_id, posted_at) VALUES (?, ?) ON CONFLICT DO NOTHING")
      .integer(1, budget_id).text(2, now_timestamp()).run();
}

}  // namespace detail

// Hands out a connection for one store call: the thread's pinned one inside `atomically`,
// otherwise one from the pool (opened on demand) that goes back afterwards.
class SqlStore::Lease {
  using Conn = db::Connection;
 public:
  explicit Lease(SqlStore& store) : store_(store) {
    if (detail::t_pin.store == &store) {
      connection_ = detail::t_pin.connection;
      return;
    }
    owned_ = store.borrow();
    connection_ = owned_.get();
  }
  ~Lease() { store_.give_back(std::move(owned_)); }
  Conn& operator*() { return *connection_; }
  Conn* get() { return connection_; }

 private:
  SqlStore& store_;
  Conn* connection_ = nullptr;
  std::unique_ptr<Conn> owned_;
};

}  // namespace ostrel::store
