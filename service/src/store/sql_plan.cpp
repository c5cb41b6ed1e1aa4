// The plan's storage: planned items, payments matched to them, month amounts, and the
// transactions the month arithmetic reads.
#include "store/sql_internal.h"

namespace ostrel::store {

using namespace detail;

namespace {

// The statement passed in must take the budget as its first parameter and the row's id as its
// second. Only whether a row comes back counts; the selected value is never read.
bool exists(Conn& c, const char* sql, Id budget_id, Id id) {
  Query q(c, sql);
  q.integer(1, budget_id).integer(2, id);
  return q.step();
}

// An unset id passes without a query, since a planned item may have no category. An id that
// belongs to another budget fails in the same way as one that does not exist.
bool category_is_budgets(Conn& c, Id budget_id, const std::optional<Id>& id) {
  return !id || exists(c, "SELECT 1 FROM categories WHERE budget_id = ? AND id = ?", budget_id, *id);
}

bool account_is_budgets(Conn& c, Id budget_id, const std::optional<Id>& id) {
  return !id || exists(c, "SELECT 1 FROM accounts WHERE budget_id = ? AND id = ?", budget_id, *id);
}

// Binds the fields from `first` on, in the column order of the INSERT and UPDATE below.
void bind_planned(Query& q, int first, const PlanStore::PlannedFields& f, const Sealer& sealer) {
  // Thirteen parameters in a row are filled, from first to first + 12. Both callers pass 1 and
  // bind their own values from 14 on, so a field added here moves those numbers and needs a column
  // in both statements.
  q.blob(first, sealer.seal(f.name)).integer(first + 1, f.amount).text(first + 2, f.freq).text(first + 3, f.start);
  q.maybe_text(first + 4, f.end);
  if (f.day) q.integer(first + 5, *f.day);
  else q.null(first + 5);
  q.integer(first + 6, f.last_working ? 1 : 0).text(first + 7, f.shift);
  q.maybe_integer(first + 8, f.category_id).maybe_integer(first + 9, f.account_id);
  // The name and the match text are bound in sealed form, so SQL sees only blobs for them. Whoever
  // reads these columns has to open them again, as planned() does.
  q.blob(first + 10, sealer.seal(f.match)).real(first + 11, f.tolerance_pct).integer(first + 12, f.active ? 1 : 0);
}

}  // namespace

std::vector<PlanStore::Planned> SqlStore::planned(Id budget_id) {
  Lease c(*this);
  // The reads below go by position, 0 to 14, so a column added or moved in this list means
  // renumbering them.
  Query q(*c, "SELECT id, name, amount, freq, start_date, end_date, day, last_working, shift, "
              "category_id, account_id, match_text, tolerance_pct, active, created_by "
              "FROM planned WHERE budget_id = ? ORDER BY id");
  q.integer(1, budget_id);
  std::vector<Planned> out;
  while (q.step()) {
    Planned p;
    p.id = q.integer(0);
    PlannedFields& f = p.fields;
    // If a value cannot be opened, the exception leaves the whole function: the caller gets no
    // list at all, not one with the item missing.
    f.name = open_or_throw(sealer_, q.blob(1));
    f.amount = q.integer(2);
    f.freq = q.text(3);
    f.start = q.text(4);
    f.end = q.maybe_text(5);
    // The null test keeps an item without a day apart from one with a number stored; the field
    // stays unset for the first.
    if (!q.is_null(6)) f.day = static_cast<int>(q.integer(6));
    f.last_working = q.integer(7) != 0;
    f.shift = q.text(8);
    f.category_id = q.maybe_integer(9);
    f.account_id = q.maybe_integer(10);
    f.match = open_or_throw(sealer_, q.blob(11));
    f.tolerance_pct = q.real(12);
    f.active = q.integer(13) != 0;
    f.created_by = q.text(14);
    out.push_back(std::move(p));
  }
  return out;
}

// The return inside the lambda leaves only the lambda. The id is then still empty, which is what
// becomes not_found below, and the INSERT has not been run.
Result<Id> SqlStore::add_planned(Id budget_id, const PlannedFields& f) {
  std::optional<Id> id;
  atomically([&] {
    Lease c(*this);
    if (!category_is_budgets(*c, budget_id, f.category_id) ||
        !account_is_budgets(*c, budget_id, f.account_id))
      return;
    Query q(*c, "INSERT INTO planned (name, amount, freq, start_date, end_date, day, last_working, "
                "shift, category_id, account_id, match_text, tolerance_pct, active, budget_id, "
                "created_by, created_at, updated_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
    bind_planned(q, 1, f, sealer_);
    const auto now = now_timestamp();
    // Parameters 14 to 17 follow the thirteen from bind_planned, and both timestamps get the same
    // value on a new row. The INSERT is stepped, not run, because RETURNING hands back a row, and
    // the new id is its column 0.
    q.integer(14, budget_id).text(15, f.created_by).text(16, now).text(17, now).step();
    id = q.integer(0);
  });
  if (!id) return Failure::not_found;
  return *id;
}

// The creator and the creation time are not in the SET list, so f.created_by is ignored here and
// the stored one stays.
Result<Done> SqlStore::update_planned(Id budget_id, Id planned_id, const PlannedFields& f) {
  bool found = false;
  atomically([&] {
    Lease c(*this);
    if (!category_is_budgets(*c, budget_id, f.category_id) ||
        !account_is_budgets(*c, budget_id, f.account_id))
      return;
    Query q(*c, "UPDATE planned SET name = ?, amount = ?, freq = ?, start_date = ?, end_date = ?, "
                "day = ?, last_working = ?, shift = ?, category_id = ?, account_id = ?, "
                "match_text = ?, tolerance_pct = ?, active = ?, updated_at = ? "
                "WHERE budget_id = ? AND id = ?");
    bind_planned(q, 1, f, sealer_);
    q.text(14, now_timestamp()).integer(15, budget_id).integer(16, planned_id);
    // The budget is part of the WHERE clause, so an item of another budget changes no rows and is
    // reported as not_found.
    found = q.run() == 1;
  });
  if (!found) return Failure::not_found;
  return Done{};
}

Result<Done> SqlStore::delete_planned(Id budget_id, Id planned_id) {
  bool found = false;
  atomically([&] {
    Lease c(*this);
    if (!exists(*c, "SELECT 1 FROM planned WHERE budget_id = ? AND id = ?", budget_id, planned_id))
      return;
    // Payments are unlinked before their item goes, so none is left pointing at a deleted row.
    // They stay as transactions, and unless they are transfers unmatched_payments can offer them
    // again. Their category is left alone here, unlike in unmatch_from_plan.
    Query(*c, "UPDATE transactions SET planned_id = NULL, planned_date = NULL, updated_at = ? "
              "WHERE planned_id = ? AND budget_id = ?")
        .text(1, now_timestamp()).integer(2, planned_id).integer(3, budget_id).run();
    Query(*c, "DELETE FROM planned WHERE budget_id = ? AND id = ?")
        .integer(1, budget_id).integer(2, planned_id).run();
    found = true;
  });
  if (!found) return Failure::not_found;
  return Done{};
}

std::vector<PlanStore::PlannedPayment> SqlStore::planned_payments(Id budget_id,
                                                                 const std::string& due_from) {
  Lease c(*this);
  // Through the plan's items, so the index on (planned_id, planned_date, date, amount) does the
  // finding and the reading. A payment linked without a due date counts as paying the date it
  // was made.
  static constexpr const char* all =
      "SELECT t.planned_id, COALESCE(t.planned_date, t.date), t.id, t.date, t.amount "
      "FROM planned p JOIN transactions t ON t.planned_id = p.id "
      "WHERE p.budget_id = ?1 ORDER BY t.date, t.id";
  // Both statements must yield the same five columns in the same order, because one loop reads
  // either. An empty due_from means no lower limit; that statement has only parameter 1, hence the
  // condition on the second bind.
  Query q(*c, due_from.empty() ? all : planned_payments_from_sql);
  q.integer(1, budget_id);
  if (!due_from.empty()) q.text(2, due_from);
  std::vector<PlannedPayment> out;
  while (q.step())
    out.push_back(PlannedPayment{q.integer(0), q.text(1), q.integer(2), q.text(3), q.integer(4)});
  return out;
}

std::vector<PlanStore::PaymentToMatch> SqlStore::unmatched_payments(Id budget_id,
                                                                   const std::string& from,
                                                                   const std::string& to) {
  Lease c(*this);
  // BETWEEN takes in both end dates. Transfers are left out along with payments that already have
  // an item, so neither is offered for matching.
  Query q(*c, "SELECT id, date, amount, payee, description, account_id, category_id "
              "FROM transactions WHERE budget_id = ? AND date BETWEEN ? AND ? "
              "AND planned_id IS NULL AND transfer_id IS NULL ORDER BY date, id");
  q.integer(1, budget_id).text(2, from).text(3, to);
  std::vector<PaymentToMatch> out;
  while (q.step()) {
    PaymentToMatch p;
    p.id = q.integer(0);
    p.date = q.text(1);
    p.amount = q.integer(2);
    p.payee = open_or_throw(sealer_, q.blob(3));
    p.description = open_or_throw(sealer_, q.blob(4));
    p.account_id = q.integer(5);
    p.category_id = q.maybe_integer(6);
    out.push_back(std::move(p));
  }
  return out;
}

// Both rows are looked up within the budget before anything is written. If either is missing, the
// lambda ends with done still empty and the caller gets not_found.
Result<PlanStore::PlanMatched> SqlStore::match_to_plan(Id budget_id, Id transaction_id,
                                                      Id planned_id,
                                                      const std::string& planned_date) {
  std::optional<PlanMatched> done;
  atomically([&] {
    Lease c(*this);
    std::optional<Id> item_category;
    {
      Query q(*c, "SELECT category_id FROM planned WHERE budget_id = ? AND id = ?");
      q.integer(1, budget_id).integer(2, planned_id);
      if (!q.step()) return;
      item_category = q.maybe_integer(0);
    }
    std::optional<Id> category;
    {
      Query q(*c, "SELECT category_id FROM transactions WHERE budget_id = ? AND id = ?");
      q.integer(1, budget_id).integer(2, transaction_id);
      if (!q.step()) return;
      category = q.maybe_integer(0);
    }
    PlanMatched m;
    const auto now = now_timestamp();
    // The item's category only fills a gap. With item category 7, a transaction without a category
    // gets 7 and the source 'plan', and the result reports it; a transaction already in category 3
    // keeps 3.
    if (!category && item_category) {
      Query(*c, "UPDATE transactions SET category_id = ?, cat_source = 'plan', "
                "cat_confidence = NULL, updated_at = ? WHERE id = ?")
          .integer(1, *item_category).text(2, now).integer(3, transaction_id).run();
      m.category_set = true;
      m.category_id = item_category;
    }
    // The id alone is enough in the WHERE clause, as the lookup above found this transaction in
    // the budget. An earlier link is overwritten, so a transaction pays for one item at a time.
    Query(*c, "UPDATE transactions SET planned_id = ?, planned_date = ?, updated_at = ? WHERE id = ?")
        .integer(1, planned_id).text(2, planned_date).text(3, now).integer(4, transaction_id).run();
    done = m;
  });
  if (!done) return Failure::not_found;
  return *done;
}

Result<Done> SqlStore::unmatch_from_plan(Id budget_id, Id transaction_id) {
  bool found = false;
  atomically([&] {
    Lease c(*this);
    const auto now = now_timestamp();
    Query q(*c, "UPDATE transactions SET planned_id = NULL, planned_date = NULL, updated_at = ? "
                "WHERE budget_id = ? AND id = ?");
    q.text(1, now).integer(2, budget_id).integer(3, transaction_id);
    // The update matches on the id, not on an existing link, so unmatching a transaction that has
    // no link still succeeds. Only an id not in this budget ends here.
    if (q.run() != 1) return;
    // The source 'plan' marks a category that match_to_plan filled in, and only such a category is
    // taken back. One with any other source survives the unmatching.
    Query(*c, "UPDATE transactions SET category_id = NULL, cat_source = NULL, cat_confidence = NULL "
              "WHERE id = ? AND cat_source = 'plan'")
        .integer(1, transaction_id).run();
    found = true;
  });
  if (!found) return Failure::not_found;
  return Done{};
}

std::vector<PlanStore::MonthAmount> SqlStore::month_amounts(Id budget_id, const std::string& from_month,
                                                           const std::string& to_month) {
  Lease c(*this);
  Query q(*c, month_amounts_sql);
  q.integer(1, budget_id).text(2, from_month).text(3, to_month);
  std::vector<MonthAmount> out;
  while (q.step()) out.push_back(MonthAmount{q.integer(0), q.text(1), q.integer(2), q.text(3)});
  return out;
}

Result<Done> SqlStore::set_month_amount(Id budget_id, Id category_id, const std::string& month,
                                           Pence amount, const std::string& set_by,
                                           std::optional<Id> user_id) {
  Lease c(*this);
  // The category's budget is checked in the same statement, so no other budget's category
  // can take an amount.
  Query q(*c, "INSERT INTO month_amounts (budget_id, category_id, month, amount, set_by, "
              "set_by_user, updated_at) SELECT budget_id, id, CAST(? AS TEXT), CAST(? AS BIGINT), "
              "CAST(? AS TEXT), CAST(? AS BIGINT), CAST(? AS TEXT) FROM categories "
              "WHERE budget_id = ? AND id = ? "
              "ON CONFLICT (category_id, month) DO UPDATE SET amount = excluded.amount, "
              "set_by = excluded.set_by, set_by_user = excluded.set_by_user, "
              "updated_at = excluded.updated_at");
  // Parameters 1 to 5 are the values to insert, 6 and 7 pick the category. Setting 5000 and then
  // 6000 for the same category and month leaves one row with 6000, through the ON CONFLICT branch.
  q.text(1, month).integer(2, amount).text(3, set_by).maybe_integer(4, user_id);
  q.text(5, now_timestamp()).integer(6, budget_id).integer(7, category_id);
  // A category that is not in this budget makes the SELECT empty, so nothing is inserted and the
  // count is 0.
  if (q.run() != 1) return Failure::not_found;
  return Done{};
}

std::vector<PlanStore::BudgetTransaction> SqlStore::transactions_between(Id budget_id,
                                                                        const std::string& from,
                                                                        const std::string& to) {
  Lease c(*this);
  // Transfers are included here, unlike in unmatched_payments, and the last column flags them so
  // that the caller can tell them apart.
  Query q(*c, "SELECT id, date, amount, category_id, account_id, transfer_id IS NOT NULL "
              "FROM transactions WHERE budget_id = ? AND date BETWEEN ? AND ? ORDER BY date, id");
  q.integer(1, budget_id).text(2, from).text(3, to);
  std::vector<BudgetTransaction> out;
  while (q.step())
    out.push_back(BudgetTransaction{q.integer(0), q.text(1), q.integer(2), q.maybe_integer(3),
                                    q.integer(4), q.integer(5) != 0});
  return out;
}

std::optional<std::string> SqlStore::first_transaction_date(Id budget_id) {
  Lease c(*this);
  // An aggregate without GROUP BY yields one row even when no transaction matches, with NULL in
  // it. That is why the result of step() is not checked, and why a budget without transactions
  // gives an empty optional.
  Query q(*c, "SELECT MIN(date) FROM transactions WHERE budget_id = ?");
  q.integer(1, budget_id).step();
  return q.maybe_text(0);
}

std::optional<std::string> SqlStore::last_transaction_date(Id budget_id) {
  Lease c(*this);
  Query q(*c, "SELECT MAX(date) FROM transactions WHERE budget_id = ?");
  q.integer(1, budget_id).step();
  return q.maybe_text(0);
}

PlanStore::SetupProgress SqlStore::setup_progress(Id budget_id) {
  Lease c(*this);
  // All four tests share parameter ?1, so one bind serves them, and the SELECT always gives
  // exactly one row. An import counts only once its status is 'done'.
  Query q(*c, "SELECT EXISTS (SELECT 1 FROM accounts WHERE budget_id = ?1), "
              "EXISTS (SELECT 1 FROM imports WHERE budget_id = ?1 AND status = 'done'), "
              "EXISTS (SELECT 1 FROM planned WHERE budget_id = ?1), "
              "EXISTS (SELECT 1 FROM month_amounts WHERE budget_id = ?1)");
  q.integer(1, budget_id).step();
  return SetupProgress{q.integer(0) != 0, q.integer(1) != 0, q.integer(2) != 0, q.integer(3) != 0};
}

// Clearing removes the row, which differs from setting the amount to 0, where a row remains and
// month_amounts still counts as begun in setup_progress. Clearing a month that has no amount does
// nothing and is not reported.
void SqlStore::clear_month_amount(Id budget_id, Id category_id, const std::string& month) {
  Lease c(*this);
  Query q(*c, "DELETE FROM month_amounts WHERE budget_id = ? AND category_id = ? AND month = ?");
  q.integer(1, budget_id).integer(2, category_id).text(3, month).run();
}

}  // namespace ostrel::store
