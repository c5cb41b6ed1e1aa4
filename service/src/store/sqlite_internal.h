#pragma once
// What the SQLite store's implementation files share: pooled connections with their cached
// statements, the per-thread pin that makes `atomically` work, the Query helper and Lease.
// Only store/sqlite_*.cpp include this; nothing outside the store sees a connection.
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "store/sqlite_store.h"

namespace ostrel::store {

struct SqliteStore::Connection {
  explicit Connection(const std::filesystem::path& file)
      : db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX) {
    db.setBusyTimeout(10000);  // first: even the pragmas may meet a writer
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("PRAGMA synchronous = NORMAL");
    db.exec("PRAGMA foreign_keys = ON");
    // Ten years of a household's budget is some tens of megabytes: enough page cache per
    // connection for the hot indexes, and reads straight from the mapped file.
    db.exec("PRAGMA cache_size = -32768");
    db.exec("PRAGMA mmap_size = 268435456");
  }
  // As SQLite advises before a connection closes: it looks at the tables this connection used
  // and brings their statistics up to date where they are missing or far behind (it seldom
  // does anything). Statistics only ever help the planner, so a failure here changes nothing.
  ~Connection() {
    try {
      statements.clear();
      db.setBusyTimeout(250);  // never hold a stop up for it
      db.exec("PRAGMA analysis_limit = 400");
      db.exec("PRAGMA optimize");
    } catch (...) {
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Statements are prepared once per connection and kept, found by their text: the same SQL
  // built in two places, or the same literal at two addresses, shares one statement.
  SQLite::Statement& prepare(const char* sql) {
    const std::string_view text(sql);
    auto it = statements.find(text);
    if (it == statements.end())
      it = statements.emplace(std::string(text), std::make_unique<SQLite::Statement>(db, sql)).first;
    return *it->second;
  }

  SQLite::Database db;
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>, TextHash, std::equal_to<>>
      statements;
  int savepoints = 0;  // units of `commit_if` open inside the outer one
};

namespace detail {

struct Pin {
  const SqliteStore* store = nullptr;
  SqliteStore::Connection* connection = nullptr;
};
extern thread_local Pin t_pin;

using Conn = SqliteStore::Connection;

// A cached statement in use; always reset afterwards, so no read stays open by accident.
class Query {
 public:
  Query(Conn& c, const char* sql) : st_(c.prepare(sql)) {}
  ~Query() {
    st_.tryReset();
    try {
      st_.clearBindings();
    } catch (...) {
    }
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& text(int i, const std::string& v) { st_.bind(i, v); return *this; }
  Query& blob(int i, const std::string& v) {
    st_.bind(i, static_cast<const void*>(v.data()), static_cast<int>(v.size()));
    return *this;
  }
  Query& integer(int i, std::int64_t v) { st_.bind(i, static_cast<int64_t>(v)); return *this; }
  Query& real(int i, double v) { st_.bind(i, v); return *this; }
  Query& null(int i) { st_.bind(i); return *this; }
  Query& maybe_integer(int i, const std::optional<std::int64_t>& v) {
    return v ? integer(i, *v) : null(i);
  }
  Query& maybe_text(int i, const std::optional<std::string>& v) { return v ? text(i, *v) : null(i); }
  Query& maybe_real(int i, const std::optional<double>& v) { return v ? real(i, *v) : null(i); }
  // One of the vocabulary's enums, stored as its wire name (a static text, so not copied).
  template <class E>
    requires std::is_enum_v<E>
  Query& word(int i, E v) {
    st_.bindNoCopy(i, wire_name(v).data());
    return *this;
  }
  template <class E>
    requires std::is_enum_v<E>
  Query& maybe_word(int i, const std::optional<E>& v) { return v ? word(i, *v) : null(i); }

  bool step() { return st_.executeStep(); }
  int run() { return st_.exec(); }

  std::int64_t integer(int i) { return st_.getColumn(i).getInt64(); }
  double real(int i) { return st_.getColumn(i).getDouble(); }
  std::string text(int i) { return st_.getColumn(i).getString(); }
  std::string blob(int i) {
    auto col = st_.getColumn(i);
    return std::string(static_cast<const char*>(col.getBlob()), col.getBytes());
  }
  bool is_null(int i) { return st_.getColumn(i).isNull(); }
  std::optional<std::int64_t> maybe_integer(int i) {
    return is_null(i) ? std::nullopt : std::optional(integer(i));
  }
  std::optional<std::string> maybe_text(int i) {
    return is_null(i) ? std::nullopt : std::optional(text(i));
  }
  template <class E>
    requires std::is_enum_v<E>
  E word(int i) {
    const char* text = st_.getColumn(i).getText();
    if (auto e = from_wire<E>(text)) return *e;
    throw std::runtime_error(std::string("The database holds a word this version doesn't know: ") +
                             text);
  }
  template <class E>
    requires std::is_enum_v<E>
  std::optional<E> maybe_word(int i) {
    return is_null(i) ? std::nullopt : std::optional(word<E>(i));
  }

 SQLite::Statement& statement() { return st_; }

 private:
  SQLite::Statement& st_;
};

inline std::string open_or_throw(const Sealer& sealer, const std::string& sealed) {
  auto plain = sealer.open(sealed);
  if (!plain) throw std::runtime_error("a sealed value does not open with this data directory's key");
  return std::move(*plain);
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

Transaction read_transaction(SQLite::Statement& q, const Sealer& sealer);
inline Transaction read_transaction(Query& q, const Sealer& sealer) {
  return read_transaction(q.statement(), sealer);
}

}  // namespace detail

// Hands out a connection for one store call: the thread's pinned one inside `atomically`,
// otherwise one from the pool (opened on demand) that goes back afterwards.
class SqliteStore::Lease {
  using Conn = SqliteStore::Connection;
 public:
  explicit Lease(SqliteStore& store) : store_(store) {
    if (detail::t_pin.store == &store) {
      connection_ = detail::t_pin.connection;
      return;
    }
    {
      std::lock_guard lock(store.pool_mutex_);
      if (!store.idle_.empty()) {
        owned_ = std::move(store.idle_.back());
        store.idle_.pop_back();
      }
    }
    if (!owned_) owned_ = store.open_connection();
    connection_ = owned_.get();
  }
  ~Lease() {
    if (!owned_) return;
    std::lock_guard lock(store_.pool_mutex_);
    store_.idle_.push_back(std::move(owned_));
  }
  Conn& operator*() { return *connection_; }
  Conn* get() { return connection_; }

 private:
  SqliteStore& store_;
  Conn* connection_ = nullptr;
  std::unique_ptr<Conn> owned_;
};

}  // namespace ostrel::store
