// Statement imports over HTTP: upload to done, mapping then done with the layout remembered,
// check then accept or discard, overlapping statements, undo restoring the budget exactly, and
// refusals.
#include <gtest/gtest.h>


#include <chrono>
#include <cstdio>
#include <thread>
#include <tuple>

#include "harness.h"

namespace ostrel::test {
namespace {

// A running balance that adds up; March 13 to 17, opening 459.50, closing 1204.05.
const std::string march =
    "Transaction Date,Transaction Type,Sort Code,Account Number,Transaction Description,Debit Amount,Credit Amount,Balance\n"
    "17/03/2025,DEB,'11-22-33,12345678,TESCO STORES 3297,23.45,,1204.05\n"
    "17/03/2025,DD,'11-22-33,12345678,OCTOPUS ENERGY,82.00,,1227.50\n"
    "14/03/2025,FPI,'11-22-33,12345678,ACME LTD SALARY,,1500.00,1309.50\n"
    "13/03/2025,SO,'11-22-33,12345678,RENT J SMITH,650.00,,-190.50\n";
// The next statement overlaps March 17, and holds a second, real £23.45 at Tesco that day.
const std::string later =
    "Transaction Date,Transaction Type,Sort Code,Account Number,Transaction Description,Debit Amount,Credit Amount,Balance\n"
    "19/03/2025,DEB,'11-22-33,12345678,COSTA COFFEE,3.40,,1177.20\n"
    "17/03/2025,DEB,'11-22-33,12345678,TESCO STORES 3297,23.45,,1180.60\n"
    "17/03/2025,DEB,'11-22-33,12345678,TESCO STORES 3297,23.45,,1204.05\n"
    "17/03/2025,DD,'11-22-33,12345678,OCTOPUS ENERGY,82.00,,1227.50\n";
const std::string gap =
    "Date,Description,Amount,Balance\n14/03/2025,A,-10.00,90.00\n15/03/2025,B,-10.00,80.00\n"
    "17/03/2025,D,-10.00,50.00\n";
const std::string ambiguous = "Date,Description,Amount\n01/02/2025,A,-1.00\n03/02/2025,B,-2.00\n02/01/2025,C,-3.00\n";

class Imports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new Service({"--dev-login"}); }
  static void TearDownTestSuite() { delete service; }
  void SetUp() override {
    who = service->sign_in("imp" + std::to_string(++counter));
    budget = service->ready_budget(who, true);
    account = service->post(base() + "/accounts", who,
                            {{"name", "Current"}, {"kind", "current"}, {"opening_pence", 0},
                             {"opening_date", "2025-01-01"}}).body.value("id", "");
  }
  std::string base() const { return "/api/b/" + budget; }
  Answer upload(const std::string& body, const std::string& name, const Caller* as = nullptr) {
    return service->call("POST", base() + "/imports?account=" + account + "&name=" + name,
                         as ? *as : who, body, "text/csv");
  }
  json record(const std::string& id) { return service->get(base() + "/imports/" + id, who).body["import"]; }
  json accounts() { return service->get(base() + "/accounts", who).body["accounts"]; }
  json all_transactions() {
    return service->get(base() + "/transactions?limit=1000", who).body["transactions"];
  }

  static Service* service;
  static int counter;
  Caller who;
  std::string budget, account;
};
Service* Imports::service = nullptr;
int Imports::counter = 0;

TEST_F(Imports, UploadToDoneWithStatsAndTheAccountStarted) {
  auto a = upload(march, "statement.csv");
  ASSERT_EQ(a.status, 200) << a.raw;
  ASSERT_EQ(a.body["status"], "done") << a.raw;
  auto stats = a.body["stats"];
  EXPECT_EQ(stats["rows"], 4);
  EXPECT_EQ(stats["added"], 4);
  EXPECT_EQ(stats["duplicates"], 0);
  EXPECT_EQ(stats["possible"], 0);
  EXPECT_EQ(stats["from"], "2025-03-13");
  EXPECT_EQ(stats["to"], "2025-03-17");
  EXPECT_EQ(stats["check"]["ok"], true);
  // The empty account now starts where the statement does, so its balance agrees.
  EXPECT_EQ(stats["started_account"], "2025-03-13");
  EXPECT_EQ(stats["account"], (json{{"ok", true}, {"statement", 120405}, {"date", "2025-03-17"},
                                    {"ours", 120405}, {"difference", 0}}));
  auto acct = accounts()[0];
  EXPECT_EQ(acct["balance"], 120405);
  EXPECT_EQ(acct["count"], 4);
  EXPECT_EQ(acct["opening_pence"], 45950);

  auto r = record(a.body["id"]);
  for (auto key : {"id", "filename", "account_id", "kind", "created_at", "status", "message", "stats",
                   "statement", "rows", "header", "sample", "mapping"})
    EXPECT_TRUE(r.contains(key)) << key;
  EXPECT_EQ(r["filename"], "statement.csv");
  EXPECT_EQ(r["kind"], "csv");
  EXPECT_EQ(r["statement"]["closing"], 120405);
  auto listed = service->get(base() + "/imports", who).body["imports"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["stats"]["added"], 4);

  auto imported = service->get(base() + "/transactions?import=" + a.body["id"].get<std::string>(), who).body;
  EXPECT_EQ(imported["total"], 4);
  EXPECT_EQ(imported["transactions"][0]["source"], "import");
  EXPECT_EQ(imported["transactions"][0]["import_id"], a.body["id"]);

  // The name is a label only.
  auto named = upload(march, "..%2F..%2Fetc%2Fpasswd");
  EXPECT_EQ(named.body["filename"], "passwd");
}

TEST_F(Imports, OverlappingStatementsCountNothingTwiceAndDropNothingReal) {
  ASSERT_EQ(upload(march, "march.csv").body["status"], "done");
  auto a = upload(later, "later.csv");
  ASSERT_EQ(a.body["status"], "done") << a.raw;
  EXPECT_EQ(a.body["stats"]["rows"], 4);
  EXPECT_EQ(a.body["stats"]["duplicates"], 2);  // Tesco once and Octopus
  EXPECT_EQ(a.body["stats"]["added"], 2);       // the second Tesco and the coffee
  // The statement opens at the account's balance on the 16th and meets it after the first Tesco
  // of the 17th, so the second is proven real: nothing waits as a possible copy.
  EXPECT_EQ(a.body["stats"]["possible"], 0);
  EXPECT_EQ(a.body["stats"]["account"]["ok"], true);
  EXPECT_EQ(accounts()[0]["balance"], 117720);
  EXPECT_EQ(accounts()[0]["count"], 6);

  // The same file again adds nothing.
  auto again = upload(later, "later.csv");
  EXPECT_EQ(again.body["stats"]["added"], 0);
  EXPECT_EQ(again.body["stats"]["duplicates"], 4);
}

TEST_F(Imports, DuplicatesTheEvidenceCannotSettleAreAddedButWaitInReview) {
  ASSERT_EQ(upload(march, "march.csv").body["status"], "done");
  // Another export words the energy payment differently: its text holds the other's, so it is
  // the same payment.
  auto same = upload("Date,Description,Amount\n17/03/2025,DD OCTOPUS ENERGY LTD REF 99,-82.00\n", "same.csv");
  EXPECT_EQ(same.body["stats"]["duplicates"], 1) << same.raw;
  EXPECT_EQ(same.body["stats"]["added"], 0);
  // One that names only a reference, with no balances to go by: maybe the same, maybe not.
  const std::string reworded = "Date,Description,Amount\n17/03/2025,DIRECT DEBIT 7788123 REF 99,-82.00\n";
  auto a = upload(reworded, "other.csv");
  ASSERT_EQ(a.body["status"], "done") << a.raw;
  EXPECT_EQ(a.body["stats"]["possible"], 1);
  EXPECT_EQ(a.body["stats"]["added"], 1);
  auto flagged = service->get(base() + "/transactions?review=duplicate", who).body["transactions"];
  ASSERT_EQ(flagged.size(), 1u);
  auto detail = service->get(base() + "/transactions/" + flagged[0]["id"].get<std::string>(), who).body;
  ASSERT_EQ(detail["changes"].size(), 1u);
  auto change = detail["changes"][0];
  EXPECT_EQ(change["kind"], "duplicate");
  EXPECT_EQ(change["status"], "proposed");
  EXPECT_EQ(change["actor"], "check");
  auto other = service->get(base() + "/transactions/" + change["data"]["other"].get<std::string>(), who);
  EXPECT_EQ(other.body["transaction"]["description"], "OCTOPUS ENERGY");
  EXPECT_TRUE(change["data"]["summary"].is_string());
}

TEST_F(Imports, MappingThenDoneAndTheLayoutIsRemembered) {
  auto a = upload(ambiguous, "amb.csv");
  ASSERT_EQ(a.body["status"], "mapping") << a.raw;
  auto id = a.body["id"].get<std::string>();
  auto r = record(id);
  EXPECT_EQ(r["header"], (json{"Date", "Description", "Amount"}));
  EXPECT_EQ(r["sample"].size(), 3u);
  EXPECT_EQ(r["mapping"]["suggested"]["date_format"], "DMY");
  EXPECT_TRUE(r["mapping"].contains("by"));
  EXPECT_FALSE(r["message"].get<std::string>().empty());
  EXPECT_EQ(service->get(base() + "/transactions", who).body["total"], 0);

  json m = {{"date", 0}, {"date_format", "MDY"}, {"payee", nullptr}, {"description", 1},
            {"amount", 2}, {"debit", nullptr}, {"credit", nullptr}, {"balance", nullptr},
            {"invert", false}};
  for (const auto& body : {json{{"mapping", {{"date", "first"}}}}, json::object(),
                           json{{"mapping", {{"date", 0}, {"date_format", "YMD"}, {"amount", 2}, {"description", 1}}}},
                           json{{"mapping", {{"date", 7}, {"amount", 2}}}}}) {
    auto refused = service->post(base() + "/imports/" + id + "/mapping", who, body);
    EXPECT_GE(refused.status, 400) << body.dump();
    EXPECT_TRUE(refused.body["error"].is_string()) << body.dump();
    EXPECT_EQ(record(id)["status"], "mapping") << body.dump();
    // A choice refused after reading leaves its reason, not the "Reading with your columns…".
    if (body.dump().find("YMD") != std::string::npos) {
      EXPECT_EQ(record(id)["message"], refused.body["error"]);
    }
  }
  auto done = service->post(base() + "/imports/" + id + "/mapping", who, {{"mapping", m}});
  ASSERT_EQ(done.status, 200) << done.raw;
  ASSERT_EQ(done.body["status"], "done") << done.raw;
  EXPECT_EQ(done.body["stats"]["added"], 3);
  EXPECT_EQ(service->get(base() + "/transactions?q=a", who).body["transactions"][0]["date"], "2025-01-02");  // month first, as chosen

  // The next file with these headings reads itself with the remembered columns.
  auto next = upload("Date,Description,Amount\n04/05/2025,D,-4.00\n", "next.csv");
  EXPECT_EQ(next.body["status"], "done") << next.raw;
  EXPECT_EQ(service->get(base() + "/transactions?q=d", who).body["transactions"][0]["date"], "2025-04-05");
}

TEST_F(Imports, LayoutRememberedOnlyWhenRowsWereAdded) {
  ASSERT_EQ(upload(march, "march.csv").body["status"], "done");
  // The same rows without headings: mapped by hand, all already there, so nothing is learnt.
  std::string bare = march.substr(march.find('\n') + 1);
  auto a = upload(bare, "bare.csv");
  ASSERT_EQ(a.body["status"], "mapping") << a.raw;
  json m = {{"date", 0}, {"date_format", "DMY"}, {"description", 4}, {"debit", 5}, {"credit", 6}, {"balance", 7}};
  auto done = service->post(base() + "/imports/" + a.body["id"].get<std::string>() + "/mapping", who, {{"mapping", m}});
  ASSERT_EQ(done.body["status"], "done") << done.raw;
  EXPECT_EQ(done.body["stats"]["added"], 0);
  EXPECT_EQ(upload(bare, "bare again.csv").body["status"], "mapping");
}

TEST_F(Imports, ACsvWaitingForALookGoesBackToItsColumns) {
  auto a = upload(gap, "gap.csv");
  ASSERT_EQ(a.body["status"], "check") << a.raw;
  auto id = a.body["id"].get<std::string>();
  auto back = service->post(base() + "/imports/" + id + "/columns", who);
  ASSERT_EQ(back.status, 200) << back.raw;
  EXPECT_EQ(back.body["status"], "mapping");
  EXPECT_EQ(back.body["header"], (json{"Date", "Description", "Amount", "Balance"}));
  EXPECT_EQ(back.body["sample"].size(), 3u);
  EXPECT_EQ(back.body["mapping"]["suggested"]["amount"], 2);
  EXPECT_EQ(service->post(base() + "/imports/" + id + "/columns", who).status, 409);
  auto mapped = service->post(base() + "/imports/" + id + "/mapping", who, {{"mapping", back.body["mapping"]["suggested"]}});
  EXPECT_EQ(mapped.body["status"], "check") << mapped.raw;
}

TEST_F(Imports, AnOfxFileOfTwoAccountsImportsTheOneChosen) {
  auto statement = [](const std::string& number, const std::string& rows) {
    return "<STMTTRNRS><TRNUID>1<STMTRS><CURDEF>GBP<BANKACCTFROM><BANKID>1<ACCTID>" + number +
           "<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST>" + rows + "</BANKTRANLIST></STMTRS></STMTTRNRS>";
  };
  const std::string two =
      "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\n\n<OFX><BANKMSGSRSV1>" +
      statement("11112222", "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20250303<TRNAMT>-1.00<FITID>a<NAME>FIRST</STMTTRN>") +
      statement("33334444", "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20250304<TRNAMT>-2.00<FITID>b<NAME>SECOND</STMTTRN>"
                            "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20250305<TRNAMT>-3.00<FITID>c<NAME>THIRD</STMTTRN>") +
      "</BANKMSGSRSV1></OFX>\n";
  auto a = upload(two, "both.ofx");
  ASSERT_EQ(a.body["status"], "failed") << a.raw;
  EXPECT_EQ(a.body["message"], "This OFX file holds 2 accounts. Export one account at a time, or choose which to import.");
  EXPECT_EQ(a.body["accounts"], (json{{{"number", "11112222"}, {"rows", 1}}, {{"number", "33334444"}, {"rows", 2}}}));
  auto id = a.body["id"].get<std::string>();
  EXPECT_EQ(service->post(base() + "/imports/" + id + "/account", who, {{"number", "99999999"}}).status, 422);
  auto chosen = service->post(base() + "/imports/" + id + "/account", who, {{"number", "33334444"}});
  ASSERT_EQ(chosen.status, 200) << chosen.raw;
  EXPECT_EQ(chosen.body["status"], "done") << chosen.raw;
  EXPECT_EQ(chosen.body["stats"]["added"], 2);
  EXPECT_EQ(service->post(base() + "/imports/" + id + "/account", who, {{"number", "11112222"}}).status, 409);
}

TEST_F(Imports, CheckThenAcceptOrDiscard) {
  auto a = upload(gap, "gap.csv");
  ASSERT_EQ(a.body["status"], "check") << a.raw;
  auto id = a.body["id"].get<std::string>();
  auto r = record(id);
  EXPECT_EQ(r["rows"].size(), 3u);
  EXPECT_EQ(r["rows"][0]["amount"], -1000);
  EXPECT_NE(r["message"].get<std::string>().find("don't add up"), std::string::npos);
  EXPECT_EQ(service->get(base() + "/transactions", who).body["total"], 0);

  auto accepted = service->post(base() + "/imports/" + id + "/accept", who);
  ASSERT_EQ(accepted.status, 200) << accepted.raw;
  EXPECT_EQ(accepted.body["status"], "done");
  EXPECT_EQ(accepted.body["stats"]["added"], 3);
  EXPECT_EQ(accepted.body["stats"]["check"]["ok"], false);
  EXPECT_EQ(service->post(base() + "/imports/" + id + "/accept", who).status, 409);
  EXPECT_EQ(service->post(base() + "/imports/" + id + "/discard", who).status, 409);

  auto b = upload(gap, "gap again.csv");
  auto other = b.body["id"].get<std::string>();
  ASSERT_EQ(b.body["status"], "check");
  ASSERT_EQ(service->post(base() + "/imports/" + other + "/discard", who).status, 200);
  EXPECT_EQ(record(other)["status"], "discarded");
  EXPECT_EQ(service->get(base() + "/transactions", who).body["total"], 3);
  EXPECT_EQ(service->post(base() + "/imports/" + other + "/accept", who).status, 409);
}

TEST_F(Imports, UndoRestoresTheBudgetExactly) {
  // The AI's pass runs on the job worker after an import; snapshots wait until it is done.
  auto settle = [&] {
    for (int i = 0; i < 200 && service->get(base() + "/jobs", who).body.value("working", false); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  };
  ASSERT_EQ(upload(march, "march.csv").body["status"], "done");
  settle();
  auto before_tx = all_transactions();
  auto before_accounts = accounts();
  auto a = upload(later, "later.csv");
  ASSERT_EQ(a.body["status"], "done");
  settle();
  auto id = a.body["id"].get<std::string>();
  // Things done to the import's transactions go with them: a transfer pair and a category.
  auto added = service->get(base() + "/transactions?import=" + id, who).body["transactions"];
  auto savings = service->post(base() + "/accounts", who,
                               {{"name", "Savings"}, {"kind", "savings"}, {"opening_pence", 0},
                                {"opening_date", "2025-01-01"}}).body.value("id", "");
  auto kept = service->post(base() + "/transactions", who,
                            {{"account_id", savings}, {"date", "2025-03-19"}, {"amount", 340},
                             {"payee", "From current"}, {"category_id", nullptr}, {"memo", ""}}).body.value("id", "");
  auto coffee = added[0]["id"].get<std::string>();
  ASSERT_EQ(service->patch(base() + "/transactions/" + coffee, who, {{"transfer", true}}).status, 200);
  ASSERT_FALSE(service->get(base() + "/transactions/" + kept, who).body["transaction"]["transfer_id"].is_null());

  auto undone = service->post(base() + "/imports/" + id + "/undo", who);
  ASSERT_EQ(undone.status, 200) << undone.raw;
  EXPECT_EQ(undone.body["removed"], 2);
  EXPECT_EQ(record(id)["status"], "undone");
  EXPECT_TRUE(service->get(base() + "/transactions/" + kept, who).body["transaction"]["transfer_id"].is_null());
  ASSERT_EQ(service->del(base() + "/transactions/" + kept, who).status, 200);
  ASSERT_EQ(service->del(base() + "/accounts/" + savings, who).status, 200);
  EXPECT_EQ(all_transactions(), before_tx);
  EXPECT_EQ(accounts(), before_accounts);
  EXPECT_EQ(service->post(base() + "/imports/" + id + "/undo", who).status, 409);

  // Undoing the first import moves the account's start back too.
  auto first = service->get(base() + "/imports", who).body["imports"].back()["id"].get<std::string>();
  ASSERT_EQ(service->post(base() + "/imports/" + first + "/undo", who).status, 200);
  auto acct = accounts()[0];
  EXPECT_EQ(acct["opening_pence"], 0);
  EXPECT_EQ(acct["opening_date"], "2025-01-01");
  EXPECT_EQ(acct["balance"], 0);
  EXPECT_EQ(acct["count"], 0);
}

TEST_F(Imports, RefusalsWithSentences) {
  struct Case {
    std::string query;
    std::string body;
    int status;
  };
  for (const auto& c : std::vector<Case>{{"name=a.csv", march, 400},
                                         {"account=999999&name=a.csv", march, 404},
                                         {"account=" + account + "&name=a.csv", "", 422}}) {
    auto a = service->call("POST", base() + "/imports?" + c.query, who, c.body, "text/csv");
    EXPECT_EQ(a.status, c.status) << c.query;
    EXPECT_TRUE(a.body["error"].is_string()) << c.query;
  }
  auto big = upload(std::string((20u << 20) + 1, 'x'), "big.csv");
  EXPECT_EQ(big.status, 413);
  EXPECT_NE(big.body["error"].get<std::string>().find("20 MB"), std::string::npos);

  // Hostile files end `failed` with a sentence and add nothing.
  for (const std::string& body : {std::string("\x00\x01\x02\xff\xfe", 5), std::string("<OFX><STMTTRN>"),
                                   std::string(100000, ',')}) {
    auto a = upload(body, "bad.ofx");
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.body["status"], "failed");
    EXPECT_FALSE(a.body["message"].get<std::string>().empty());
  }
  EXPECT_EQ(service->get(base() + "/transactions", who).body["total"], 0);
  EXPECT_EQ(service->get(base() + "/imports/abc", who).status, 404);

  // Another budget's import answers 404; a member may import but not undo another's import.
  auto done = upload(march, "march.csv").body["id"].get<std::string>();
  auto stranger = service->sign_in("imp-stranger" + std::to_string(counter));
  auto theirs = service->ready_budget(stranger);
  EXPECT_EQ(service->get("/api/b/" + theirs + "/imports/" + done, stranger).status, 404);
  EXPECT_EQ(service->post("/api/b/" + theirs + "/imports/" + done + "/undo", stranger).status, 404);
  auto member = service->sign_in("imp-member" + std::to_string(counter));
  service->add_member(budget, "imp-member" + std::to_string(counter), "member");
  auto theirs_upload = upload(later, "later.csv", &member);
  EXPECT_EQ(theirs_upload.body["status"], "done");
  auto refused = service->post(base() + "/imports/" + done + "/undo", member);
  EXPECT_EQ(refused.status, 403);
  EXPECT_TRUE(refused.body["error"].is_string());
  EXPECT_EQ(service->post(base() + "/imports/" + theirs_upload.body["id"].get<std::string>() + "/undo", member).status, 200);
}

// Statements with running balances, for the account's start and its balance.
std::string statement(const std::vector<std::tuple<std::string, std::string, std::string, std::string>>& rows) {
  std::string out = "Date,Description,Amount,Balance\n";
  for (const auto& [date, what, amount, balance] : rows) out += date + "," + what + "," + amount + "," + balance + "\n";
  return out;
}
const std::string february = statement({{"03/02/2025", "RENT", "-400.00", "100.00"},
                                        {"10/02/2025", "SALARY", "1000.00", "1100.00"},
                                        {"20/02/2025", "GAS", "-50.00", "1050.00"}});
const std::string march_joint = statement({{"03/03/2025", "RENT", "-400.00", "650.00"},
                                           {"10/03/2025", "SALARY", "1000.00", "1650.00"},
                                           {"20/03/2025", "GAS", "-50.00", "1600.00"}});

std::string today_text() {
  std::chrono::year_month_day d{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return text;
}

// Whatever the order statements come in, the account starts where its earliest statement says
// and ends where its newest one does, and nothing is left "unaccounted for".
TEST_F(Imports, BalancesByDateWhateverTheOrder) {
  struct Case {
    const char* name;
    std::vector<const std::string*> order;
  };
  for (const auto& c : std::vector<Case>{{"oldest first", {&february, &march_joint}},
                                         {"newest first", {&march_joint, &february}}}) {
    SCOPED_TRACE(c.name);
    auto joint = service->post(base() + "/accounts", who,
                               {{"name", std::string("Joint ") + c.name}, {"kind", "current"},
                                {"opening_pence", 0}, {"opening_date", today_text()}})
                     .body.value("id", "");
    std::vector<std::string> ids;
    for (const auto* body : c.order) {
      auto a = service->call("POST", base() + "/imports?account=" + joint + "&name=s.csv", who,
                             *body, "text/csv");
      ASSERT_EQ(a.body["status"], "done") << a.raw;
      EXPECT_EQ(a.body["stats"]["account"]["ok"], true) << a.raw;
      ids.push_back(a.body["id"]);
    }
    auto account_of = [&](const std::string& id) {
      for (const auto& a : accounts())
        if (a["id"] == id) return a;
      return json();
    };
    auto acct = account_of(joint);
    EXPECT_EQ(acct["balance"], 160000);
    EXPECT_EQ(acct["opening_pence"], 50000);
    EXPECT_EQ(acct["opening_date"], "2025-02-03");
    EXPECT_EQ(service->get(base() + "/changes?kind=verify", who).body["changes"].size(), 0u);

    // Undoing the second statement leaves the first one's start and balance.
    ASSERT_EQ(service->post(base() + "/imports/" + ids[1] + "/undo", who).status, 200);
    acct = account_of(joint);
    bool feb_kept = c.order[0] == &february;
    EXPECT_EQ(acct["balance"], feb_kept ? 105000 : 160000);
    EXPECT_EQ(acct["opening_date"], feb_kept ? "2025-02-03" : "2025-03-03");
  }
}

// A later statement that held an earlier one's rows keeps them when the earlier import is undone;
// undoing it in turn leaves the account as it was before both.
TEST_F(Imports, UndoKeepsRowsALaterStatementHolds) {
  const std::string first = statement({{"03/03/2025", "RENT", "-400.00", "650.00"},
                                       {"04/03/2025", "TESCO", "-20.00", "630.00"},
                                       {"05/03/2025", "BOOTS", "-10.00", "620.00"},
                                       {"06/03/2025", "GAS", "-50.00", "570.00"}});
  const std::string second = first.substr(0) +
                             "07/03/2025,COSTA,-3.00,567.00\n08/03/2025,SALARY,1000.00,1567.00\n";
  auto before = accounts()[0];
  auto a1 = upload(first, "a1.csv").body;
  auto a2 = upload(second, "a2.csv").body;
  ASSERT_EQ(a2["status"], "done") << a2;
  EXPECT_EQ(a2["stats"]["duplicates"], 4);
  EXPECT_EQ(a2["stats"]["added"], 2);

  auto undone = service->post(base() + "/imports/" + a1["id"].get<std::string>() + "/undo", who);
  ASSERT_EQ(undone.status, 200) << undone.raw;
  EXPECT_EQ(undone.body["removed"], 0);
  EXPECT_EQ(undone.body["kept"], 4);
  EXPECT_EQ(accounts()[0]["count"], 6);
  EXPECT_EQ(accounts()[0]["balance"], 156700);
  EXPECT_EQ(service->get(base() + "/transactions?import=" + a2["id"].get<std::string>(), who).body["total"], 6);

  ASSERT_EQ(service->post(base() + "/imports/" + a2["id"].get<std::string>() + "/undo", who).status, 200);
  auto after = accounts()[0];
  EXPECT_EQ(after["count"], 0);
  EXPECT_EQ(after["opening_pence"], before["opening_pence"]);
  EXPECT_EQ(after["opening_date"], before["opening_date"]);
}

// An account whose imports added nothing can be deleted, and its imports go with it.
TEST_F(Imports, AnAccountWithOnlyFailedImportsCanBeDeleted) {
  auto failed = upload(std::string("\x00\x01\x02", 3), "bad.ofx").body;
  ASSERT_EQ(failed["status"], "failed");
  auto waiting = upload(ambiguous, "check.csv").body;
  ASSERT_NE(waiting["status"], "done");
  ASSERT_EQ(service->post(base() + "/imports/" + waiting["id"].get<std::string>() + "/discard", who).status, 200);
  auto gone = service->del(base() + "/accounts/" + account, who);
  EXPECT_EQ(gone.status, 200) << gone.raw;
  EXPECT_EQ(service->get(base() + "/imports", who).body["imports"].size(), 0u);
}

// Review's count is what its page shows, whatever happened to the rows waiting there.
TEST_F(Imports, ReviewCountIsWhatReviewShows) {
  auto settle = [&] {
    for (int i = 0; i < 200 && service->get(base() + "/jobs", who).body.value("working", false); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  };
  auto shown = [&] {
    auto r = service->get(base() + "/review", who).body;
    return std::pair<long, long>(r["count"].get<long>(),
                                 static_cast<long>(r["changes"].size() + r["need_category"].size()));
  };
  ASSERT_EQ(upload(statement({{"03/03/2025", "QWXZ 1", "-12.00", "88.00"},
                              {"04/03/2025", "PLOKJ 2", "-13.00", "75.00"},
                              {"05/03/2025", "ZZYQ 3", "-14.00", "61.00"}}),
                   "odd.csv").body["status"], "done");
  settle();
  auto [count, rows] = shown();
  ASSERT_GT(count, 0);
  EXPECT_EQ(count, rows);
  auto waiting = service->get(base() + "/review", who).body["need_category"];
  ASSERT_FALSE(waiting.empty());
  auto id = waiting[0]["id"].get<std::string>();
  ASSERT_EQ(service->patch(base() + "/transactions/" + id, who, {{"transfer", true}}).status, 200);
  auto [count2, rows2] = shown();
  EXPECT_EQ(count2, rows2);
  EXPECT_EQ(count2, count - 1);
}

// Undoing an import while the AI works on it leaves no change about a transaction that is gone,
// and nothing waiting in Review that can't be answered.
TEST_F(Imports, UndoWhileTheAiWorksLeavesNoOrphans) {
  std::string big = "Date,Description,Amount\n";
  for (int i = 0; i < 3000; ++i)
  {
    char line[80];
    std::snprintf(line, sizeof line, "%02d/%02d/2024,SHOP %d LTD,-%d.%02d\n", 1 + i % 28,
                  1 + (i / 28) % 12, i % 97, 1 + i % 40, i % 100);
    big += line;
  }
  auto a = upload(big, "big.csv").body;
  ASSERT_EQ(a["status"], "done") << a.dump().substr(0, 300);
  ASSERT_EQ(service->post(base() + "/imports/" + a["id"].get<std::string>() + "/undo", who).status, 200);
  for (int i = 0; i < 400 && service->get(base() + "/jobs", who).body.value("working", false); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  auto orphans = service->query_number(
      "SELECT COUNT(*) FROM changes c WHERE c.budget_id = " + budget +
      " AND c.target = 'transaction' AND NOT EXISTS (SELECT 1 FROM transactions t "
      "WHERE t.id = CAST(c.target_id AS INTEGER))");
  EXPECT_EQ(orphans, 0);
  EXPECT_EQ(service->get(base() + "/review", who).body["count"], 0);
  if (service->dialect() == store::db::Dialect::sqlite) {
    auto sql = service->sql();
    auto check = sql->prepare_once("PRAGMA integrity_check");
    ASSERT_TRUE(check->step());
    EXPECT_EQ(check->text(0), "ok");
  }
}

// The job worker does not outlive the program: an import left reading by a stop ends failed
// with a sentence once the service runs again, so nobody waits on it for ever.
TEST(ImportsRestart, ReadingCutOffByAStopEndsFailed) {
  Service first({"--dev-login"});
  auto who = first.sign_in("restart");
  auto budget = first.ready_budget(who, true);
  auto base = "/api/b/" + budget;
  auto account = first.post(base + "/accounts", who,
                            {{"name", "Current"}, {"kind", "current"}, {"opening_pence", 0},
                             {"opening_date", "2025-01-01"}}).body.value("id", "");
  auto a = first.call("POST", base + "/imports?account=" + account + "&name=m.csv", who, march,
                      "text/csv");
  ASSERT_EQ(a.body["status"], "done") << a.raw;
  ASSERT_EQ(first.stop(), 0);
  // Long ago, so that on PostgreSQL too, where other instances may be reading still, the upkeep
  // at the start counts it cut off.
  first.exec_sql("UPDATE imports SET status = 'reading', reading_since = '2025-01-01T00:00:00Z'; "
                 "DELETE FROM periodic_runs");
  Service again({"--dev-login"}, first.data());
  auto caller = again.sign_in("restart");
  Answer r;
  for (int i = 0; i < 200; ++i) {
    r = again.get(base + "/imports/" + a.body["id"].get<std::string>(), caller);
    if (r.body["import"]["status"] != "reading") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(r.body["import"]["status"], "failed") << r.raw;
  EXPECT_NE(r.body["import"]["message"].get<std::string>().find("stopped while reading"),
            std::string::npos);
}

// The AI's work is kept in the database: transactions it had not looked at when the service
// stopped are looked at after the next start, with no new import needed.
TEST(ImportsRestart, TheAiCarriesOnAfterAStop) {
  Service first({"--dev-login"});
  auto who = first.sign_in("resume");
  auto budget = first.ready_budget(who, true);
  auto base = "/api/b/" + budget;
  auto account = first.post(base + "/accounts", who,
                            {{"name", "Current"}, {"kind", "current"}, {"opening_pence", 0},
                             {"opening_date", "2025-01-01"}}).body.value("id", "");
  ASSERT_EQ(first.call("POST", base + "/imports?account=" + account + "&name=m.csv", who, march,
                       "text/csv").body["status"], "done");
  ASSERT_EQ(first.stop(), 0);
  // As a stop in the middle of the pass leaves it: nothing looked at yet.
  first.exec_sql("UPDATE transactions SET ai_seen = 0, category_id = NULL, cat_source = NULL, "
                 "review = NULL; DELETE FROM changes WHERE kind != 'verify'");
  Service again({"--dev-login"}, first.data());
  auto caller = again.sign_in("resume");
  for (int i = 0; i < 400 && again.get(base + "/jobs", caller).body.value("working", false); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(first.query_number("SELECT COUNT(*) FROM transactions WHERE ai_seen = 0"), 0);
  EXPECT_NE(again.log().find("carries on"), std::string::npos);
}

// Older versions could leave a proposal about a removed transaction waiting for ever; starting
// this version withdraws it.
TEST(ImportsRestart, OrphanedProposalsAreWithdrawnOnUpgrade) {
  if (on_postgresql()) GTEST_SKIP() << "no PostgreSQL database predates the mending";
  Service first({"--dev-login"});
  auto who = first.sign_in("mend");
  auto budget = first.ready_budget(who, true);
  auto base = "/api/b/" + budget;
  auto account = first.post(base + "/accounts", who,
                            {{"name", "Current"}, {"kind", "current"}, {"opening_pence", 0},
                             {"opening_date", "2025-01-01"}}).body.value("id", "");
  ASSERT_EQ(first.call("POST", base + "/imports?account=" + account + "&name=m.csv", who, march, "text/csv").status, 200);
  // The same payments worded otherwise on the same days: added, but flagged as possible copies.
  std::string reworded = march;
  for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{{"TESCO STORES 3297", "CARD TESCO"}, {"OCTOPUS ENERGY", "DD OCTO"}})
    reworded.replace(reworded.find(from), from.size(), to);
  ASSERT_EQ(first.call("POST", base + "/imports?account=" + account + "&name=r.csv", who, reworded, "text/csv").status, 200);
  auto waiting = first.get(base + "/review", who).body;
  ASSERT_GT(waiting["count"].get<int>(), 0) << waiting;
  ASSERT_EQ(first.stop(), 0);
  // As the old AI removal left it: the copies gone, their proposals still waiting.
  first.exec_sql("DELETE FROM transactions WHERE review = 'duplicate'; "
                 "DELETE FROM schema_migrations WHERE number = 6; DROP TABLE import_claims; "
                 "DROP INDEX transactions_unseen;");
  Service again({"--dev-login"}, first.data());
  auto r = again.get(base + "/review", again.sign_in("mend")).body;
  EXPECT_EQ(r["count"], r["changes"].size() + r["need_category"].size());
  for (const auto& c : r["changes"]) EXPECT_NE(c["kind"], "duplicate") << c;
}

}  // namespace
}  // namespace ostrel::test
