#include "store/sql_store.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "store/embedded.h"
#include "store/sql_internal.h"

namespace ostrel::store {

// ---------------------------------------------------------------------------------------------
// Connections, statements and the pin that makes `atomically` work

namespace detail {
thread_local Pin t_pin;
}  // namespace detail
using namespace detail;

namespace {

// A unit of work that adds this many transactions (a big import) brings the planner's
// statistics up to date after it commits; ANALYZE then samples this many rows of each index.
constexpr std::int64_t big_unit = 1000;
constexpr int analysis_rows = 1000;

std::string format_timestamp(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

std::string now_timestamp() { return format_timestamp(std::chrono::system_clock::now()); }

std::string timestamp_from_now(std::chrono::seconds offset) {
  return format_timestamp(std::chrono::system_clock::now() + offset);
}

const char* role_name(Role role) {
  switch (role) {
    case Role::owner: return "owner";
    case Role::admin: return "admin";
    case Role::member: return "member";
  }
  return "member";
}

std::optional<Role> role_from_name(std::string_view name) {
  if (name == "owner") return Role::owner;
  if (name == "admin") return Role::admin;
  if (name == "member") return Role::member;
  return std::nullopt;
}


// ---------------------------------------------------------------------------------------------
// Opening and migrating

namespace {
std::atomic<std::uint64_t> stores_opened{0};
}  // namespace

SqlStore::SqlStore(const db::Location& where, Sealer sealer)
    : where_(where), sealer_(std::move(sealer)), serial_(++stores_opened) {
  try {
    auto first = open_connection();
    migrate(*first);
    purge_old_uploads(*first);
    // Statements are read on the job worker, which does not outlive the program: an import still
    // `reading` now was cut off by a stop. On PostgreSQL another instance may be reading it
    // still: the upkeep fails those only once they are long overdue (housekeep).
    if (where_.dialect == db::Dialect::sqlite) {
      fail_cut_off_imports(*first, sealer_, std::nullopt);
      // Statistics for a history that has none yet (one imported before the store kept them).
      // Newer SQLite also looks over every table's here (0x10000); older versions ignore the bit.
      // PostgreSQL keeps its own (autovacuum).
      Query unmeasured(*first, "SELECT COALESCE((SELECT SUM(n) FROM account_totals), 0) >= ? AND "
                               "NOT EXISTS (SELECT 1 FROM sqlite_master WHERE name = 'sqlite_stat1' "
                               "AND type = 'table')");
      bool measure = unmeasured.integer(1, big_unit).step() && unmeasured.integer(0) != 0;
      if (measure) refresh_statistics(*first);
      first->exec("PRAGMA analysis_limit = 400");
      first->exec("PRAGMA optimize = 0x10002");
    }
    // Every instance brings its own copy of the data folder's key: one started with another key
    // would seal values the others cannot open, so it stops here.
    if (where_.dialect == db::Dialect::postgresql) {
      const std::string check = sealer_.keyed_hash("ostrel key check");
      first->begin();
      std::optional<std::string> kept;
      {
        Query q(*first, "SELECT check_hash FROM key_check");
        if (q.step()) kept = q.blob(0);
      }
      if (!kept) Query(*first, "INSERT INTO key_check (check_hash) VALUES (?)").blob(1, check).run();
      first->commit();
      if (kept && *kept != check)
        throw std::runtime_error("the database " + db::describe(where_) + " was made with another key: "
                                 "give this instance the same keys folder (--data) as the others");
    }
    idle_.push_back(std::move(first));
  } catch (const db::Error& e) {
    throw std::runtime_error("cannot open the database " + db::describe(where_) + ": " + e.what());
  }
}

SqlStore::~SqlStore() = default;

void SqlStore::refresh_statistics() {
  Lease c(*this);
  refresh_statistics(*c);
}

void SqlStore::refresh_statistics(db::Connection& c) {
  // Each index is sampled rather than read whole: at 100,000 transactions a full ANALYZE takes
  // some 90 ms of processor time, this about 4 ms. PostgreSQL's ANALYZE samples by itself.
  if (c.dialect() == db::Dialect::sqlite) c.exec("PRAGMA analysis_limit = " + std::to_string(analysis_rows));
  c.exec("ANALYZE");
}

void SqlStore::refresh_statistics_if_grown(db::Connection& c) {
  if (added_since_statistics_.load() < big_unit) return;
  added_since_statistics_ = 0;
  try {
    refresh_statistics(c);
  } catch (const db::Error& e) {
    // The planner does without; the work that was asked for is done and committed.
    std::fprintf(stderr, "ostrel-budget-service: could not refresh the statistics: %s\n", e.what());
  }
}

std::unique_ptr<db::Connection> SqlStore::open_connection() { return db::connect(where_); }

namespace {

// Migration 013's code step: plain texts out, sealed ones in, column by column.
void seal_column(db::Connection& c, const Sealer& sealer, const std::string& table, const std::string& column) {
  const std::string sealed = column + "_sealed";
  const char* bytes = c.dialect() == db::Dialect::postgresql ? " BYTEA" : " BLOB";
  c.exec("ALTER TABLE " + table + " ADD COLUMN " + sealed + bytes);
  std::vector<std::pair<std::int64_t, std::string>> rows;
  {
    OnceQuery q(c, "SELECT id, " + column + " FROM " + table + " WHERE " + column + " IS NOT NULL");
    while (q.step()) rows.emplace_back(q.integer(0), q.text(1));
  }
  const std::string update = "UPDATE " + table + " SET " + sealed + " = ? WHERE id = ?";
  for (const auto& [id, text] : rows) Query(c, update.c_str()).blob(1, sealer.seal(text)).integer(2, id).run();
  c.exec("ALTER TABLE " + table + " DROP COLUMN " + column);
  c.exec("ALTER TABLE " + table + " RENAME COLUMN " + sealed + " TO " + column);
}

void seal_texts(db::Connection& c, const Sealer& sealer) {
  for (auto [table, column] : {std::pair{"imports", "message"}, {"imports", "stats"}, {"imports", "mapping"},
                               {"imports", "layout_signature"}, {"planned", "name"}, {"planned", "match_text"},
                               {"accounts", "bank"}, {"people_log", "text"}})
    seal_column(c, sealer, table, column);
  // A layout is found by its signature: a keyed hash of it is the unique key now. (A PostgreSQL
  // database is new when it gets here, so it has no layouts to copy.)
  if (c.dialect() == db::Dialect::postgresql) {
    c.exec("DROP TABLE column_layouts");
    c.exec("CREATE TABLE column_layouts ("
           "id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
           "budget_id BIGINT NOT NULL REFERENCES budgets(id) ON DELETE CASCADE, "
           "signature_key BYTEA NOT NULL, "
           "signature BYTEA NOT NULL, "
           "mapping BYTEA NOT NULL, "
           "account_id BIGINT REFERENCES accounts(id) ON DELETE SET NULL, "
           "used_at TEXT NOT NULL, "
           "UNIQUE (budget_id, signature_key))");
    return;
  }
  c.exec("CREATE TABLE column_layouts_sealed ("
         "id INTEGER PRIMARY KEY, "
         "budget_id INTEGER NOT NULL REFERENCES budgets(id) ON DELETE CASCADE, "
         "signature_key BLOB NOT NULL, "
         "signature BLOB NOT NULL, "
         "mapping BLOB NOT NULL, "
         "account_id INTEGER REFERENCES accounts(id) ON DELETE SET NULL, "
         "used_at TEXT NOT NULL, "
         "UNIQUE (budget_id, signature_key))");
  {
    struct Layout {
      std::int64_t id, budget_id;
      std::string signature, mapping;
      std::optional<std::int64_t> account_id;
      std::string used_at;
    };
    std::vector<Layout> layouts;
    {
      OnceQuery q(c, "SELECT id, budget_id, signature, mapping, account_id, used_at FROM column_layouts");
      while (q.step())
        layouts.push_back({q.integer(0), q.integer(1), q.text(2), q.text(3), q.maybe_integer(4), q.text(5)});
    }
    for (const auto& l : layouts) {
      Query insert(c, "INSERT INTO column_layouts_sealed VALUES (?, ?, ?, ?, ?, ?, ?)");
      insert.integer(1, l.id).integer(2, l.budget_id).blob(3, layout_key(sealer, l.signature));
      insert.blob(4, sealer.seal(l.signature)).blob(5, sealer.seal(l.mapping));
      insert.maybe_integer(6, l.account_id).text(7, l.used_at).run();
    }
  }
  c.exec("DROP TABLE column_layouts");
  c.exec("ALTER TABLE column_layouts_sealed RENAME TO column_layouts");
}

}  // namespace

void SqlStore::migrate(db::Connection& c) {
  const bool postgresql = c.dialect() == db::Dialect::postgresql;
  for (const auto& m : migrations()) {
    // Each migration and its record land together or not at all; the unit's lock also keeps
    // two instances starting at once from both applying it.
    c.begin();
    try {
      c.exec("CREATE TABLE IF NOT EXISTS schema_migrations ("
             "number INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at TEXT NOT NULL)");
      bool seen = false;
      {
        Query q(c, "SELECT 1 FROM schema_migrations WHERE number = ?");
        seen = q.integer(1, m.number).step();
      }
      if (seen) {
        c.commit();
        continue;
      }
      c.exec(std::string(postgresql && !m.postgresql.empty() ? m.postgresql : m.sql));
      migration_code(m.number, c, sealer_);
      Query record(c, "INSERT INTO schema_migrations (number, name, applied_at) VALUES (?, ?, ?)");
      record.integer(1, m.number).text(2, std::string(m.name)).text(3, now_timestamp()).run();
    } catch (...) {
      try {
        c.rollback();
      } catch (...) {
      }
      throw;
    }
    c.commit();
    std::fprintf(stderr, "ostrel-budget-service: applied migration %s\n", std::string(m.name).c_str());
  }
}

void SqlStore::migration_code(int number, db::Connection& c, const Sealer& sealer) {
  if (number == 13) seal_texts(c, sealer);
}

int SqlStore::schema_version() {
  Lease c(*this);
  Query q(*c, "SELECT COALESCE(MAX(number), 0) FROM schema_migrations");
  q.step();
  return static_cast<int>(q.integer(0));
}

void SqlStore::atomically(const std::function<void()>& work) {
  if (t_pin.store == this) {  // already inside: join the outer unit
    work();
    return;
  }
  commit_if([&] {
    work();
    return true;
  });
}

bool SqlStore::commit_if(const std::function<bool()>& work) {
  if (t_pin.store == this) {
    // Inside an outer unit: a savepoint, so a "no" undoes only this part.
    Conn& c = *t_pin.connection;
    const std::string name = "unit_" + std::to_string(++c.savepoints);
    c.exec("SAVEPOINT " + name);
    bool keep = false;
    try {
      keep = work();
    } catch (...) {
      --c.savepoints;  // the outer unit rolls back as a whole
      throw;
    }
    if (!keep) c.exec("ROLLBACK TO " + name);
    c.exec("RELEASE " + name);
    --c.savepoints;
    return keep;
  }
  Lease lease(*this);
  Conn& c = *lease;
  t_pin = {this, lease.get()};
  bool keep = false;
  try {
    c.begin();
    keep = work();
    if (keep) c.commit();
    else c.rollback();
  } catch (...) {
    try {
      c.rollback();
    } catch (...) {
    }
    t_pin = {};
    throw;
  }
  t_pin = {};
  // After the commit, so a big import's write lock is not held over it.
  if (keep) refresh_statistics_if_grown(c);
  return keep;
}

// ---------------------------------------------------------------------------------------------
// People and sessions

User SqlStore::upsert_user(const std::string& subject, const std::string& email,
                              const std::string& name) {
  Lease c(*this);
  Query q(*c,
          "INSERT INTO users (subject, email, name, created_at) VALUES (?, ?, ?, ?) "
          "ON CONFLICT (subject) DO UPDATE SET email = excluded.email, name = excluded.name "
          "RETURNING id");
  q.text(1, subject).text(2, email).text(3, name).text(4, now_timestamp());
  q.step();
  return User{q.integer(0), subject, email, name};
}

Id SqlStore::create_session(Id user_id, const std::string& token_hash, const std::string& label,
                               const std::string& mode, const std::string& expires_at) {
  Lease c(*this);
  auto now = now_timestamp();
  Query q(*c,
          "INSERT INTO sessions (user_id, token_hash, label, mode, created_at, last_used, expires_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id");
  q.integer(1, user_id).blob(2, token_hash).text(3, label).text(4, mode).text(5, now).text(6, now);
  q.text(7, expires_at).step();
  return q.integer(0);
}

std::optional<SignedIn> SqlStore::find_session(const std::string& token_hash) {
  Lease c(*this);
  Query q(*c,
          "SELECT s.id, s.user_id, s.label, s.mode, s.last_used, s.expires_at, "
          "u.subject, u.email, u.name FROM sessions s JOIN users u ON u.id = s.user_id "
          "WHERE s.token_hash = ? AND s.expires_at > ?");
  q.blob(1, token_hash).text(2, now_timestamp());
  if (!q.step()) return std::nullopt;
  SignedIn out;
  out.session = Session{q.integer(0), q.integer(1), q.text(2), q.text(3), q.text(4), q.text(5)};
  out.user = User{q.integer(1), q.text(6), q.text(7), q.text(8)};
  return out;
}

void SqlStore::touch_session(Id session_id, const std::string& expires_at) {
  Lease c(*this);
  Query q(*c, "UPDATE sessions SET last_used = ?, expires_at = ? WHERE id = ?");
  q.text(1, now_timestamp()).text(2, expires_at).integer(3, session_id).run();
}

std::vector<Session> SqlStore::sessions_of(Id user_id) {
  Lease c(*this);
  Query q(*c,
          "SELECT id, user_id, label, mode, last_used, expires_at FROM sessions "
          "WHERE user_id = ? AND expires_at > ? ORDER BY last_used DESC, id DESC");
  q.integer(1, user_id).text(2, now_timestamp());
  std::vector<Session> out;
  while (q.step())
    out.push_back(Session{q.integer(0), q.integer(1), q.text(2), q.text(3), q.text(4), q.text(5)});
  return out;
}

bool SqlStore::delete_session(Id user_id, Id session_id) {
  Lease c(*this);
  Query q(*c, "DELETE FROM sessions WHERE id = ? AND user_id = ?");
  return q.integer(1, session_id).integer(2, user_id).run() > 0;
}

// ---------------------------------------------------------------------------------------------
// Budgets and roles

namespace {

Id insert_budget(Conn& c, const std::string& name, bool personal, Id owner_id) {
  auto now = now_timestamp();
  Id id = 0;
  {
    Query q(c, "INSERT INTO budgets (name, personal, owner_id, created_at) VALUES (?, ?, ?, ?) "
               "RETURNING id");
    q.text(1, name).integer(2, personal ? 1 : 0).integer(3, owner_id).text(4, now).step();
    id = q.integer(0);
  }
  Query m(c, "INSERT INTO members (budget_id, user_id, role, joined_at) VALUES (?, ?, 'owner', ?)");
  m.integer(1, id).integer(2, owner_id).text(3, now).run();
  return id;
}

}  // namespace

Id SqlStore::ensure_personal_budget(const User& user) {
  Id id = 0;
  atomically([&] {
    Lease c(*this);
    Query q(*c, "SELECT id FROM budgets WHERE owner_id = ? AND personal = 1");
    q.integer(1, user.id);
    if (q.step()) {
      id = q.integer(0);
      return;
    }
    id = insert_budget(*c, "Personal budget", true, user.id);
  });
  return id;
}

Id SqlStore::create_household(Id owner_id, const std::string& name) {
  Id id = 0;
  atomically([&] {
    Lease c(*this);
    id = insert_budget(*c, name, false, owner_id);
  });
  return id;
}

std::vector<BudgetEntry> SqlStore::budgets_of(Id user_id) {
  Lease c(*this);
  // The personal budget first, then households in the order they were made.
  Query q(*c,
          "SELECT b.id, b.name, b.personal FROM members m JOIN budgets b ON b.id = m.budget_id "
          "WHERE m.user_id = ? ORDER BY b.personal DESC, b.id");
  q.integer(1, user_id);
  std::vector<BudgetEntry> out;
  while (q.step()) out.push_back(BudgetEntry{q.integer(0), q.text(1), q.integer(2) != 0});
  return out;
}

std::optional<Membership> SqlStore::membership(Id user_id, Id budget_id) {
  Lease c(*this);
  Query q(*c,
          "SELECT m.role, b.name, b.personal, b.terms_at IS NOT NULL, b.set_up_at IS NOT NULL, "
          "b.ai_auto, b.ai_threshold, b.replan, b.summaries, b.unexpected_pence, b.late_days, "
          "b.month_start, b.manage_url FROM members m JOIN budgets b ON b.id = m.budget_id "
          "WHERE m.user_id = ? AND m.budget_id = ?");
  q.integer(1, user_id).integer(2, budget_id);
  if (!q.step()) return std::nullopt;
  Membership out;
  out.role = role_from_name(q.text(0)).value_or(Role::member);
  Budget& b = out.budget;
  b.id = budget_id;
  b.name = q.text(1);
  b.personal = q.integer(2) != 0;
  b.terms = q.integer(3) != 0;
  b.set_up = q.integer(4) != 0;
  b.settings = BudgetSettings{q.integer(5) != 0, q.real(6), q.integer(7) != 0, q.integer(8) != 0,
                              q.integer(9), static_cast<int>(q.integer(10)),
                              static_cast<int>(q.integer(11))};
  b.manage_url = q.maybe_text(12);
  return out;
}

std::vector<Member> SqlStore::members(Id budget_id) {
  Lease c(*this);
  Query q(*c,
          "SELECT u.id, u.name, u.email, m.role FROM members m JOIN users u ON u.id = m.user_id "
          "WHERE m.budget_id = ? ORDER BY CASE m.role WHEN 'owner' THEN 0 WHEN 'admin' THEN 1 "
          "ELSE 2 END, m.joined_at, u.id");
  q.integer(1, budget_id);
  std::vector<Member> out;
  while (q.step())
    out.push_back(Member{q.integer(0), q.text(1), q.text(2),
                         role_from_name(q.text(3)).value_or(Role::member)});
  return out;
}

void SqlStore::accept_terms(Id budget_id, Id user_id) {
  Lease c(*this);
  Query q(*c, "UPDATE budgets SET terms_at = COALESCE(terms_at, ?), terms_by = COALESCE(terms_by, ?) "
              "WHERE id = ?");
  q.text(1, now_timestamp()).integer(2, user_id).integer(3, budget_id).run();
}

namespace {

std::optional<Id> group_by_name(Conn& c, Id budget_id, const std::string& name) {
  Query q(c, "SELECT id FROM category_groups WHERE budget_id = ? AND name = ? COLLATE NOCASE");
  q.integer(1, budget_id).text(2, name);
  if (!q.step()) return std::nullopt;
  return q.integer(0);
}

bool category_name_taken(Conn& c, Id budget_id, const std::string& name, Id except_id) {
  Query q(c, "SELECT 1 FROM categories WHERE budget_id = ? AND name = ? COLLATE NOCASE AND id != ?");
  q.integer(1, budget_id).text(2, name).integer(3, except_id);
  return q.step();
}

bool group_belongs(Conn& c, Id budget_id, Id group_id) {
  Query q(c, "SELECT 1 FROM category_groups WHERE id = ? AND budget_id = ?");
  q.integer(1, group_id).integer(2, budget_id);
  return q.step();
}

Id insert_group(Conn& c, Id budget_id, const std::string& name) {
  Query q(c,
          "INSERT INTO category_groups (budget_id, name, position, created_at) VALUES (?, ?, "
          "(SELECT COALESCE(MAX(position), 0) + 1 FROM category_groups WHERE budget_id = ?), ?) "
          "RETURNING id");
  q.integer(1, budget_id).text(2, name).integer(3, budget_id).text(4, now_timestamp()).step();
  return q.integer(0);
}

Id insert_category(Conn& c, Id budget_id, const CategoryFields& f) {
  Query q(c,
          "INSERT INTO categories (budget_id, group_id, name, kind, flexible, protected, priority, "
          "position, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, "
          "(SELECT COALESCE(MAX(position), 0) + 1 FROM categories WHERE budget_id = ?), ?) "
          "RETURNING id");
  q.integer(1, budget_id).maybe_integer(2, f.group_id).text(3, f.name).text(4, f.kind);
  q.integer(5, f.flexible ? 1 : 0).integer(6, f.is_protected ? 1 : 0).integer(7, f.priority);
  q.integer(8, budget_id).text(9, now_timestamp()).step();
  return q.integer(0);
}

}  // namespace

void SqlStore::set_up(Id budget_id, int month_start, const std::vector<StarterGroup>& starter) {
  atomically([&] {
    Lease c(*this);
    for (const auto& group : starter) {
      auto group_id = group_by_name(*c, budget_id, group.name);
      if (!group_id) group_id = insert_group(*c, budget_id, group.name);
      for (auto fields : group.categories) {
        if (category_name_taken(*c, budget_id, fields.name, 0)) continue;
        fields.group_id = group_id;
        insert_category(*c, budget_id, fields);
      }
    }
    Query q(*c, "UPDATE budgets SET month_start = ?, set_up_at = COALESCE(set_up_at, ?) WHERE id = ?");
    q.integer(1, month_start).text(2, now_timestamp()).integer(3, budget_id).run();
  });
}

void SqlStore::update_settings(Id budget_id, const BudgetSettings& s) {
  Lease c(*this);
  Query q(*c,
          "UPDATE budgets SET ai_auto = ?, ai_threshold = ?, replan = ?, summaries = ?, "
          "unexpected_pence = ?, late_days = ?, month_start = ? WHERE id = ?");
  q.integer(1, s.ai_auto).real(2, s.ai_threshold).integer(3, s.replan).integer(4, s.summaries);
  q.integer(5, s.unexpected_pence).integer(6, s.late_days).integer(7, s.month_start);
  q.integer(8, budget_id).run();
}

// ---------------------------------------------------------------------------------------------
// Accounts

namespace {

constexpr const char* account_columns =
    "SELECT a.id, a.name, a.kind, a.bank, a.opening_pence, a.opening_date, a.archived, "
    "a.opening_pence + COALESCE(t.total, 0), COALESCE(t.n, 0), "
    "(SELECT MAX(date) FROM transactions WHERE account_id = a.id) FROM accounts a "
    "LEFT JOIN account_totals t ON t.account_id = a.id ";

Account read_account(Query& q, const Sealer& sealer) {
  Account a;
  a.id = q.integer(0);
  a.fields = AccountFields{open_or_throw(sealer, q.blob(1)), q.text(2), open_or_throw(sealer, q.blob(3)),
                           q.integer(4), q.text(5)};
  a.archived = q.integer(6) != 0;
  a.balance = q.integer(7);
  a.count = q.integer(8);
  a.last_date = q.maybe_text(9);
  return a;
}

}  // namespace

std::vector<Account> SqlStore::accounts(Id budget_id) {
  static const std::string sql =
      std::string(account_columns) + "WHERE a.budget_id = ?1 ORDER BY a.archived, a.id";
  Lease c(*this);
  Query q(*c, sql.c_str());
  q.integer(1, budget_id);
  std::vector<Account> out;
  while (q.step()) out.push_back(read_account(q, sealer_));
  return out;
}

Result<Account> SqlStore::account(Id budget_id, Id account_id) {
  static const std::string sql = std::string(account_columns) + "WHERE a.budget_id = ?1 AND a.id = ?2";
  Lease c(*this);
  Query q(*c, sql.c_str());
  q.integer(1, budget_id).integer(2, account_id);
  if (!q.step()) return Failure::not_found;
  return read_account(q, sealer_);
}

Id SqlStore::add_account(Id budget_id, const AccountFields& f) {
  Lease c(*this);
  Query q(*c,
          "INSERT INTO accounts (budget_id, name, kind, bank, opening_pence, opening_date, created_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id");
  q.integer(1, budget_id).blob(2, sealer_.seal(f.name)).text(3, f.kind).blob(4, sealer_.seal(f.bank));
  q.integer(5, f.opening_pence).text(6, f.opening_date).text(7, now_timestamp()).step();
  return q.integer(0);
}

Result<Done> SqlStore::update_account(Id budget_id, Id account_id, const AccountFields& f) {
  Lease c(*this);
  Query q(*c,
          "UPDATE accounts SET name = ?, kind = ?, bank = ?, opening_pence = ?, opening_date = ? "
          "WHERE id = ? AND budget_id = ?");
  q.blob(1, sealer_.seal(f.name)).text(2, f.kind).blob(3, sealer_.seal(f.bank)).integer(4, f.opening_pence);
  q.text(5, f.opening_date).integer(6, account_id).integer(7, budget_id);
  if (q.run() == 0) return Failure::not_found;
  return Done{};
}

Result<Done> SqlStore::set_account_archived(Id budget_id, Id account_id, bool archived) {
  Lease c(*this);
  Query q(*c, "UPDATE accounts SET archived = ? WHERE id = ? AND budget_id = ?");
  if (q.integer(1, archived ? 1 : 0).integer(2, account_id).integer(3, budget_id).run() == 0)
    return Failure::not_found;
  return Done{};
}

Result<Done> SqlStore::delete_account(Id budget_id, Id account_id) {
  std::optional<Failure> failure;
  atomically([&] {
    Lease c(*this);
    {
      Query q(*c, "SELECT 1 FROM accounts WHERE id = ? AND budget_id = ?");
      if (!q.integer(1, account_id).integer(2, budget_id).step()) {
        failure = Failure::not_found;
        return;
      }
    }
    {
      Query q(*c, "SELECT EXISTS (SELECT 1 FROM transactions WHERE account_id = ?1)");
      q.integer(1, account_id).step();
      if (q.integer(0) != 0) {
        failure = Failure::not_empty;
        return;
      }
    }
    // Imports that added nothing (failed, thrown away or undone) go with the account, and the
    // checks about it with them.
    Query(*c, "DELETE FROM changes WHERE budget_id = ?1 AND ((target = 'account' AND target_id = "
              "CAST(CAST(?2 AS BIGINT) AS TEXT)) OR import_id IN (SELECT id FROM imports WHERE account_id = ?2))")
        .integer(1, budget_id).integer(2, account_id).run();
    Query(*c, "DELETE FROM imports WHERE account_id = ?").integer(1, account_id).run();
    // Nothing else refers to an empty account except remembered layouts, rules and plans.
    Query(*c, "DELETE FROM rules WHERE account_id = ?").integer(1, account_id).run();
    Query(*c, "DELETE FROM accounts WHERE id = ?").integer(1, account_id).run();
  });
  if (failure) return *failure;
  return Done{};
}

// ---------------------------------------------------------------------------------------------
// Groups and categories

std::vector<Group> SqlStore::groups(Id budget_id) {
  Lease c(*this);
  Query q(*c, "SELECT id, name FROM category_groups WHERE budget_id = ? ORDER BY position, id");
  q.integer(1, budget_id);
  std::vector<Group> out;
  while (q.step()) out.push_back(Group{q.integer(0), q.text(1)});
  return out;
}

std::vector<Category> SqlStore::categories(Id budget_id) {
  Lease c(*this);
  // In the order of their groups, then their own order; ungrouped ones last.
  Query q(*c,
          "SELECT c.id, c.name, c.group_id, c.kind, c.flexible, c.protected, c.priority, c.archived "
          "FROM categories c LEFT JOIN category_groups g ON g.id = c.group_id "
          "WHERE c.budget_id = ? ORDER BY g.id IS NULL, g.position, c.position, c.id");
  q.integer(1, budget_id);
  std::vector<Category> out;
  while (q.step()) {
    Category cat;
    cat.id = q.integer(0);
    cat.fields = CategoryFields{q.text(1), q.maybe_integer(2), q.text(3), q.integer(4) != 0,
                                q.integer(5) != 0, static_cast<int>(q.integer(6))};
    cat.archived = q.integer(7) != 0;
    out.push_back(std::move(cat));
  }
  return out;
}

Result<Id> SqlStore::add_group(Id budget_id, const std::string& name) {
  std::optional<Failure> failure;
  Id id = 0;
  atomically([&] {
    Lease c(*this);
    if (group_by_name(*c, budget_id, name)) {
      failure = Failure::duplicate;
      return;
    }
    id = insert_group(*c, budget_id, name);
  });
  if (failure) return *failure;
  return id;
}

Result<Done> SqlStore::rename_group(Id budget_id, Id group_id, const std::string& name) {
  std::optional<Failure> failure;
  atomically([&] {
    Lease c(*this);
    if (!group_belongs(*c, budget_id, group_id)) {
      failure = Failure::not_found;
      return;
    }
    auto other = group_by_name(*c, budget_id, name);
    if (other && *other != group_id) {
      failure = Failure::duplicate;
      return;
    }
    Query(*c, "UPDATE category_groups SET name = ? WHERE id = ?").text(1, name).integer(2, group_id).run();
  });
  if (failure) return *failure;
  return Done{};
}

Result<Id> SqlStore::add_category(Id budget_id, const CategoryFields& fields) {
  std::optional<Failure> failure;
  Id id = 0;
  atomically([&] {
    Lease c(*this);
    if (fields.group_id && !group_belongs(*c, budget_id, *fields.group_id)) {
      failure = Failure::not_found;
      return;
    }
    if (category_name_taken(*c, budget_id, fields.name, 0)) {
      failure = Failure::duplicate;
      return;
    }
    id = insert_category(*c, budget_id, fields);
  });
  if (failure) return *failure;
  return id;
}

Result<Done> SqlStore::update_category(Id budget_id, Id category_id, const CategoryFields& f) {
  std::optional<Failure> failure;
  atomically([&] {
    Lease c(*this);
    {
      Query q(*c, "SELECT 1 FROM categories WHERE id = ? AND budget_id = ?");
      if (!q.integer(1, category_id).integer(2, budget_id).step()) {
        failure = Failure::not_found;
        return;
      }
    }
    if (f.group_id && !group_belongs(*c, budget_id, *f.group_id)) {
      failure = Failure::not_found;
      return;
    }
    if (category_name_taken(*c, budget_id, f.name, category_id)) {
      failure = Failure::duplicate;
      return;
    }
    Query q(*c,
            "UPDATE categories SET name = ?, group_id = ?, kind = ?, flexible = ?, protected = ?, "
            "priority = ? WHERE id = ?");
    q.text(1, f.name).maybe_integer(2, f.group_id).text(3, f.kind).integer(4, f.flexible ? 1 : 0);
    q.integer(5, f.is_protected ? 1 : 0).integer(6, f.priority).integer(7, category_id).run();
  });
  if (failure) return *failure;
  return Done{};
}

Result<Removal> SqlStore::remove_category(Id budget_id, Id category_id) {
  std::optional<Failure> failure;
  Removal removal = Removal::removed;
  atomically([&] {
    Lease c(*this);
    {
      Query q(*c, "SELECT 1 FROM categories WHERE id = ? AND budget_id = ?");
      if (!q.integer(1, category_id).integer(2, budget_id).step()) {
        failure = Failure::not_found;
        return;
      }
    }
    Query used(*c, "SELECT EXISTS (SELECT 1 FROM transactions WHERE category_id = ?)");
    used.integer(1, category_id).step();
    if (used.integer(0) != 0) {
      Query(*c, "UPDATE categories SET archived = 1 WHERE id = ?").integer(1, category_id).run();
      removal = Removal::archived;
      return;
    }
    // Month amounts go with it (cascade); plans and rules that pointed at it lose their category.
    Query(*c, "DELETE FROM categories WHERE id = ?").integer(1, category_id).run();
  });
  if (failure) return *failure;
  return removal;
}

// ---------------------------------------------------------------------------------------------
// Transactions

std::vector<Id> SqlStore::add_transactions(Id budget_id, const std::vector<NewTransaction>& rows) {
  std::vector<Id> ids;
  ids.reserve(rows.size());
  added_since_statistics_ += static_cast<std::int64_t>(rows.size());
  atomically([&] {
    Lease c(*this);
    auto now = now_timestamp();
    for (const auto& t : rows) ids.push_back(insert_transaction(*c, sealer_, budget_id, t, std::nullopt, now));
    if (!rows.empty()) want_pass_in(*c, budget_id);
  });
  return ids;
}

std::int64_t SqlStore::review_count(Id budget_id) {
  // Kept by triggers as things come and go (migration 007): one row, whatever is waiting.
  Lease c(*this);
  Query q(*c, review_count_sql);
  q.integer(1, budget_id).step();
  return q.integer(0);
}

}  // namespace ostrel::store
