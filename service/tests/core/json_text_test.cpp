// Long answers are written as JSON text directly: every text must come out as the JSON
// library writes it in the service's other answers (names are the user's: quotes, control
// characters, any language, broken UTF-8), and the structure must parse back to what was meant.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/json_text.h"
#include "http/records.h"

namespace ostrel::http {
namespace {

using json = nlohmann::json;

TEST(JsonText, TextsComeOutAsTheLibraryWritesThem) {
  const std::vector<std::string> texts = {
      "", "Groceries", "Eating \"out\"", "back\\slash", "tab\there", "line\nbreak",
      std::string("nul\0byte", 8), "\x01\x1f", "del\x7f", "Caf\xc3\xa9 \xe2\x82\xac", "\xf0\x9f\x8d\x95",
      "broken \xc3", "\xff\xfe", "</script>"};
  for (const std::string& t : texts) {
    JsonText out;
    out.text(t);
    EXPECT_EQ(out.take(), json(t).dump(-1, ' ', false, json::error_handler_t::replace)) << t;
  }
}

TEST(JsonText, StructureNumbersAndDates) {
  JsonText out;
  out.object().member("a", std::int64_t{-9007199254740993}).key("list").array();
  out.number(0).boolean(true).null().object().end().array().end();
  out.end().member("day", Date{std::chrono::year{2025}, std::chrono::month{3}, std::chrono::day{9}});
  out.member("flag", false).member("name", "x").end();
  const std::string text = out.take();
  EXPECT_EQ(text, R"({"a":-9007199254740993,"list":[0,true,null,{},[]],"day":"2025-03-09","flag":false,"name":"x"})");
  EXPECT_EQ(json::parse(text)["a"].get<std::int64_t>(), -9007199254740993);
}

}  // namespace
}  // namespace ostrel::http

// Review and the AI log write their records as text; each must read back as the record the
// rest of the service answers with, whatever the user's texts hold.
namespace ostrel::http {
namespace {

// A JSON value as it reaches the client: written as the router writes answers.
json on_the_wire(const json& j) { return json::parse(j.dump(-1, ' ', false, json::error_handler_t::replace)); }

TEST(Records, WrittenAsTextTheyReadBackAsTheRecords) {
  store::Change c;
  c.id = 42;
  c.kind = ChangeKind::duplicate;
  c.status = ChangeStatus::proposed;
  c.actor = Actor::check;
  c.confidence = 0.9312;
  c.at = "2026-12-31T23:59:59Z";
  c.target = "transaction";
  c.target_id = "7";
  c.data = R"({"other":"6","summary":"Caf\u00e9 \"Nero\" twice?"})";
  EXPECT_EQ(json::parse(change_text(c)), on_the_wire(change_json(c)));
  c.confidence.reset();
  c.target_id.reset();
  c.data = "not json";  // never written so, but read safely
  EXPECT_EQ(json::parse(change_text(c)), on_the_wire(change_json(c)));

  store::Transaction t;
  t.id = 7;
  t.date = "2025-03-14";
  t.amount = -280;
  t.payee = "Caf\xc3\xa9 \"Nero\"";
  t.description = "broken \xc3 text";
  t.account_id = 3;
  t.category_id = 11;
  t.cat_source = "ai";
  t.cat_confidence = 0.5;
  t.review = ReviewReason::duplicate;
  t.source = "import";
  t.import_id = 9;
  EXPECT_EQ(json::parse(transactions_text({t, t})), on_the_wire(json{transaction_json(t), transaction_json(t)}));
}

}  // namespace
}  // namespace ostrel::http
