// Transactions over HTTP: the filters together, paging with totals, one transaction with its
// transfer pair, the user's changes, entry and deletion by hand, the export, and refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "harness.h"
#include "store/keys.h"
#include "store/sql_store.h"

namespace ostrel::test {
namespace {

class Transactions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new Service({"--dev-login"}); }
  static void TearDownTestSuite() { delete service; }
  void SetUp() override {
    who = service->sign_in("tx" + std::to_string(++counter));
    budget = service->ready_budget(who, true);
    current = add_account("Current", "current");
    savings = add_account("Savings", "savings");
    auto cats = service->get(base() + "/categories", who).body["categories"];
    for (const auto& c : cats) category[c["name"].get<std::string>()] = c["id"].get<std::string>();
  }
  std::string base() const { return "/api/b/" + budget; }
  std::string add_account(const std::string& name, const std::string& kind) {
    auto a = service->post(base() + "/accounts", who,
                           {{"name", name}, {"kind", kind}, {"opening_pence", 0},
                            {"opening_date", "2025-01-01"}});
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body.value("id", "");
  }
  std::string add(const std::string& account, const std::string& date, long long amount,
                  const std::string& payee, const json& category_id = nullptr,
                  const Caller* as = nullptr) {
    auto a = service->post(base() + "/transactions", as ? *as : who,
                           {{"account_id", account}, {"date", date}, {"amount", amount},
                            {"payee", payee}, {"category_id", category_id}, {"memo", ""}});
    EXPECT_EQ(a.status, 201) << a.raw;
    return a.body.value("id", "");
  }
  json list(const std::string& query) { return service->get(base() + "/transactions?" + query, who).body; }
  std::vector<std::string> ids(const json& page) {
    std::vector<std::string> out;
    for (const auto& t : page["transactions"]) out.push_back(t["id"]);
    return out;
  }

  static Service* service;
  static int counter;
  Caller who;
  std::string budget, current, savings;
  std::map<std::string, std::string> category;
};
Service* Transactions::service = nullptr;
int Transactions::counter = 0;

TEST_F(Transactions, FiltersApplyTogetherWithTotalsOverAllMatches) {
  auto groceries = category.at("Groceries");
  auto tesco = add(current, "2025-03-03", -1250, "Tesco Stores", groceries);
  auto aldi = add(current, "2025-03-10", -4599, "Aldi", groceries);
  auto pay = add(current, "2025-03-28", 250000, "Acme Ltd salary");
  auto saved = add(savings, "2025-03-10", 1250, "From current");
  auto later = add(current, "2025-04-02", -1250, "Corner shop");
  // A transfer: marked by the user, paired with the savings side.
  ASSERT_EQ(service->patch(base() + "/transactions/" + later, who, {{"transfer", true}}).status, 200);

  struct Case {
    std::string query;
    std::vector<std::string> expect;  // newest first
  };
  std::vector<Case> cases = {
      {"", {later, pay, saved, aldi, tesco}},
      {"account=" + current, {later, pay, aldi, tesco}},
      {"category=" + groceries, {aldi, tesco}},
      {"category=none", {pay, saved}},
      {"category=transfers", {later}},
      {"q=tesco", {tesco}},
      {"q=TESCO%20stores", {tesco}},
      {"q=12.50", {later, saved, tesco}},
      {"q=%C2%A312.50", {later, saved, tesco}},
      {"q=12.5&account=" + current, {later, tesco}},
      {"q=salary&from=2025-03-28&to=2025-03-28", {pay}},
      {"from=2025-03-10&to=2025-03-28", {pay, saved, aldi}},
      {"category=" + groceries + "&q=aldi&account=" + savings, {}},
      {"planned=999999", {}},
      {"import=1", {}},
      {"review=duplicate", {}},
      {"account=" + savings + "&category=none&q=current&from=2025-03-01&to=2025-03-31", {saved}},
  };
  for (const auto& c : cases) {
    auto page = list(c.query);
    EXPECT_EQ(ids(page), c.expect) << c.query;
    EXPECT_EQ(page["total"], c.expect.size()) << c.query;
  }
  EXPECT_EQ(list("q=12.50")["sum"], -1250 + 1250 - 1250);
  EXPECT_EQ(list("")["sum"], -1250 - 4599 + 250000 + 1250 - 1250);

  // Paging keeps total and sum over every match, and one date's rows stay together.
  auto first = list("limit=2&offset=0");
  auto second = list("limit=2&offset=2");
  EXPECT_EQ(ids(first), (std::vector<std::string>{later, pay}));
  EXPECT_EQ(ids(second), (std::vector<std::string>{saved, aldi}));  // later-added first
  EXPECT_EQ(second["total"], 5);
  EXPECT_EQ(second["sum"], list("")["sum"]);
  auto searched = list("q=12.50&limit=1&offset=1");
  EXPECT_EQ(ids(searched), std::vector<std::string>{saved});
  EXPECT_EQ(searched["total"], 3);

  auto bad = service->get(base() + "/transactions?from=2025-02-30", who);
  EXPECT_EQ(bad.status, 422);
  EXPECT_EQ(bad.body["error"], "The first date isn't a real date.");
  EXPECT_EQ(service->get(base() + "/transactions?limit=-1", who).status, 422);
}

// The search keeps each budget's opened texts in memory. It must follow every change, those of
// another process sharing the database too (an id SQLite gives out again included), and never
// put a text on disk in the clear.
TEST_F(Transactions, SearchFollowsEveryChangeAndKeepsTextsSealed) {
  // SQLite's ids given out again and its files on disk; PostgreSQL never gives an id twice.
  if (on_postgresql()) GTEST_SKIP() << "a SQLite file's ids and bytes";
  auto tesco = add(current, "2025-05-01", -1250, "Tesco Metro");
  EXPECT_EQ(ids(list("q=metro")), std::vector<std::string>{tesco});  // the texts are held now
  auto fee = add(current, "2025-04-01", -300, "Metro Bank fee");   // an older day, a higher id
  EXPECT_EQ(ids(list("q=metro")), (std::vector<std::string>{tesco, fee}));

  std::string error;
  auto sealer = store::open_key(service->data(), {store::KeyPlace::Kind::file, service->key_file()}, error);
  ASSERT_TRUE(sealer) << error;
  store::SqlStore other(service->data() / "budget.sqlite", std::move(*sealer));
  const store::Id b = std::stoll(budget), account = std::stoll(current);
  auto row = [&](const std::string& date, Pence amount, const std::string& payee,
                 const std::string& description = "") {
    store::NewTransaction t;
    t.account_id = account;
    t.date = date;
    t.amount = amount;
    t.payee = payee;
    t.description = description;
    return other.add_transactions(b, {t}).front();
  };
  // The newest row removed and another added in its place: it takes the same id.
  ASSERT_TRUE(other.delete_transaction(b, std::stoll(fee)));
  const store::Id corner = row("2025-04-01", -300, "Corner shop");
  ASSERT_EQ(corner, std::stoll(fee)) << "SQLite no longer gives the id out again";
  EXPECT_EQ(ids(list("q=metro")), std::vector<std::string>{tesco});
  EXPECT_EQ(ids(list("q=corner")), std::vector<std::string>{fee});
  const store::Id cafe = row("2025-06-01", -999, "Metro Cafe");
  EXPECT_EQ(ids(list("q=metro")), (std::vector<std::string>{std::to_string(cafe), tesco}));
  EXPECT_EQ(list("q=metro")["sum"], -999 - 1250);
  ASSERT_TRUE(other.delete_transaction(b, std::stoll(tesco)));
  EXPECT_EQ(ids(list("q=metro")), std::vector<std::string>{std::to_string(cafe)});
  // Words never run on from one transaction's text into the next one's.
  row("2025-06-02", -250, "Bakery", "BUNS AND TES");
  const store::Id coop = row("2025-06-03", -700, "Co-op");
  EXPECT_EQ(ids(list("q=tesco")), std::vector<std::string>{});
  EXPECT_EQ(ids(list("q=co-op")), std::vector<std::string>{std::to_string(coop)});

  for (auto file : {"budget.sqlite", "budget.sqlite-wal"}) {
    std::ifstream in(service->data() / file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    for (auto text : {"Metro", "metro", "corner"})
      EXPECT_EQ(bytes.str().find(text), std::string::npos) << text << " in " << file;
  }
}

TEST_F(Transactions, DetailTransferPairAndUserChanges) {
  auto out = add(current, "2025-05-01", -20000, "To savings");
  auto in = add(savings, "2025-05-02", 20000, "From current");
  auto path = base() + "/transactions/" + out;
  ASSERT_EQ(service->patch(path, who, {{"transfer", true}}).status, 200);
  auto detail = service->get(path, who).body;
  EXPECT_FALSE(detail["transaction"]["transfer_id"].is_null());
  EXPECT_EQ(detail["transfer_pair"]["account_id"], savings);
  EXPECT_EQ(detail["transfer_pair"]["amount"], 20000);
  EXPECT_EQ(detail["transfer_pair"]["date"], "2025-05-02");
  EXPECT_EQ(detail["changes"], json::array());
  EXPECT_EQ(service->get(base() + "/transactions/" + in, who).body["transfer_pair"]["amount"], -20000);

  // Not a transfer: both sides become plain transactions again.
  ASSERT_EQ(service->patch(path, who, {{"transfer", false}}).status, 200);
  EXPECT_TRUE(service->get(path, who).body["transfer_pair"].is_null());
  EXPECT_TRUE(service->get(base() + "/transactions/" + in, who).body["transaction"]["transfer_id"].is_null());

  // Category, memo and the planned item's due date; fields left out stay as they were.
  auto bills = category.at("Energy");
  auto r = service->patch(path, who, {{"category_id", bills}, {"memo", "boiler"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_TRUE(r.body["learned"].is_boolean());
  auto t = service->get(path, who).body["transaction"];
  EXPECT_EQ(t["category_id"], bills);
  EXPECT_EQ(t["cat_source"], "user");
  EXPECT_EQ(t["memo"], "boiler");
  ASSERT_EQ(service->patch(path, who, {{"memo", ""}}).status, 200);
  t = service->get(path, who).body["transaction"];
  EXPECT_TRUE(t["memo"].is_null());
  EXPECT_EQ(t["category_id"], bills);
  ASSERT_EQ(service->patch(path, who, {{"category_id", nullptr}}).status, 200);
  EXPECT_TRUE(service->get(path, who).body["transaction"]["category_id"].is_null());

  struct Refusal {
    json body;
    int status;
  };
  for (const auto& c : std::vector<Refusal>{{{{"category_id", "999999"}}, 404},
                                            {{{"category_id", 12}}, 400},
                                            {{{"planned_id", "999999"}, {"planned_date", "2025-05-01"}}, 404},
                                            {{{"transfer", "yes"}}, 400},
                                            {{{"planned_id", nullptr}, {"planned_date", "2025-13-01"}}, 422}}) {
    auto a = service->patch(path, who, c.body);
    EXPECT_EQ(a.status, c.status) << c.body.dump() << a.raw;
    if (c.status != 200) {
      EXPECT_TRUE(a.body["error"].is_string());
    }
  }
}

TEST_F(Transactions, EntryDeletionAndBalances) {
  auto id = add(current, "2025-06-01", -999, "Cafe");
  auto accounts = service->get(base() + "/accounts", who).body["accounts"];
  EXPECT_EQ(accounts[0]["balance"], -999);
  EXPECT_EQ(accounts[0]["count"], 1);
  auto t = service->get(base() + "/transactions/" + id, who).body["transaction"];
  EXPECT_EQ(t["source"], "manual");
  EXPECT_EQ(t["payee"], "Cafe");
  EXPECT_FALSE(t.contains("import_id"));

  struct Bad {
    json body;
    int status;
  };
  for (const auto& c : std::vector<Bad>{
           {{{"date", "2025-06-01"}, {"amount", 1}, {"payee", ""}, {"category_id", nullptr}}, 400},
           {{{"account_id", current}, {"date", "yesterday"}, {"amount", 1}}, 422},
           {{{"account_id", current}, {"date", "2025-06-01"}, {"amount", "1.00"}}, 400},
           {{{"account_id", "999999"}, {"date", "2025-06-01"}, {"amount", 1}}, 404}}) {
    auto a = service->post(base() + "/transactions", who, c.body);
    EXPECT_EQ(a.status, c.status) << c.body.dump();
    EXPECT_TRUE(a.body["error"].is_string());
  }

  ASSERT_EQ(service->del(base() + "/transactions/" + id, who).status, 200);
  EXPECT_EQ(service->get(base() + "/transactions/" + id, who).status, 404);
  EXPECT_EQ(service->get(base() + "/accounts", who).body["accounts"][0]["balance"], 0);
  EXPECT_EQ(service->del(base() + "/transactions/" + id, who).status, 404);
}

TEST_F(Transactions, MembersAddAndSortButDeleteOnlyTheirOwn) {
  auto member = service->sign_in("tx-member" + std::to_string(counter));
  service->add_member(budget, "tx-member" + std::to_string(counter), "member");
  auto mine = add(current, "2025-06-02", -100, "Mine", nullptr, &member);
  auto owners = add(current, "2025-06-02", -200, "Owner's");
  EXPECT_EQ(service->patch(base() + "/transactions/" + owners, member,
                           {{"category_id", category.at("Groceries")}}).status, 200);
  auto refused = service->del(base() + "/transactions/" + owners, member);
  EXPECT_EQ(refused.status, 403);
  EXPECT_TRUE(refused.body["error"].is_string());
  EXPECT_EQ(service->del(base() + "/transactions/" + mine, member).status, 200);

  // Another budget's transaction answers as if it did not exist.
  auto stranger = service->sign_in("tx-stranger" + std::to_string(counter));
  service->ready_budget(stranger);
  EXPECT_EQ(service->get(base() + "/transactions/" + owners, stranger).status, 404);
  auto theirs = service->personal_budget(stranger);
  EXPECT_EQ(service->get("/api/b/" + theirs + "/transactions/" + owners, stranger).status, 404);
  EXPECT_EQ(service->patch("/api/b/" + theirs + "/transactions/" + owners, stranger, {{"memo", "x"}}).status, 404);
  EXPECT_EQ(service->get(base() + "/transactions/abc", who).status, 404);
}

TEST_F(Transactions, ExportHoldsEveryTransaction) {
  auto groceries = category.at("Groceries");
  add(current, "2025-03-03", -1250, "=HYPERLINK(\"x\")", groceries);
  add(savings, "2025-03-04", 5, "Interest");
  auto a = service->get(base() + "/export.csv", who);
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.header("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_NE(a.header("Content-Disposition").find("ostrel-budget-transactions.csv"), std::string::npos);
  EXPECT_NE(a.raw.find("2025-03-03"), std::string::npos);
  EXPECT_NE(a.raw.find("Current"), std::string::npos);
  EXPECT_NE(a.raw.find("Groceries"), std::string::npos);
  EXPECT_NE(a.raw.find("-12.50"), std::string::npos);
  EXPECT_NE(a.raw.find("0.05"), std::string::npos);
  EXPECT_EQ(a.raw.find(",=HYPERLINK"), std::string::npos);  // made inert
}

}  // namespace
}  // namespace ostrel::test
