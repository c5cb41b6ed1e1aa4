// What instances on one database share: the AI's pass queue and its generations, the periodic
// work's turns, the store's upkeep and the sign-in throttle's counts. On PostgreSQL a claim or a
// turn is held by the server (a row lock, an advisory lock), so it goes with the instance that
// held it; on SQLite there is one process, which keeps them itself.
#include <sodium.h>

#include <chrono>
#include <cstdio>

#include "store/sql_internal.h"

namespace ostrel::store {

using namespace detail;

namespace {

bool on_postgresql(const Conn& c) { return c.dialect() == db::Dialect::postgresql; }

constexpr const char* drop_wanted =
    "DELETE FROM pass_queue WHERE budget_id = ?1 AND (?2 = 1 OR NOT EXISTS "
    "(SELECT 1 FROM transactions WHERE budget_id = ?1 AND ai_seen = 0))";

}  // namespace

std::string detail::sha256(std::string_view bytes) {
  std::string out(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()),
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return out;
}

std::unique_ptr<db::Connection> SqlStore::borrow() {
  {
    std::lock_guard lock(pool_mutex_);
    while (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      if (c->healthy()) return c;  // else the server went away meanwhile
    }
  }
  return open_connection();
}

void SqlStore::give_back(std::unique_ptr<db::Connection> c) {
  if (!c || !c->healthy()) return;
  std::lock_guard lock(pool_mutex_);
  idle_.push_back(std::move(c));
}

// ---------------------------------------------------------------------------------------------
// The AI's pass queue

// On PostgreSQL the claim is the queue row locked (FOR UPDATE) in a transaction left open on a
// connection of its own: another instance's SKIP LOCKED passes it by, and when this process ends
// the server ends the transaction and the row is free again.
class SqlStore::Claim final : public PassClaim {
 public:
  Claim(SqlStore& store, Id budget_id, std::unique_ptr<db::Connection> held)
      : store_(store), budget_id_(budget_id), held_(std::move(held)) {}
  ~Claim() override {
    if (held_) {
      try {
        held_->rollback();
      } catch (...) {
      }
      store_.give_back(std::move(held_));
      return;
    }
    std::lock_guard lock(store_.held_mutex_);
    store_.held_passes_.erase(budget_id_);
  }
  Id budget_id() const override { return budget_id_; }

  bool finished(bool anyway) override {
    if (!held_) {
      // Finished when the budget no longer waits in the queue, whoever took it out: another
      // process on the same folder (which keeps claims of its own) may have run it meanwhile.
      bool gone = false;
      store_.atomically([&] {
        Lease c(store_);
        Query(*c, drop_wanted).integer(1, budget_id_).integer(2, anyway ? 1 : 0).run();
        gone = !Query(*c, "SELECT 1 FROM pass_queue WHERE budget_id = ?").integer(1, budget_id_).step();
      });
      return gone;
    }
    // Behind the units' lock: a unit that adds transactions either committed before this looks
    // for unseen ones, or wants the pass again after this commits.
    held_->lock_units();
    bool gone = false;
    {
      Query q(*held_, drop_wanted);
      gone = q.integer(1, budget_id_).integer(2, anyway ? 1 : 0).run() > 0;
    }
    // The units' lock goes with this transaction; the row is taken again for the next round,
    // unless another instance took it meanwhile (then that one runs it).
    held_->commit();
    if (!gone) {
      held_->exec("BEGIN");
      Query q(*held_, "SELECT 1 FROM pass_queue WHERE budget_id = ? FOR UPDATE SKIP LOCKED");
      if (q.integer(1, budget_id_).step()) return false;
      held_->rollback();
    }
    store_.give_back(std::move(held_));
    held_.reset();
    return true;
  }

 private:
  SqlStore& store_;
  Id budget_id_;
  std::unique_ptr<db::Connection> held_;  // PostgreSQL: the connection holding the row
};

void SqlStore::want_pass(Id budget_id) {
  Lease c(*this);
  want_pass_in(*c, budget_id);
}

bool SqlStore::pass_wanted(Id budget_id) {
  Lease c(*this);
  Query q(*c, "SELECT 1 FROM pass_queue WHERE budget_id = ?");
  return q.integer(1, budget_id).step();
}

std::unique_ptr<PassClaim> SqlStore::take_pass(std::optional<Id> budget_id) {
  if (where_.dialect == db::Dialect::postgresql) {
    auto c = borrow();
    c->exec("BEGIN");
    std::optional<Id> taken;
    try {
      Query q(*c, "SELECT budget_id FROM pass_queue WHERE (CAST(?1 AS BIGINT) IS NULL OR budget_id = ?1) "
                  "ORDER BY posted_at, budget_id LIMIT 1 FOR UPDATE SKIP LOCKED");
      q.maybe_integer(1, budget_id);
      if (q.step()) taken = q.integer(0);
    } catch (...) {
      c->rollback();
      throw;
    }
    if (!taken) {
      c->rollback();
      give_back(std::move(c));
      return nullptr;
    }
    return std::make_unique<Claim>(*this, *taken, std::move(c));
  }
  Lease c(*this);
  Query q(*c, "SELECT budget_id FROM pass_queue WHERE (CAST(?1 AS BIGINT) IS NULL OR budget_id = ?1) "
              "ORDER BY posted_at, budget_id");
  q.maybe_integer(1, budget_id);
  std::lock_guard lock(held_mutex_);
  while (q.step()) {
    Id id = q.integer(0);
    if (held_passes_.insert(id).second) return std::make_unique<Claim>(*this, id, nullptr);
  }
  return nullptr;
}

std::int64_t SqlStore::pass_generation(Id budget_id) {
  Lease c(*this);
  Query q(*c, "SELECT COALESCE((SELECT generation FROM pass_generations WHERE budget_id = ?), 0)");
  q.integer(1, budget_id).step();
  return q.integer(0);
}

void SqlStore::cancel_passes(Id budget_id) {
  Lease c(*this);
  Query(*c, "INSERT INTO pass_generations (budget_id, generation) VALUES (?, 1) "
            "ON CONFLICT (budget_id) DO UPDATE SET generation = pass_generations.generation + 1")
      .integer(1, budget_id).run();
}

// ---------------------------------------------------------------------------------------------
// Periodic work and upkeep

bool SqlStore::once_per(const std::string& name, const std::string& period,
                        const std::function<void()>& work) {
  auto c = borrow();
  const bool postgresql = on_postgresql(*c);
  std::unique_lock<std::mutex> one_turn(turn_mutex_, std::defer_lock);
  if (postgresql) {
    Query q(*c, "SELECT pg_try_advisory_lock(hashtext(?))");
    q.text(1, name).step();
    if (q.integer(0) == 0) {
      give_back(std::move(c));
      return false;  // another instance has its turn now
    }
  } else {
    one_turn.lock();
  }
  struct Unlock {
    db::Connection& c;
    const std::string& name;
    bool postgresql;
    ~Unlock() {
      if (!postgresql) return;
      try {
        Query q(c, "SELECT pg_advisory_unlock(hashtext(?))");
        q.text(1, name).step();
      } catch (...) {
      }
    }
  };
  bool ran = false;
  {
    Unlock unlock{*c, name, postgresql};
    bool done = false;
    {
      Query q(*c, "SELECT 1 FROM periodic_runs WHERE name = ? AND period = ?");
      done = q.text(1, name).text(2, period).step();
    }
    if (!done) {
      work();
      Query(*c, "INSERT INTO periodic_runs (name, period) VALUES (?, ?) "
                "ON CONFLICT (name) DO UPDATE SET period = excluded.period")
          .text(1, name).text(2, period).run();
      ran = true;
    }
  }
  give_back(std::move(c));
  return ran;
}

void detail::purge_old_uploads(Conn& c) {
  Query purge(c, "UPDATE imports SET file = NULL WHERE file IS NOT NULL AND created_at < ?");
  purge.text(1, timestamp_from_now(-std::chrono::days(90)));
  if (auto purged = purge.run(); purged > 0)
    std::fprintf(stderr, "ostrel-budget-service: deleted %lld uploaded files older than 90 days\n",
                 static_cast<long long>(purged));
}

void detail::fail_cut_off_imports(Conn& c, const Sealer& sealer, const std::optional<std::string>& reading_before) {
  Query cut_off(c, reading_before ? "UPDATE imports SET status = 'failed', message = ?, finished_at = ? "
                                    "WHERE status = 'reading' AND COALESCE(reading_since, created_at) < ?"
                                  : "UPDATE imports SET status = 'failed', message = ?, finished_at = ? "
                                    "WHERE status = 'reading'");
  cut_off.blob(1, sealer.seal("The service stopped while reading this file. Please try importing it again."));
  cut_off.text(2, now_timestamp());
  if (reading_before) cut_off.text(3, *reading_before);
  if (auto failed = cut_off.run(); failed > 0)
    std::fprintf(stderr, "ostrel-budget-service: %lld imports cut off by a stop marked failed\n",
                 static_cast<long long>(failed));
}

void SqlStore::housekeep() {
  Lease c(*this);
  purge_old_uploads(*c);
  // A statement is read within minutes by the instance that took it; one still reading after
  // half an hour was cut off by that instance's stop.
  fail_cut_off_imports(*c, sealer_, timestamp_from_now(-std::chrono::minutes(30)));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  Query(*c, "DELETE FROM sign_in_failures WHERE last_at < ?").integer(1, now - 86400).run();
}

// ---------------------------------------------------------------------------------------------
// The sign-in throttle's counts

std::optional<IdentityStore::SignInFailures> SqlStore::sign_in_failures(const std::string& key) {
  Lease c(*this);
  Query q(*c, "SELECT failures, last_at FROM sign_in_failures WHERE key_hash = ?");
  q.blob(1, sha256(key));
  if (!q.step()) return std::nullopt;
  return SignInFailures{static_cast<int>(q.integer(0)), q.integer(1)};
}

void SqlStore::sign_in_failed(const std::string& key, std::int64_t now) {
  Lease c(*this);
  Query(*c, "INSERT INTO sign_in_failures (key_hash, failures, last_at) VALUES (?1, 1, CAST(?2 AS BIGINT)) "
            "ON CONFLICT (key_hash) DO UPDATE SET failures = CASE WHEN "
            "sign_in_failures.last_at < ?2 - 86400 THEN 1 ELSE sign_in_failures.failures + 1 END, "
            "last_at = excluded.last_at")
      .blob(1, sha256(key)).integer(2, now).run();
}

void SqlStore::sign_in_succeeded(const std::string& key) {
  Lease c(*this);
  Query(*c, "DELETE FROM sign_in_failures WHERE key_hash = ?").blob(1, sha256(key)).run();
}

}  // namespace ostrel::store
