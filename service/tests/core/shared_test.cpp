// What instances share, on the store itself: a wanted pass is held by one taker at a time and
// stays wanted when its holder lets go without finishing, finishing keeps it while unseen
// transactions remain, the periodic work runs once a period, and all sign with one key.
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <memory>
#include <string>

#include "auth/builtin.h"
#include "harness.h"
#include "store/sql_store.h"

namespace ostrel::test {
namespace {

struct Fixture {
  std::filesystem::path dir = temp_dir();
  store::db::Location where = fresh_database(dir);
  std::optional<store::Sealer> sealer;
  std::unique_ptr<store::SqlStore> store;
  store::Id budget = 0;
  Fixture() {
    sealer.emplace(store::Sealer::random_key());
    store = std::make_unique<store::SqlStore>(where, *sealer);
    auto user = store->upsert_user("dev|pat", "pat@example.org", "Pat");
    budget = store->ensure_personal_budget(user);
  }
  ~Fixture() {
    store.reset();
    drop_database(where);
    std::filesystem::remove_all(dir);
  }
  void add_unseen() {
    auto account = store->add_account(budget, {"Current", "current", "", 0, "2025-01-01"});
    store::NewTransaction t;
    t.account_id = account;
    t.date = "2025-01-02";
    t.amount = -100;
    store->add_transactions(budget, {t});
  }
};

TEST(Shared, AWantedPassHasOneHolderAndOutlivesOneThatLetsGo) {
  ASSERT_GE(sodium_init(), 0);
  Fixture f;
  EXPECT_FALSE(f.store->take_pass());
  f.store->want_pass(f.budget);
  f.store->want_pass(f.budget);  // wanted twice is wanted once
  auto held = f.store->take_pass();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->budget_id(), f.budget);
  EXPECT_FALSE(f.store->take_pass(f.budget)) << "taken twice";
  held.reset();  // a stop: let go without finishing
  EXPECT_TRUE(f.store->pass_wanted(f.budget));
  held = f.store->take_pass(f.budget);
  ASSERT_TRUE(held);
  f.add_unseen();  // came in while the pass ran: it goes again, still held
  EXPECT_FALSE(held->finished(false));
  EXPECT_FALSE(f.store->take_pass(f.budget));
  EXPECT_TRUE(held->finished(true));  // out of time: the rest waits for the next import
  EXPECT_FALSE(f.store->pass_wanted(f.budget));
}

// Two processes on one SQLite folder keep their claims each to itself, so both may run a pass:
// whichever finishes first, the other's ends too rather than going round for ever.
TEST(Shared, APassAnotherProcessFinishedIsFinished) {
  if (on_postgresql()) GTEST_SKIP() << "the server holds one claim for every instance";
  ASSERT_GE(sodium_init(), 0);
  Fixture f;
  store::SqlStore other(f.where, *f.sealer);
  f.store->want_pass(f.budget);
  auto mine = f.store->take_pass(f.budget);
  auto theirs = other.take_pass(f.budget);
  ASSERT_TRUE(mine && theirs);
  EXPECT_TRUE(theirs->finished(false));
  EXPECT_TRUE(mine->finished(false));
  EXPECT_FALSE(f.store->pass_wanted(f.budget));
}

TEST(Shared, AnotherInstanceTakesUpWhatOneLetGo) {
  if (!on_postgresql()) GTEST_SKIP() << "two instances need a shared server";
  ASSERT_GE(sodium_init(), 0);
  Fixture f;
  store::SqlStore other(f.where, *f.sealer);
  f.store->want_pass(f.budget);
  auto mine = f.store->take_pass();
  ASSERT_TRUE(mine);
  EXPECT_FALSE(other.take_pass());
  mine.reset();
  auto theirs = other.take_pass();
  ASSERT_TRUE(theirs);
  EXPECT_TRUE(theirs->finished(false));
  EXPECT_FALSE(f.store->pass_wanted(f.budget));

  int runs = 0;
  EXPECT_TRUE(f.store->once_per("notes", "2025-01-06", [&] {
    // Held while it runs: the other instance waits for its turn, and then it is done.
    EXPECT_FALSE(other.once_per("notes", "2025-01-06", [&] { ++runs; }));
    ++runs;
  }));
  EXPECT_FALSE(other.once_per("notes", "2025-01-06", [&] { ++runs; }));
  EXPECT_TRUE(other.once_per("notes", "2025-01-07", [&] { ++runs; }));
  EXPECT_EQ(runs, 2);
}

TEST(Shared, OneSigningKeyIsHeldAndAnOldPlainFileMovesIntoTheStore) {
  ASSERT_GE(sodium_init(), 0);
  Fixture f;
  EXPECT_FALSE(f.store->signing_key());
  // An earlier version kept the key in the clear beside the database: it is taken in as it is
  // (tokens already given out stay good) and the file goes.
  const auto plain = f.dir / "id-signing-key.pem";
  const auto old_key = auth::Signer::new_pem();
  ASSERT_TRUE(auth::Signer::from_pem(old_key));
  std::ofstream(plain) << old_key;
  EXPECT_EQ(auth::signing_key_pem(*f.store, f.dir), old_key);
  EXPECT_FALSE(std::filesystem::exists(plain));
  // Another instance that made a key of its own at the same moment signs with the one held.
  store::SqlStore other(f.where, *f.sealer);
  EXPECT_EQ(other.keep_signing_key(auth::Signer::new_pem()), old_key);
  EXPECT_EQ(auth::signing_key_pem(other, f.dir), old_key);
  // A plain file left behind is never read again once the store holds a key.
  std::ofstream(plain) << auth::Signer::new_pem();
  EXPECT_EQ(auth::signing_key_pem(*f.store, f.dir), old_key);
  EXPECT_FALSE(std::filesystem::exists(plain));
}

TEST(Shared, PeriodicWorkRunsOncePerPeriod) {
  ASSERT_GE(sodium_init(), 0);
  Fixture f;
  int runs = 0;
  EXPECT_TRUE(f.store->once_per("upkeep", "2025-01-06T09", [&] { ++runs; }));
  EXPECT_FALSE(f.store->once_per("upkeep", "2025-01-06T09", [&] { ++runs; }));
  EXPECT_TRUE(f.store->once_per("notes", "2025-01-06T09", [&] { ++runs; }));
  EXPECT_TRUE(f.store->once_per("upkeep", "2025-01-06T10", [&] { ++runs; }));
  EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace ostrel::test
