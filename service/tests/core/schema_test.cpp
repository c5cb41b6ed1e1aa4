// The migrations' two dialects give one schema: the same tables and columns (types by kind,
// nullability, keys), the same indexes (columns, uniqueness, partial or not), the same triggers,
// and those triggers keep the same counts. Runs where a PostgreSQL server is given.
#include <gtest/gtest.h>
#include <sodium.h>

#include <map>
#include <set>
#include <string>

#include "harness.h"
#include "store/sql_store.h"

namespace ostrel::test {
namespace {

namespace db = store::db;

struct Schema {
  std::map<std::string, std::string> columns;  // "table.column" -> "kind null|not null [pk]"
  std::set<std::string> indexes;               // "name: table(columns) unique? partial?"
  std::set<std::string> triggers;
};

std::string kind_of(std::string type) {
  for (auto& c : type) c = static_cast<char>(std::tolower(c));
  if (type == "integer" || type == "bigint") return "integer";
  if (type == "blob" || type == "bytea") return "bytes";
  if (type == "real" || type == "double precision") return "real";
  return type;
}

// Every row of `sql` as texts, its `width` columns each ("" for NULL).
std::vector<std::vector<std::string>> rows(db::Connection& c, const std::string& sql, int width) {
  auto q = c.prepare_once(sql);
  std::vector<std::vector<std::string>> out;
  while (q->step()) {
    std::vector<std::string> row;
    for (int i = 0; i < width; ++i) row.push_back(q->is_null(i) ? "" : q->text(i));
    out.push_back(row);
  }
  return out;
}

Schema read_sqlite(db::Connection& c) {
  Schema s;
  for (auto& r : rows(c, "SELECT m.name, p.name, p.type, p.\"notnull\", p.pk FROM sqlite_master m, "
                         "pragma_table_info(m.name) p WHERE m.type = 'table' "
                         "AND m.name NOT LIKE 'sqlite_%'", 5))
    s.columns[r[0] + "." + r[1]] = kind_of(r[2]) + (r[3] == "1" || r[4] != "0" ? " not null" : " null") +
                                   (r[4] != "0" ? " pk" : "");
  std::map<std::string, std::string> index_columns;
  for (auto& r : rows(c, "SELECT il.name, ii.name FROM sqlite_master m, pragma_index_list(m.name) il, "
                         "pragma_index_info(il.name) ii WHERE m.type = 'table' ORDER BY il.name, ii.seqno", 2))
    index_columns[r[0]] += (index_columns[r[0]].empty() ? "" : ",") + r[1];
  for (auto& r : rows(c, "SELECT m.name, il.name, il.\"unique\", il.partial, il.origin FROM sqlite_master m, "
                         "pragma_index_list(m.name) il WHERE m.type = 'table'", 5)) {
    if (r[4] == "pk") continue;  // keys are compared with the columns
    const std::string name = r[4] == "u" ? "(unique constraint)" : r[1];
    s.indexes.insert(name + ": " + r[0] + "(" + index_columns[r[1]] + ")" + (r[2] == "1" ? " unique" : "") +
                     (r[3] == "1" ? " partial" : ""));
  }
  for (auto& r : rows(c, "SELECT name FROM sqlite_master WHERE type = 'trigger'", 1)) s.triggers.insert(r[0]);
  return s;
}

Schema read_postgresql(db::Connection& c) {
  Schema s;
  for (auto& r : rows(c, "SELECT c.table_name, c.column_name, c.data_type, c.is_nullable, "
                         "EXISTS (SELECT 1 FROM information_schema.key_column_usage k "
                         "JOIN information_schema.table_constraints t ON t.constraint_name = k.constraint_name "
                         "WHERE t.constraint_type = 'PRIMARY KEY' AND k.table_name = c.table_name "
                         "AND k.column_name = c.column_name) "
                         "FROM information_schema.columns c WHERE c.table_schema = 'public'", 5))
    s.columns[r[0] + "." + r[1]] = kind_of(r[2]) + (r[3] == "NO" ? " not null" : " null") +
                                   (r[4] == "t" ? " pk" : "");
  for (auto& r : rows(c, "SELECT i.relname, t.relname, x.indisunique, x.indpred IS NOT NULL, "
                         "(SELECT string_agg(a.attname, ',' ORDER BY k.n) FROM unnest(x.indkey) "
                         "WITH ORDINALITY k(attnum, n) JOIN pg_attribute a ON a.attrelid = t.oid "
                         "AND a.attnum = k.attnum), "
                         "EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid = i.oid AND k.contype = 'u') "
                         "FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid "
                         "JOIN pg_class t ON t.oid = x.indrelid JOIN pg_namespace n ON n.oid = t.relnamespace "
                         "WHERE n.nspname = 'public' AND NOT x.indisprimary", 6)) {
    const std::string name = r[5] == "t" ? "(unique constraint)" : r[0];
    // SQLite's indexes end with the rowid (the id) unsaid; PostgreSQL's say it where it counts.
    std::string columns = r[4];
    if (columns.size() > 3 && columns.ends_with(",id") && s.columns.count(r[1] + ".id")) columns.resize(columns.size() - 3);
    s.indexes.insert(name + ": " + r[1] + "(" + columns + ")" + (r[2] == "t" ? " unique" : "") +
                     (r[3] == "t" ? " partial" : ""));
  }
  for (auto& r : rows(c, "SELECT tgname FROM pg_trigger WHERE NOT tgisinternal", 1)) s.triggers.insert(r[0]);
  return s;
}

// The same writes on both; the counts the triggers keep are read back.
std::vector<long long> trigger_effects(db::Connection& c) {
  const char* writes[] = {
      "INSERT INTO users (id, subject, created_at) VALUES (1, 'a', 'x')",
      "INSERT INTO budgets (id, name, personal, owner_id, created_at) VALUES (1, 'B', 1, 1, 'x')",
      "INSERT INTO accounts (id, budget_id, name, kind, opening_date, created_at) "
      "VALUES (1, 1, 'n', 'current', '2025-01-01', 'x'), (2, 1, 'n', 'savings', '2025-01-01', 'x')",
      "INSERT INTO transactions (id, budget_id, account_id, date, amount, payee, description, source, "
      "review, created_at, updated_at) VALUES (1, 1, 1, '2025-01-02', -500, 'p', 'd', 'manual', 'category', 'x', 'x'), "
      "(2, 1, 1, '2025-01-03', -700, 'p', 'd', 'manual', 'category', 'x', 'x'), "
      "(3, 1, 2, '2025-01-04', 900, 'p', 'd', 'manual', NULL, 'x', 'x')",
      "INSERT INTO changes (id, budget_id, kind, status, actor, at, target, target_id, data) "
      "VALUES (1, 1, 'categorise', 'proposed', 'ai', 'x', 'transaction', '1', 'd'), "
      "(2, 1, 'unexpected', 'proposed', 'ai', 'x', 'month', '2025-01', 'd')",
      "UPDATE transactions SET amount = -600, account_id = 2 WHERE id = 2",
      "UPDATE changes SET status = 'approved' WHERE id = 2",
      "UPDATE transactions SET category_id = NULL, transfer_id = NULL WHERE id = 3",
      "DELETE FROM transactions WHERE id = 3",
      // What the classifier learns from: a category, a transaction given it and changed, one
      // uncategorised left alone.
      "INSERT INTO categories (id, budget_id, name, kind, position, created_at) VALUES (1, 1, 'c', 'expense', 1, 'x')",
      "UPDATE transactions SET category_id = 1, cat_source = 'user' WHERE id = 1",
      "UPDATE transactions SET amount = -550 WHERE id = 1",
      "UPDATE transactions SET amount = -650 WHERE id = 2",
      "UPDATE transactions SET review = NULL WHERE id = 1",
      "DELETE FROM transactions WHERE id = 1",
  };
  std::vector<long long> out;
  for (const char* sql : writes) {
    c.exec(sql);
    for (const char* read : {"SELECT COALESCE(SUM(proposed * 1000 + waiting), 0) FROM review_counts",
                             "SELECT COALESCE(SUM(total * 10 + n), 0) FROM account_totals",
                             "SELECT COALESCE(SUM(proposals), 0) FROM transactions",
                             "SELECT COALESCE(SUM(changes), 0) FROM classifier_stamps"}) {
      auto q = c.prepare_once(read);
      q->step();
      out.push_back(q->integer(0));
    }
  }
  return out;
}

TEST(Schema, BothDialectsOfTheMigrationsMeanTheSame) {
  if (!on_postgresql()) GTEST_SKIP() << "needs a PostgreSQL server beside SQLite";
  ASSERT_GE(sodium_init(), 0);
  auto dir = temp_dir();
  auto key = std::optional<store::Sealer>(std::in_place, store::Sealer::random_key());
  const db::Location sqlite{db::Dialect::sqlite, dir / "budget.sqlite", {}};
  const db::Location postgresql = fresh_database(dir);
  { store::SqlStore a(sqlite, *key); }
  { store::SqlStore b(postgresql, *key); }
  auto lite = db::connect(sqlite);
  auto pg = db::connect(postgresql);
  Schema one = read_sqlite(*lite), two = read_postgresql(*pg);
  EXPECT_GT(one.columns.size(), 150u);
  EXPECT_GT(one.indexes.size(), 30u);
  EXPECT_GE(one.triggers.size(), 10u);
  EXPECT_EQ(one.columns, two.columns);
  EXPECT_EQ(one.indexes, two.indexes);
  EXPECT_EQ(one.triggers, two.triggers);
  EXPECT_EQ(trigger_effects(*lite), trigger_effects(*pg));
  pg.reset();
  drop_database(postgresql);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ostrel::test
