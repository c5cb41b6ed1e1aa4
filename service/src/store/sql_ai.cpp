// What the AI's passes read and write: transactions as the AI sees them, categories it sets,
// transfers it pairs, rules, and its own per-budget state.
#include <algorithm>
#include <string>

#include "store/sql_internal.h"

namespace ostrel::store {

using namespace detail;

namespace {

constexpr const char* rule_columns =
    "SELECT id, op, text, amount_min, amount_max, account_id, category_id, source, hits FROM rules ";

Rule read_rule(Query& q, const Sealer& sealer) {
  Rule r;
  r.id = q.integer(0);
  r.fields.op = q.text(1);
  r.fields.text = open_or_throw(sealer, q.blob(2));
  r.fields.amount_min = q.maybe_integer(3);
  r.fields.amount_max = q.maybe_integer(4);
  r.fields.account_id = q.maybe_integer(5);
  r.fields.category_id = q.maybe_integer(6);
  r.fields.source = q.text(7);
  r.hits = q.integer(8);
  return r;
}

}  // namespace

std::optional<BudgetSettings> SqlStore::ai_settings(Id budget_id) {
  Lease c(*this);
  Query q(*c, "SELECT ai_auto, ai_threshold, replan, summaries, unexpected_pence, late_days, "
              "month_start FROM budgets WHERE id = ?");
  q.integer(1, budget_id);
  if (!q.step()) return std::nullopt;
  BudgetSettings s;
  s.ai_auto = q.integer(0) != 0;
  s.ai_threshold = q.real(1);
  s.replan = q.integer(2) != 0;
  s.summaries = q.integer(3) != 0;
  s.unexpected_pence = q.integer(4);
  s.late_days = static_cast<int>(q.integer(5));
  s.month_start = static_cast<int>(q.integer(6));
  return s;
}

std::vector<Transaction> SqlStore::ai_transactions(Id budget_id,
                                                        const std::optional<std::vector<Id>>& ids) {
  Lease c(*this);
  std::vector<Transaction> out;
  if (!ids) {
    static const std::string sql =
        std::string(transaction_columns) + "WHERE budget_id = ? ORDER BY date, id";
    Query q(*c, sql.c_str());
    q.integer(1, budget_id);
    while (q.step()) out.push_back(read_transaction(q, sealer_));
    return out;
  }
  if (ids->empty()) return out;
  // All the ids in one read, not one per id.
  static const std::string sql[2] = {
      std::string(transaction_columns) + "WHERE t.budget_id = ? AND t.id IN " + ids_sqlite,
      std::string(transaction_columns) + "WHERE t.budget_id = ? AND t.id IN " + ids_postgresql};
  Query q(*c, sql[postgresql(*c)].c_str());
  q.integer(1, budget_id).text(2, ids_json(*ids));
  while (q.step()) out.push_back(read_transaction(q, sealer_));
  std::sort(out.begin(), out.end(), [](const Transaction& a, const Transaction& b) {
    return a.date != b.date ? a.date < b.date : a.id < b.id;
  });
  return out;
}

std::vector<Transaction> SqlStore::ai_transactions_between(Id budget_id, const std::string& from,
                                                             const std::string& to) {
  Lease c(*this);
  Query q(*c, ai_between_sql.c_str());
  q.integer(1, budget_id).text(2, from).text(3, to);
  std::vector<Transaction> out;
  while (q.step()) out.push_back(read_transaction(q, sealer_));
  return out;
}

std::vector<Id> SqlStore::ai_unseen(Id budget_id) {
  Lease c(*this);
  Query q(*c, ai_unseen_sql.c_str());
  q.integer(1, budget_id);
  std::vector<Id> out;
  while (q.step()) out.push_back(q.integer(0));
  return out;
}

AiStore::ClassifierStamp SqlStore::classifier_stamp(Id budget_id) {
  Lease c(*this);
  Query q(*c, classifier_stamp_sql);
  q.integer(1, budget_id).step();
  return ClassifierStamp{serial_, q.integer(0)};
}

std::vector<Transaction> SqlStore::ai_waiting_transactions(Id budget_id, std::int64_t limit,
                                                             std::int64_t offset) {
  Lease c(*this);
  Query q(*c, waiting_page_sql.c_str());
  q.integer(1, budget_id).integer(2, limit_or_all(limit)).integer(3, offset);
  std::vector<Transaction> out;
  while (q.step()) out.push_back(read_transaction(q, sealer_));
  return out;
}

std::int64_t SqlStore::ai_waiting_total(Id budget_id) {
  Lease c(*this);
  Query q(*c, waiting_total_sql);
  q.integer(1, budget_id).step();
  return q.integer(0);
}

void SqlStore::ai_mark_seen(Id budget_id, const std::vector<Id>& transaction_ids) {
  atomically([&] {
    Lease c(*this);
    for (Id id : transaction_ids) {
      Query q(*c, "UPDATE transactions SET ai_seen = 1 WHERE budget_id = ? AND id = ?");
      q.integer(1, budget_id).integer(2, id).run();
    }
  });
}

std::vector<Id> SqlStore::ai_budgets_with_unseen() {
  Lease c(*this);
  Query q(*c, "SELECT DISTINCT budget_id FROM transactions WHERE ai_seen = 0");
  std::vector<Id> out;
  while (q.step()) out.push_back(q.integer(0));
  return out;
}

std::vector<Rule> SqlStore::rules(Id budget_id) {
  static const std::string sql = std::string(rule_columns) +
                                 "WHERE budget_id = ? ORDER BY source = 'learned', id";
  Lease c(*this);
  Query q(*c, sql.c_str());
  q.integer(1, budget_id);
  std::vector<Rule> out;
  while (q.step()) out.push_back(read_rule(q, sealer_));
  return out;
}

Result<Rule> SqlStore::rule(Id budget_id, Id rule_id) {
  static const std::string sql = std::string(rule_columns) + "WHERE budget_id = ? AND id = ?";
  Lease c(*this);
  Query q(*c, sql.c_str());
  q.integer(1, budget_id).integer(2, rule_id);
  if (!q.step()) return Failure::not_found;
  return read_rule(q, sealer_);
}

Id SqlStore::add_rule(Id budget_id, const RuleFields& f) {
  Lease c(*this);
  Query q(*c, "INSERT INTO rules (budget_id, op, text, amount_min, amount_max, account_id, "
              "category_id, source, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
  q.integer(1, budget_id).text(2, f.op).blob(3, sealer_.seal(f.text));
  q.maybe_integer(4, f.amount_min).maybe_integer(5, f.amount_max);
  q.maybe_integer(6, f.account_id).maybe_integer(7, f.category_id);
  q.text(8, f.source).text(9, now_timestamp()).step();
  return q.integer(0);
}

Result<Done> SqlStore::update_rule(Id budget_id, Id rule_id, const RuleFields& f) {
  Lease c(*this);
  Query q(*c, "UPDATE rules SET op = ?, text = ?, amount_min = ?, amount_max = ?, account_id = ?, "
              "category_id = ?, source = ? WHERE budget_id = ? AND id = ?");
  q.text(1, f.op).blob(2, sealer_.seal(f.text));
  q.maybe_integer(3, f.amount_min).maybe_integer(4, f.amount_max);
  q.maybe_integer(5, f.account_id).maybe_integer(6, f.category_id).text(7, f.source);
  q.integer(8, budget_id).integer(9, rule_id);
  if (q.run() != 1) return Failure::not_found;
  return Done{};
}

Result<Done> SqlStore::delete_rule(Id budget_id, Id rule_id) {
  Lease c(*this);
  Query q(*c, "DELETE FROM rules WHERE budget_id = ? AND id = ?");
  q.integer(1, budget_id).integer(2, rule_id);
  if (q.run() != 1) return Failure::not_found;
  return Done{};
}

void SqlStore::count_rule_hits(Id budget_id, Id rule_id, std::int64_t hits) {
  Lease c(*this);
  Query q(*c, "UPDATE rules SET hits = hits + ? WHERE budget_id = ? AND id = ?");
  q.integer(1, hits).integer(2, budget_id).integer(3, rule_id).run();
}

std::optional<std::string> SqlStore::ai_state(Id budget_id, const std::string& key) {
  Lease c(*this);
  Query q(*c, "SELECT value FROM budget_state WHERE budget_id = ? AND key = ?");
  q.integer(1, budget_id).text(2, key);
  if (!q.step()) return std::nullopt;
  return open_or_throw(sealer_, q.blob(0));
}

void SqlStore::set_ai_state(Id budget_id, const std::string& key, const std::string& value) {
  Lease c(*this);
  Query q(*c, "INSERT INTO budget_state (budget_id, key, value, updated_at) VALUES (?, ?, ?, ?) "
              "ON CONFLICT (budget_id, key) DO UPDATE SET value = excluded.value, "
              "updated_at = excluded.updated_at");
  q.integer(1, budget_id).text(2, key).blob(3, sealer_.seal(value)).text(4, now_timestamp()).run();
}

std::vector<Id> SqlStore::ai_budget_ids() {
  Lease c(*this);
  Query q(*c, "SELECT id FROM budgets WHERE set_up_at IS NOT NULL ORDER BY id");
  std::vector<Id> out;
  while (q.step()) out.push_back(q.integer(0));
  return out;
}

}  // namespace ostrel::store
