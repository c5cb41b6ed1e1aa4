// The ledger's storage: transactions read and changed one by one or by filter, statement imports
// and the column layouts remembered for them.
#include <sodium.h>

#include "store/sql_internal.h"

namespace ostrel::store {

using namespace detail;

namespace {


// The filter as SQL over `transactions t`, with its values bound in order by `bind_filter`.
// Built per request so the planner can pick the index that suits the filters given.
std::string filter_sql(const LedgerStore::TransactionFilter& f) {
  // Each condition with a `?` needs its value bound in `bind_filter` at the same place in the
  // order. With an account and a `from` set, the text holds three placeholders: budget, account,
  // from. A filter added here with a placeholder but not there would shift every value after it
  // onto the wrong condition.
  std::string w = "WHERE t.budget_id = ?";
  if (f.account_id) w += " AND t.account_id = ?";
  if (f.category_id) w += " AND t.category_id = ?";
  // This condition and the next carry no placeholder, so `bind_filter` passes over both flags.
  // Setting both asks for a transfer_id that is NULL and not NULL at once, which matches no row.
  if (f.uncategorised) w += " AND t.category_id IS NULL AND t.transfer_id IS NULL";
  if (f.transfers) w += " AND t.transfer_id IS NOT NULL";
  if (f.review) w += " AND t.review = ?";
  // Dates are compared as text, which works because they are written year first. Both ends are
  // inclusive.
  if (f.from) w += " AND t.date >= ?";
  if (f.to) w += " AND t.date <= ?";
  if (f.planned_id) w += " AND t.planned_id = ?";
  if (f.import_id) w += " AND t.import_id = ?";
  return w;
}

// Answers the number of the next free placeholder, so a caller can append its own. With an account
// and a `from` set, 1 to 3 are taken and 4 comes back, which `transaction_page` uses for LIMIT,
// with 5 for OFFSET.
int bind_filter(Query& q, Id budget_id, const LedgerStore::TransactionFilter& f) {
  int i = 1;
  q.integer(i++, budget_id);
  if (f.account_id) q.integer(i++, *f.account_id);
  if (f.category_id) q.integer(i++, *f.category_id);
  if (f.review) q.word(i++, *f.review);
  if (f.from) q.text(i++, *f.from);
  if (f.to) q.text(i++, *f.to);
  if (f.planned_id) q.integer(i++, *f.planned_id);
  if (f.import_id) q.integer(i++, *f.import_id);
  return i;
}

// The id settles the order within a day. Without it rows of one date could change places between
// two queries, and a page could repeat one or miss one.
constexpr const char* newest_first = " ORDER BY t.date DESC, t.id DESC";

// Two digits a byte, and one place more for the NUL that sodium_bin2hex writes at the end;
// pop_back then takes that off. Two bytes need a buffer of 5 and give a text of 4.
std::string hex(const std::string& bytes) {
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                 bytes.size());
  out.pop_back();
  return out;
}

// The guard to call before a write that names a row by its id alone, as the updates in
// `change_transaction` and `mark_transfer` do. An unknown id and one of another budget both answer
// false.
bool tx_in_budget(Conn& c, Id budget_id, Id id) {
  Query q(c, "SELECT 1 FROM transactions WHERE id = ? AND budget_id = ?");
  return q.integer(1, id).integer(2, budget_id).step();
}

// Takes a transfer off every transaction of it and removes it.
void drop_transfer(Conn& c, Id transfer_id) {
  // The rows let go before the transfer is deleted, so none points at a transfer that is gone.
  // Only the link is undone: a category that `mark_transfer` took off does not come back. There is
  // no budget test here, so the transfer's id has to come from a row already known to belong.
  Query(c, "UPDATE transactions SET transfer_id = NULL, updated_at = ? WHERE transfer_id = ?")
      .text(1, now_timestamp()).integer(2, transfer_id).run();
  Query(c, "DELETE FROM transfers WHERE id = ?").integer(1, transfer_id).run();
}

// Columns are read by place, counted from 0 (bound values count from 1), so this and
// `import_columns` must change together. The filename and the message are opened without a NULL
// test, so each writer has to store them sealed; the four `maybe_open` columns may be NULL. A
// status word the program doesn't know throws.
LedgerStore::Import read_import(Query& q, const Sealer& sealer) {
  LedgerStore::Import i;
  i.id = q.integer(0);
  i.account_id = q.integer(1);
  i.filename = open_or_throw(sealer, q.blob(2));
  i.kind = q.text(3);
  i.status = q.word<ImportStatus>(4);
  i.message = open_or_throw(sealer, q.blob(5));
  i.layout_signature = maybe_open(q, 6, sealer);
  i.mapping = maybe_open(q, 7, sealer);
  i.pending = maybe_open(q, 8, sealer);
  i.stats = maybe_open(q, 9, sealer);
  i.statement_opening = q.maybe_integer(10);
  i.statement_closing = q.maybe_integer(11);
  i.statement_date = q.maybe_text(12);
  i.account_start = q.maybe_text(13);
  i.created_by = q.maybe_integer(14);
  i.created_at = q.text(15);
  i.finished_at = q.maybe_text(16);
  return i;
}

// Ends in a space so that a WHERE can be put straight after it.
constexpr const char* import_columns =
    "SELECT id, account_id, filename, kind, status, message, layout_signature, mapping, pending, "
    "stats, statement_opening, statement_closing, statement_date, account_start, created_by, "
    "created_at, finished_at FROM imports ";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Transactions

namespace detail {

// The values are bound by number in the order of the column list, so a column added in the middle
// moves every number after it.
Id insert_transaction(Conn& c, const Sealer& sealer, Id budget_id, const NewTransaction& t,
                      const std::optional<std::string>& fingerprint, const std::string& now) {
  Query q(c,
          "INSERT INTO transactions (budget_id, account_id, date, amount, payee, description, "
          "memo, fingerprint, category_id, cat_source, cat_confidence, source, import_id, "
          "import_row, statement_balance, review, created_by, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
  q.integer(1, budget_id).integer(2, t.account_id).text(3, t.date).integer(4, t.amount);
  // Texts go in sealed, while date and amount stay plain because the queries filter, sort and sum
  // by them in SQL.
  q.blob(5, sealer.seal(t.payee)).blob(6, sealer.seal(t.description));
  maybe_sealed(q, 7, sealer, t.memo);
  // Bound as it is: it is already a keyed hash, and `duplicate_candidates` reads it back without
  // opening it.
  if (fingerprint) q.blob(8, *fingerprint);
  else q.null(8);
  q.maybe_integer(9, t.category_id).maybe_text(10, t.cat_source).maybe_real(11, t.cat_confidence);
  q.text(12, t.source).maybe_integer(13, t.import_id).maybe_integer(14, t.import_row);
  q.maybe_integer(15, t.statement_balance).maybe_word(16, t.review);
  // One moment serves as both created_at and updated_at. RETURNING makes the insert answer a row,
  // so it is run with step() and the new id is read from column 0.
  q.maybe_integer(17, t.created_by).text(18, now).text(19, now).step();
  return q.integer(0);
}

Transaction read_transaction(Query& q, const Sealer& sealer) {
  Transaction t;
  t.id = q.integer(0);
  t.account_id = q.integer(1);
  t.date = q.text(2);
  t.amount = q.integer(3);
  t.payee = open_or_throw(sealer, q.blob(4));
  t.description = open_or_throw(sealer, q.blob(5));
  t.memo = maybe_open(q, 6, sealer);
  t.category_id = q.maybe_integer(7);
  t.cat_source = q.maybe_text(8);
  if (!q.is_null(9)) t.cat_confidence = q.real(9);
  t.transfer_id = q.maybe_integer(10);
  t.planned_id = q.maybe_integer(11);
  t.planned_date = q.maybe_text(12);
  // Unlike `word`, which throws, a review word that from_wire doesn't know leaves the transaction
  // without a reason.
  if (auto review = q.maybe_text(13)) t.review = from_wire<ReviewReason>(*review);
  t.source = q.text(14);
  t.import_id = q.maybe_integer(15);
  t.created_by = q.maybe_integer(16);
  t.created_at = q.text(17);
  t.ai_seen = q.integer(18) != 0;
  return t;
}

}  // namespace detail

Result<Transaction> SqlStore::transaction(Id budget_id, Id transaction_id) {
  // Declared before the Query, here and in the other methods, so that it is destroyed after it:
  // the statement is reset while this thread still holds the connection, and only then does the
  // connection go back to the pool.
  Lease c(*this);
  static const std::string sql = std::string(transaction_columns) + "WHERE t.id = ? AND t.budget_id = ?";
  Query q(*c, sql.c_str());
  // The budget is part of the lookup, so a transaction of another budget answers not_found just as
  // a missing one does.
  q.integer(1, transaction_id).integer(2, budget_id);
  if (!q.step()) return Failure::not_found;
  return read_transaction(q, sealer_);
}

std::pair<std::int64_t, Pence> SqlStore::transaction_totals(Id budget_id,
                                                               const TransactionFilter& filter) {
  Lease c(*this);
  // With no filter but the account, the per-account running totals answer without a scan.
  const auto& f = filter;
  // Every filter but the account has to be named in this test. One added to TransactionFilter and
  // left out here would be ignored, and the totals of the whole account or budget returned in its
  // place.
  if (!f.category_id && !f.uncategorised && !f.transfers && !f.review && !f.from && !f.to &&
      !f.planned_id && !f.import_id) {
    // With account 7 the last condition keeps that account's row; with none, ?2 is NULL and all
    // the budget's accounts are summed. The cast tells PostgreSQL the parameter's type, which IS
    // NULL alone does not. COALESCE turns the NULL sum of a budget without accounts into 0.
    Query q(*c, "SELECT COALESCE(SUM(t.n), 0), COALESCE(SUM(t.total), 0) FROM account_totals t "
                "JOIN accounts a ON a.id = t.account_id WHERE a.budget_id = ?1 "
                "AND (CAST(?2 AS BIGINT) IS NULL OR a.id = ?2)");
    q.integer(1, budget_id).maybe_integer(2, f.account_id).step();
    return {q.integer(0), q.integer(1)};
  }
  OnceQuery q(*c, "SELECT COUNT(*), COALESCE(SUM(t.amount), 0) FROM transactions t " + filter_sql(filter));
  bind_filter(q, budget_id, filter);
  // An aggregate without GROUP BY answers exactly one row, even when nothing matches, so the
  // result of step() needs no test.
  q.step();
  return {q.integer(0), q.integer(1)};
}

std::vector<Transaction> SqlStore::transaction_page(Id budget_id,
                                                              const TransactionFilter& filter,
                                                              std::int64_t limit,
                                                              std::int64_t offset) {
  Lease c(*this);
  OnceQuery q(*c, std::string(transaction_columns) + filter_sql(filter) + newest_first +
                     " LIMIT ? OFFSET ?");
  // LIMIT and OFFSET stand last in the text, so their numbers carry on from where the filter's
  // values end.
  int i = bind_filter(q, budget_id, filter);
  q.integer(i++, limit_or_all(limit));
  q.integer(i, offset);
  std::vector<Transaction> out;
  while (q.step()) out.push_back(read_transaction(q, sealer_));
  return out;
}

std::vector<LedgerStore::TransactionKey> SqlStore::transaction_keys(Id budget_id,
                                                                 const TransactionFilter& filter) {
  Lease c(*this);
  // The same filter and order as `transaction_page`, so a key's place in this list is the offset
  // of its transaction there. No sealed column is read, so nothing has to be opened for a long
  // list.
  OnceQuery q(*c, "SELECT t.id, t.date FROM transactions t " + filter_sql(filter) + newest_first);
  bind_filter(q, budget_id, filter);
  std::vector<TransactionKey> out;
  while (q.step()) out.push_back(TransactionKey{q.integer(0), q.text(1)});
  return out;
}

LedgerStore::TextsStamp SqlStore::texts_stamp(Id budget_id) {
  Lease c(*this);
  Query q(*c, texts_stamp_sql);
  // Both numbers are needed. If one row of ten is removed and another added, the count is 10
  // again, and only the removals, say from 3 to 4, show that something changed.
  q.integer(1, budget_id).step();
  return TextsStamp{q.integer(0), q.integer(1)};
}

std::vector<Store::TransactionText> SqlStore::transaction_texts_after(Id budget_id, Id after) {
  Lease c(*this);
  // All of a budget's from its index; those added since from the end of the table.
  Query q(*c, after == 0 ? texts_all_sql : texts_after_sql);
  // An `after` of 0 stands for "everything" and picks the text with a single placeholder, which is
  // why the second value is bound only for the other one. Neither text has an ORDER BY, so a
  // caller can't count on the order of the rows.
  q.integer(1, budget_id);
  if (after != 0) q.integer(2, after);
  std::vector<TransactionText> out;
  while (q.step())
    out.push_back(TransactionText{q.integer(0), q.text(1), q.integer(2),
                                  open_or_throw(sealer_, q.blob(3)),
                                  open_or_throw(sealer_, q.blob(4)), q.integer(5)});
  return out;
}

std::vector<Transaction> SqlStore::transactions_by_id(Id budget_id,
                                                                const std::vector<Id>& ids) {
  // The join gives one row for each place in the list: ids 5, 3, 5 come back as 5, 3, 5. An id
  // that is missing or of another budget is left out without a word, so the answer can be shorter
  // than the list and must be matched by id, not by place.
  Lease c(*this);
  // The ids' own order, by their place in the list.
  static const std::string sql[2] = {
      std::string(transaction_columns) +
          "JOIN json_each(?2) j ON j.value = t.id WHERE t.budget_id = ?1 ORDER BY j.key",
      std::string(transaction_columns) +
          "JOIN json_array_elements_text(CAST(?2 AS json)) WITH ORDINALITY AS j(value, key) "
          "ON CAST(j.value AS BIGINT) = t.id WHERE t.budget_id = ?1 ORDER BY j.key"};
  Query q(*c, sql[postgresql(*c)].c_str());
  q.integer(1, budget_id).text(2, ids_json(ids));
  std::vector<Transaction> out;
  out.reserve(ids.size());
  while (q.step()) out.push_back(read_transaction(q, sealer_));
  return out;
}

void SqlStore::each_transaction(Id budget_id, const std::function<void(const Transaction&)>& fn) {
  Lease c(*this);
  static const std::string sql =
      std::string(transaction_columns) + "WHERE t.budget_id = ? ORDER BY t.date, t.id";
  // `fn` runs while this statement is open and the connection is on lease, so the lease lasts as
  // long as the whole walk. Outside `atomically`, a store call made from `fn` takes a further
  // connection. Rows come oldest first.
  Query q(*c, sql.c_str());
  q.integer(1, budget_id);
  while (q.step()) fn(read_transaction(q, sealer_));
}

Result<Done> SqlStore::change_transaction(Id budget_id, Id id, const TransactionChange& ch) {
  // The function given to `atomically` returns nothing, so a failure is carried out through this
  // variable. It is set before the first write, so leaving early has nothing to undo.
  std::optional<Failure> failure;
  atomically([&] {
    // Taken inside `atomically`, so it gets the thread's pinned connection. A lease on any other
    // connection would put these writes outside the unit.
    Lease c(*this);
    // The updates below name the row by id alone; this test is what keeps them within the budget.
    if (!tx_in_budget(*c, budget_id, id)) {
      failure = Failure::not_found;
      return;
    }
    auto now = now_timestamp();
    // The flag says whether to touch the category, the optional what to make of it: set_category
    // with no category_id clears the category, and without the flag it stays. The planned payment
    // and the review reason work the same way.
    if (ch.set_category) {
      Query q(*c, "UPDATE transactions SET category_id = ?, cat_source = ?, cat_confidence = ?, "
                  "updated_at = ? WHERE id = ?");
      q.maybe_integer(1, ch.category_id).maybe_text(2, ch.cat_source);
      q.maybe_real(3, ch.cat_confidence).text(4, now).integer(5, id).run();
    }
    // The memo has no flag of its own: an absent one is left alone, and an empty one is stored as
    // NULL, so the transaction reads back as having none.
    if (ch.memo) {
      Query q(*c, "UPDATE transactions SET memo = ?, updated_at = ? WHERE id = ?");
      if (ch.memo->empty()) q.null(1);
      else q.blob(1, sealer_.seal(*ch.memo));
      q.text(2, now).integer(3, id).run();
    }
    if (ch.set_planned) {
      Query q(*c, "UPDATE transactions SET planned_id = ?, planned_date = ?, updated_at = ? "
                  "WHERE id = ?");
      // A due date is kept only along with a planned payment, so unlinking clears both. A payment
      // linked without a due date stores NULL, and `planned_payments_from_sql` then lets the
      // transaction's own date stand for it.
      q.maybe_integer(1, ch.planned_id).maybe_text(2, ch.planned_id ? ch.planned_date : std::nullopt);
      q.text(3, now).integer(4, id).run();
    }
    // Setting a category above leaves the review reason as it was; a caller who wants it gone has
    // to set this flag too.
    if (ch.set_review) {
      Query q(*c, "UPDATE transactions SET review = ?, updated_at = ? WHERE id = ?");
      q.maybe_word(1, ch.review).text(2, now).integer(3, id).run();
    }
  });
  if (failure) return *failure;
  return Done{};
}

Result<Id> SqlStore::mark_transfer(Id budget_id, Id id, std::optional<Id> partner,
                                      const TransferBy& by) {
  // Both sides are checked before anything is written, then old transfers are undone, the new one
  // is made and the rows are pointed at it, all in one unit. Without a partner the transfer has a
  // single side.
  std::optional<Failure> failure;
  Id transfer = 0;
  atomically([&] {
    Lease c(*this);
    if (!tx_in_budget(*c, budget_id, id) || (partner && !tx_in_budget(*c, budget_id, *partner))) {
      failure = Failure::not_found;
      return;
    }
    // Either side may have been half of another transfer: that one is undone first.
    for (std::optional<Id> side : {std::optional<Id>(id), partner}) {
      if (!side) continue;
      // Looked up afresh for each side: if the two were halves of the same transfer, the first
      // round drops it and the second finds nothing left to undo.
      Query q(*c, "SELECT transfer_id FROM transactions WHERE id = ? AND transfer_id IS NOT NULL");
      q.integer(1, *side);
      if (q.step()) {
        Id old = q.integer(0);
        drop_transfer(*c, old);
      }
    }
    auto now = now_timestamp();
    {
      // The block ends the INSERT's statement, which has a row open for its id, before the UPDATE
      // runs.
      Query q(*c, "INSERT INTO transfers (budget_id, created_by, created_at) VALUES (?, ?, ?) "
                  "RETURNING id");
      q.integer(1, budget_id).text(2, by.who).text(3, now).step();
      transfer = q.integer(0);
    }
    // A transfer is not spending: it no longer waits for a category, and a person's mark takes
    // the category off.
    const char* sql = by.keep_categories
        ? "UPDATE transactions SET transfer_id = ?, review = CASE WHEN review = 'category' THEN NULL "
          "ELSE review END, updated_at = ? WHERE id IN (?, ?)"
        : "UPDATE transactions SET transfer_id = ?, category_id = NULL, cat_source = NULL, "
          "cat_confidence = NULL, review = CASE WHEN review = 'category' THEN NULL "
          "ELSE review END, updated_at = ? WHERE id IN (?, ?)";
    Query q(*c, sql);
    // Without a partner the id is bound twice, so the one statement serves both cases: IN (12, 12)
    // is just row 12.
    q.integer(1, transfer).text(2, now).integer(3, id).integer(4, partner.value_or(id)).run();
  });
  if (failure) return *failure;
  return transfer;
}

Result<Done> SqlStore::unmark_transfer(Id budget_id, Id id) {
  std::optional<Failure> failure;
  atomically([&] {
    Lease c(*this);
    // One read answers two questions: no row means the transaction is not in this budget, and a
    // row with NULL means it is in no transfer, which counts as done.
    Query q(*c, "SELECT transfer_id FROM transactions WHERE id = ? AND budget_id = ?");
    if (!q.integer(1, id).integer(2, budget_id).step()) {
      failure = Failure::not_found;
      return;
    }
    auto transfer = q.maybe_integer(0);
    // Frees every side of the transfer, not just the transaction asked about.
    if (transfer) drop_transfer(*c, *transfer);
  });
  if (failure) return *failure;
  return Done{};
}

std::optional<Id> SqlStore::transfer_partner(Id budget_id, Id id) {
  Lease c(*this);
  // Dates are texts: SQLite's date functions read them, PostgreSQL casts them to dates.
  Query q(*c, dialect_sql(*c,
          "SELECT o.id FROM transactions t JOIN transactions o ON o.budget_id = t.budget_id "
          "AND o.account_id != t.account_id AND o.amount = -t.amount AND o.transfer_id IS NULL "
          "AND o.id != t.id AND o.date BETWEEN date(t.date, '-4 days') AND date(t.date, '+4 days') "
          "WHERE t.id = ? AND t.budget_id = ? AND t.amount != 0 "
          "ORDER BY abs(julianday(o.date) - julianday(t.date)), o.id LIMIT 1",
          "SELECT o.id FROM transactions t JOIN transactions o ON o.budget_id = t.budget_id "
          "AND o.account_id != t.account_id AND o.amount = -t.amount AND o.transfer_id IS NULL "
          "AND o.id != t.id AND o.date BETWEEN to_char(CAST(t.date AS date) - 4, 'YYYY-MM-DD') "
          "AND to_char(CAST(t.date AS date) + 4, 'YYYY-MM-DD') "
          "WHERE t.id = ? AND t.budget_id = ? AND t.amount != 0 "
          "ORDER BY abs(CAST(o.date AS date) - CAST(t.date AS date)), o.id LIMIT 1"));
  // Only looks; marking is left to the caller. For -5000 on the 10th it considers +5000 in the
  // budget's other accounts from the 6th to the 14th, not yet in a transfer. One on the 12th, two
  // days off, wins over one on the 7th, three days off, and on a tie the lower id wins. An amount
  // of 0 is ruled out because it is its own opposite, so any other zero row would match.
  q.integer(1, id).integer(2, budget_id);
  if (!q.step()) return std::nullopt;
  return q.integer(0);
}

std::optional<Transaction> SqlStore::transfer_other_side(Id budget_id, Id id) {
  Lease c(*this);
  static const std::string sql =
      std::string(transaction_columns) +
      "JOIN transactions me ON me.transfer_id = t.transfer_id AND me.id != t.id "
      "WHERE me.id = ? AND me.budget_id = ? ORDER BY t.id LIMIT 1";
  // A transaction in no transfer has a NULL transfer_id, which equals nothing in the join, so it
  // finds no row. Neither does a transfer with a single side, nor an id outside the budget.
  Query q(*c, sql.c_str());
  q.integer(1, id).integer(2, budget_id);
  if (!q.step()) return std::nullopt;
  return read_transaction(q, sealer_);
}

namespace {

// Removes transactions (their ids in a JSON array) with the changes about them (but `keep`);
// the other side of a transfer stays, as a plain transaction again.
std::int64_t remove_transactions(Conn& c, Id budget_id, const std::string& ids,
                                 std::optional<Id> keep = std::nullopt) {
  // A change names its target as text, so the ids are compared as texts. IS DISTINCT FROM matters
  // when there is no `keep`: every id is distinct from NULL, so all the changes go, where a plain
  // != against NULL would be true for none and delete nothing.
  static const std::string drop_changes[2] = {
      "DELETE FROM changes WHERE budget_id = ? AND target = 'transaction' AND target_id IN "
      "(SELECT CAST(value AS TEXT) FROM json_each(?)) AND id IS DISTINCT FROM ?",
      "DELETE FROM changes WHERE budget_id = ? AND target = 'transaction' AND target_id IN "
      "(SELECT value FROM json_array_elements_text(CAST(? AS json))) "
      "AND id IS DISTINCT FROM CAST(? AS BIGINT)"};
  Query(c, drop_changes[postgresql(c)].c_str())
      .integer(1, budget_id).text(2, ids).maybe_integer(3, keep).run();
  // Gathered before the rows are deleted, since afterwards nothing would tell which transfers they
  // belonged to, and read to the end before `drop_transfer` updates the same table. DISTINCT names
  // a transfer once even when both its sides are being removed.
  std::vector<Id> transfers;
  {
    static const std::string sql[2] = {
        "SELECT DISTINCT transfer_id FROM transactions WHERE transfer_id IS NOT NULL AND id IN " +
            ids_sqlite,
        "SELECT DISTINCT transfer_id FROM transactions WHERE transfer_id IS NOT NULL AND id IN " +
            ids_postgresql};
    Query q(c, sql[postgresql(c)].c_str());
    q.text(1, ids);
    while (q.step()) transfers.push_back(q.integer(0));
  }
  for (Id t : transfers) drop_transfer(c, t);
  static const std::string sql[2] = {
      "DELETE FROM transactions WHERE budget_id = ? AND id IN " + ids_sqlite,
      "DELETE FROM transactions WHERE budget_id = ? AND id IN " + ids_postgresql};
  Query q(c, sql[postgresql(c)].c_str());
  // Answers how many transactions were deleted, which `remove_import_transactions` reports.
  return q.integer(1, budget_id).text(2, ids).run();
}

}  // namespace

Result<Done> SqlStore::delete_transaction(Id budget_id, Id id, std::optional<Id> keep_change) {
  std::optional<Failure> failure;
  atomically([&] {
    Lease c(*this);
    if (!tx_in_budget(*c, budget_id, id)) {
      failure = Failure::not_found;
      return;
    }
    // One id as the JSON list the helper takes: 42 becomes [42]. The count it answers is not
    // needed, as the row was just found.
    remove_transactions(*c, budget_id, "[" + std::to_string(id) + "]", keep_change);
  });
  if (failure) return *failure;
  return Done{};
}

bool SqlStore::category_in_budget(Id budget_id, Id category_id) {
  Lease c(*this);
  Query q(*c, "SELECT 1 FROM categories WHERE id = ? AND budget_id = ?");
  // False for a category of another budget as well as for one that doesn't exist.
  return q.integer(1, category_id).integer(2, budget_id).step();
}

bool SqlStore::planned_in_budget(Id budget_id, Id planned_id) {
  Lease c(*this);
  Query q(*c, "SELECT 1 FROM planned WHERE id = ? AND budget_id = ?");
  return q.integer(1, planned_id).integer(2, budget_id).step();
}

// ---------------------------------------------------------------------------------------------
// Imports

Id SqlStore::create_import(Id budget_id, const NewImport& in) {
  Lease c(*this);
  // The placeholders are numbered because they don't follow the columns: the message is ?9, and ?8
  // is one moment used for both created_at and reading_since.
  Query q(*c, "INSERT INTO imports (budget_id, account_id, filename, kind, status, message, file, "
              "file_sha256, created_by, created_at, reading_since) "
              "VALUES (?1, ?2, ?3, ?4, 'reading', ?9, ?5, ?6, ?7, ?8, ?8) RETURNING id");
  q.integer(1, budget_id).integer(2, in.account_id).blob(3, sealer_.seal(in.filename));
  // The hash is taken of the file as it was given, not of its sealed form.
  q.text(4, in.kind).blob(5, sealer_.seal(in.file)).blob(6, sha256(in.file));
  // The message is bound sealed from the start, because `read_import` opens it without testing for
  // NULL.
  q.maybe_integer(7, in.created_by).text(8, now_timestamp()).blob(9, sealer_.seal("")).step();
  return q.integer(0);
}

Result<LedgerStore::Import> SqlStore::import(Id budget_id, Id import_id) {
  static const std::string sql = std::string(import_columns) + "WHERE id = ? AND budget_id = ?";
  Lease c(*this);
  Query q(*c, sql.c_str());
  q.integer(1, import_id).integer(2, budget_id);
  if (!q.step()) return Failure::not_found;
  return read_import(q, sealer_);
}

std::vector<LedgerStore::Import> SqlStore::imports(Id budget_id) {
  static const std::string sql =
      std::string(import_columns) + "WHERE budget_id = ? ORDER BY created_at DESC, id DESC";
  Lease c(*this);
  Query q(*c, sql.c_str());
  q.integer(1, budget_id);
  std::vector<Import> out;
  while (q.step()) out.push_back(read_import(q, sealer_));
  return out;
}

std::optional<std::string> SqlStore::import_file(Id budget_id, Id import_id) {
  Lease c(*this);
  // A missing import, one of another budget and one whose file `purge_import` has removed all
  // answer nothing. A file that is there but doesn't open throws.
  Query q(*c, "SELECT file FROM imports WHERE id = ? AND budget_id = ? AND file IS NOT NULL");
  q.integer(1, import_id).integer(2, budget_id);
  if (!q.step()) return std::nullopt;
  return open_or_throw(sealer_, q.blob(0));
}

void SqlStore::set_import_state(Id budget_id, Id import_id, const ImportState& s) {
  Lease c(*this);
  // Writes the state as a whole: a mapping, pending, stats or statement value left out of `s`
  // replaces the stored one with NULL. The exceptions are account_start, which COALESCE keeps when
  // none is given, and finished_at, which changes only when `s` says finished.
  Query q(*c, "UPDATE imports SET status = ?, message = ?, kind = ?, layout_signature = ?, "
              "mapping = ?, pending = ?, stats = ?, statement_opening = ?, statement_closing = ?, "
              "statement_date = ?, account_start = COALESCE(?, account_start), "
              "finished_at = CASE WHEN ? THEN ? ELSE finished_at END "
              "WHERE id = ? AND budget_id = ?");
  q.word(1, s.status).blob(2, sealer_.seal(s.message)).text(3, s.kind);
  maybe_sealed(q, 4, sealer_, s.layout_signature);
  maybe_sealed(q, 5, sealer_, s.mapping);
  maybe_sealed(q, 6, sealer_, s.pending);
  maybe_sealed(q, 7, sealer_, s.stats);
  q.maybe_integer(8, s.statement_opening);
  q.maybe_integer(9, s.statement_closing).maybe_text(10, s.statement_date);
  q.maybe_text(11, s.account_start).integer(12, s.finished ? 1 : 0).text(13, now_timestamp());
  q.integer(14, import_id).integer(15, budget_id).run();
}

bool SqlStore::claim_import(Id budget_id, Id import_id, ImportStatus from, ImportStatus to,
                               const std::string& message) {
  Lease c(*this);
  // The test of the old status and the change to the new one are a single statement, so when two
  // callers claim an import for the same step, one changes the row and the other finds the status
  // already moved on. Reading first and updating afterwards would let both through. The reading
  // time starts again only when the new status is `reading`.
  Query q(*c, "UPDATE imports SET status = ?1, message = ?2, reading_since = CASE WHEN "
              "?1 = 'reading' THEN ?6 ELSE reading_since END WHERE id = ?3 AND budget_id = ?4 "
              "AND status = ?5");
  q.word(1, to).blob(2, sealer_.seal(message)).integer(3, import_id).integer(4, budget_id).word(5, from);
  q.text(6, now_timestamp());
  // False means the import was not in status `from`, or is not in this budget; the caller must
  // then leave the work alone.
  return q.run() == 1;
}

void SqlStore::purge_import(Id budget_id, Id import_id) {
  Lease c(*this);
  // The import's row and status stay; only the file and what was pending go, and from then on
  // `import_file` answers nothing. finished_at becomes now even if it was set before.
  Query(*c, "UPDATE imports SET file = NULL, pending = NULL, finished_at = ? WHERE id = ? AND budget_id = ?")
      .text(1, now_timestamp()).integer(2, import_id).integer(3, budget_id).run();
}

std::vector<LedgerStore::DuplicateCandidate> SqlStore::duplicate_candidates(Id budget_id,
                                                                         Id account_id,
                                                                         const std::string& from,
                                                                         const std::string& to) {
  Lease c(*this);
  // Both dates are inclusive. The fingerprint is read as it is stored, with nothing to open.
  Query q(*c, "SELECT id, date, amount, payee, description, fingerprint FROM transactions "
              "WHERE account_id = ? AND budget_id = ? AND date BETWEEN ? AND ? ORDER BY date, id");
  q.integer(1, account_id).integer(2, budget_id).text(3, from).text(4, to);
  std::vector<DuplicateCandidate> out;
  while (q.step()) {
    DuplicateCandidate d;
    d.id = q.integer(0);
    d.date = q.text(1);
    d.amount = q.integer(2);
    d.payee = open_or_throw(sealer_, q.blob(3));
    d.description = open_or_throw(sealer_, q.blob(4));
    // In the same form as `bank_key` gives for a new row, so the two can be compared directly. A
    // transaction stored without a bank id leaves this unset.
    if (!q.is_null(5)) d.bank_key = hex(q.blob(5));
    out.push_back(std::move(d));
  }
  return out;
}

std::string SqlStore::bank_key(Id account_id, const std::string& bank_id) {
  // The account is part of what is hashed, so the same bank id in two accounts gives two different
  // keys. It must stay the hash that `add_imported` stores, or rows already imported would no
  // longer be recognised by their bank id.
  return hex(bank_id_hash(sealer_, account_id, bank_id));
}

std::vector<Id> SqlStore::add_imported(Id budget_id, const std::vector<ImportedRow>& rows) {
  std::vector<Id> ids;
  ids.reserve(rows.size());
  added_since_statistics_ += static_cast<std::int64_t>(rows.size());
  // The rows and the request for the AI pass go in together or not at all. The ids are added in
  // the order of `rows`, so ids[i] belongs to rows[i].
  atomically([&] {
    Lease c(*this);
    auto now = now_timestamp();
    for (const auto& row : rows) {
      const auto& t = row.transaction;
      std::optional<std::string> fingerprint;
      // A row without a bank id gets no fingerprint, rather than one that all such rows of the
      // account would share.
      if (!row.bank_id.empty()) fingerprint = bank_id_hash(sealer_, t.account_id, row.bank_id);
      ids.push_back(insert_transaction(*c, sealer_, budget_id, t, fingerprint, now));
    }
    if (!rows.empty()) want_pass_in(*c, budget_id);
  });
  return ids;
}

bool SqlStore::account_has_transactions(Id budget_id, Id account_id) {
  Lease c(*this);
  // EXISTS can stop at the first transaction found, and it answers a row either way, so step() is
  // not tested.
  Query q(*c, "SELECT EXISTS (SELECT 1 FROM transactions WHERE account_id = ? AND budget_id = ?)");
  q.integer(1, account_id).integer(2, budget_id).step();
  return q.integer(0) != 0;
}

Pence SqlStore::balance_on(Id budget_id, Id account_id, const std::string& date) {
  Lease c(*this);
  // The opening balance plus everything up to and including the date: an opening of 10000, +2500
  // on the 3rd and -1000 on the 5th make 12500 on the 4th and 11500 on the 5th. COALESCE is needed
  // because a NULL sum would make the whole balance NULL for an account without transactions.
  Query q(*c, "SELECT a.opening_pence + COALESCE((SELECT SUM(amount) FROM transactions "
              "WHERE account_id = a.id AND date <= ?), 0) FROM accounts a "
              "WHERE a.id = ? AND a.budget_id = ?");
  q.text(1, date).integer(2, account_id).integer(3, budget_id);
  // An account that is not in the budget answers 0, which a caller can't tell from a real balance
  // of 0.
  if (!q.step()) return 0;
  return q.integer(0);
}

void SqlStore::set_account_start(Id budget_id, Id account_id, Pence opening_pence,
                                    const std::string& opening_date) {
  Lease c(*this);
  // Moves every balance that `balance_on` works out for the account, since each starts from
  // opening_pence.
  Query(*c, "UPDATE accounts SET opening_pence = ?, opening_date = ? WHERE id = ? AND budget_id = ?")
      .integer(1, opening_pence).text(2, opening_date).integer(3, account_id).integer(4, budget_id)
      .run();
}

void SqlStore::claim_transactions(Id budget_id, Id import_id, const std::vector<Id>& ids) {
  Lease c(*this);
  // Records that this import's statement also holds these transactions, which is how
  // `remove_import_transactions` finds a row's heir. Selecting from transactions drops ids that
  // are not in the budget, and a claim already made is passed over. The cast gives the selected
  // parameter its type on PostgreSQL.
  static const std::string sql[2] = {
      "INSERT INTO import_claims (import_id, transaction_id) "
      "SELECT CAST(?1 AS BIGINT), t.id FROM transactions t WHERE t.budget_id = ?2 AND t.id IN " +
          ids_sqlite + " ON CONFLICT DO NOTHING",
      "INSERT INTO import_claims (import_id, transaction_id) "
      "SELECT CAST(?1 AS BIGINT), t.id FROM transactions t WHERE t.budget_id = ?2 AND t.id IN " +
          ids_postgresql + " ON CONFLICT DO NOTHING"};
  Query q(*c, sql[postgresql(*c)].c_str());
  q.integer(1, import_id).integer(2, budget_id).text(3, ids_json(ids)).run();
}

LedgerStore::ImportRemoval SqlStore::remove_import_transactions(Id budget_id, Id import_id) {
  ImportRemoval out;
  // Rows another statement also holds are handed on, the rest deleted. If import 5 brought in rows
  // 10 and 11, and import 8, which is done, claims row 11, then row 11 moves to import 8 and row
  // 10 goes: kept 1, removed 1, heir 8. The record of the import itself is not deleted here.
  atomically([&] {
    Lease c(*this);
    // Each row's heir: the earliest other import, still added, whose statement holds it too.
    std::vector<Id> gone;
    std::vector<std::pair<Id, Id>> kept;  // transaction, heir
    {
      // MIN over no claims is NULL, and that marks a row without an heir. An import that claims
      // the row but is not `done` doesn't count.
      Query q(*c, "SELECT t.id, (SELECT MIN(k.import_id) FROM import_claims k JOIN imports i "
                  "ON i.id = k.import_id WHERE k.transaction_id = t.id AND k.import_id != ?1 "
                  "AND i.status = 'done') FROM transactions t WHERE t.import_id = ?1 "
                  "AND t.budget_id = ?2");
      q.integer(1, import_id).integer(2, budget_id);
      // Sorted into the two lists first, so the read is over before the rows it reads are changed.
      while (q.step()) {
        if (q.is_null(1)) gone.push_back(q.integer(0));
        else kept.emplace_back(q.integer(0), q.integer(1));
      }
    }
    for (const auto& [id, heir] : kept) {
      // import_row goes with the old import, so it is cleared, not carried over to the heir.
      Query(*c, "UPDATE transactions SET import_id = ?, import_row = NULL WHERE id = ?")
          .integer(1, heir).integer(2, id).run();
      // Has to come before the import's changes are deleted below: those still naming this import
      // go then, and the changes about a kept transaction would be lost with them.
      Query(*c, "UPDATE changes SET import_id = ? WHERE budget_id = ? AND import_id = ? AND "
                "target = 'transaction' AND target_id = CAST(? AS TEXT)")
          .integer(1, heir).integer(2, budget_id).integer(3, import_id).integer(4, id).run();
      // The row now names the heir itself, so the heir's claim has done its work. Claims by
      // further imports stay, so if the heir is removed later the row can pass on again.
      Query(*c, "DELETE FROM import_claims WHERE import_id = ? AND transaction_id = ?")
          .integer(1, heir).integer(2, id).run();
      // Rows can go to different heirs; the answer names just the first one met.
      if (!out.heir) out.heir = heir;
    }
    out.kept = static_cast<std::int64_t>(kept.size());
    // The import's own checks (balance, duplicates) go with it.
    Query(*c, "DELETE FROM changes WHERE budget_id = ? AND import_id = ? AND target != 'planned' "
              "AND target != 'month'")
        .integer(1, budget_id).integer(2, import_id).run();
    // These are this import's claims on rows that others brought in. Once they are gone it can't
    // be chosen as an heir later.
    Query(*c, "DELETE FROM import_claims WHERE import_id = ?").integer(1, import_id).run();
    // Takes the changes still pointing at these rows, whichever import they came from, and frees
    // the other sides of their transfers. An empty list is [] and removes nothing.
    out.removed = remove_transactions(*c, budget_id, ids_json(gone));
  });
  return out;
}

void SqlStore::set_import_account_start(Id budget_id, Id import_id,
                                           const std::optional<std::string>& account_start) {
  Lease c(*this);
  // With no value this writes NULL, so it can clear the start, which `set_import_state` can't.
  Query(*c, "UPDATE imports SET account_start = ? WHERE id = ? AND budget_id = ?")
      .maybe_text(1, account_start).integer(2, import_id).integer(3, budget_id).run();
}

Pence SqlStore::account_sum_before(Id budget_id, Id account_id, const std::string& date) {
  Lease c(*this);
  // The date itself is left out and so is the opening balance, unlike `balance_on`: with 500 on
  // the 1st and 700 on the 2nd, the sum before the 2nd is 500.
  Query q(*c, "SELECT COALESCE(SUM(amount), 0) FROM transactions WHERE account_id = ? "
              "AND budget_id = ? AND date < ?");
  q.integer(1, account_id).integer(2, budget_id).text(3, date).step();
  return q.integer(0);
}

std::optional<std::string> SqlStore::account_first_date(Id budget_id, Id account_id) {
  Lease c(*this);
  Query q(*c, "SELECT MIN(date) FROM transactions WHERE account_id = ? AND budget_id = ?");
  q.integer(1, account_id).integer(2, budget_id).step();
  // MIN over no rows still answers one row, holding NULL, so an account without transactions gives
  // nothing here.
  return q.maybe_text(0);
}

std::vector<LedgerStore::ColumnLayout> SqlStore::column_layouts(Id budget_id) {
  Lease c(*this);
  // Latest used first, so where several layouts would suit, the most recent one is met first.
  Query q(*c, "SELECT signature, mapping FROM column_layouts WHERE budget_id = ? ORDER BY used_at DESC");
  q.integer(1, budget_id);
  std::vector<ColumnLayout> out;
  while (q.step()) out.push_back(ColumnLayout{open_or_throw(sealer_, q.blob(0)), open_or_throw(sealer_, q.blob(1))});
  return out;
}

void SqlStore::remember_layout(Id budget_id, const std::string& signature,
                                  const std::string& mapping, std::optional<Id> account_id) {
  Lease c(*this);
  // A layout is found again by a keyed hash of its signature (the headings), kept sealed beside.
  Query q(*c, "INSERT INTO column_layouts (budget_id, signature_key, signature, mapping, account_id, used_at) "
              "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (budget_id, signature_key) DO UPDATE SET "
              "mapping = excluded.mapping, account_id = excluded.account_id, used_at = excluded.used_at");
  // A signature seen before hashes to the same key, so its row is updated instead of a second one
  // added. The sealed signature is not rewritten, being the same text. The account is replaced
  // even when none is given, which leaves it NULL.
  q.integer(1, budget_id).blob(2, layout_key(sealer_, signature)).blob(3, sealer_.seal(signature));
  q.blob(4, sealer_.seal(mapping)).maybe_integer(5, account_id).text(6, now_timestamp()).run();
}

}  // namespace ostrel::store
