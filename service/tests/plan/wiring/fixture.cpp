#include "fixture.h"

#include "store/keys.h"

namespace ostrel::test {

Service* PlanTest::service = nullptr;
std::unique_ptr<store::SqlStore> PlanTest::db;
int PlanTest::counter = 0;

void PlanTest::SetUpTestSuite() { service = new Service({"--dev-login"}); }

void PlanTest::TearDownTestSuite() {
  db.reset();
  delete service;
  service = nullptr;
}

void PlanTest::SetUp() {
  who = service->sign_in("plan" + std::to_string(++counter));
  budget = service->ready_budget(who);
}

store::Store& PlanTest::store() {
  if (!db) {
    std::string error;
    auto sealer = store::open_key(service->data(), {store::KeyPlace::Kind::file, service->key_file()}, error);
    if (!sealer) throw std::runtime_error(error);
    db = std::make_unique<store::SqlStore>(service->database(), std::move(*sealer));
  }
  return *db;
}

std::string PlanTest::category(const std::string& name, const std::string& kind) {
  auto a = service->post(at("/categories"), who,
                         {{"name", name}, {"group_id", nullptr}, {"kind", kind}, {"flexible", true},
                          {"protected", false}, {"priority", 100}});
  EXPECT_EQ(a.status, 201) << a.raw;
  return a.body.value("id", "");
}

std::string PlanTest::account(const std::string& name, long long opening, const std::string& kind) {
  auto a = service->post(at("/accounts"), who,
                         {{"name", name}, {"kind", kind}, {"bank", ""}, {"opening_pence", opening},
                          {"opening_date", "2020-01-01"}});
  EXPECT_EQ(a.status, 201) << a.raw;
  return a.body.value("id", "");
}

std::string PlanTest::planned(const json& body) {
  auto a = service->post(at("/planned"), who, body);
  EXPECT_EQ(a.status, 201) << a.raw;
  return a.body.value("id", "");
}

json PlanTest::planned_body(const std::string& name, long long amount, const json& schedule,
                            const json& category, const json& account) {
  return {{"name", name}, {"amount", amount}, {"category_id", category}, {"account_id", account},
          {"match", ""}, {"tolerance_pct", 10}, {"active", true}, {"schedule", schedule}};
}

std::string PlanTest::spend(const std::string& account_id, const std::string& date, long long amount,
                            const std::optional<std::string>& category_id, const std::string& payee) {
  store::NewTransaction t;
  t.account_id = num(account_id);
  t.date = date;
  t.amount = amount;
  t.payee = payee;
  t.description = payee;
  if (category_id) {
    t.category_id = num(*category_id);
    t.cat_source = "user";
  }
  t.source = "import";
  return std::to_string(store().add_transactions(num(budget), {t}).at(0));
}

void PlanTest::pair_as_transfer(const std::string& a, const std::string& b) {
  service->exec_sql("INSERT INTO transfers (budget_id, created_at) VALUES (" + budget +
                    ", '2025-01-01T00:00:00Z')");
  service->exec_sql("UPDATE transactions SET transfer_id = (SELECT MAX(id) FROM transfers) "
                    "WHERE id IN (" + a + ", " + b + ")");
}

void PlanTest::settings(int month_start, int late_days) {
  auto a = service->put(at("/settings"), who,
                        {{"ai_auto", true}, {"ai_threshold", 0.8}, {"replan", true},
                         {"summaries", true}, {"unexpected_pence", 5000},
                         {"late_days", late_days}, {"month_start", month_start}});
  ASSERT_EQ(a.status, 200) << a.raw;
}

void PlanTest::month_began_two_weeks_ago() {
  for (int back = 14; back <= 17; ++back) {
    unsigned d = static_cast<unsigned>(add_days(today(), -back).day());
    if (d <= 28) return settings(static_cast<int>(d));
  }
}

Caller PlanTest::member(const std::string& name) {
  Caller c = service->sign_in(name);
  service->add_member(budget, name, "member");
  return c;
}

}  // namespace ostrel::test
