// The reports write their answers as JSON text themselves: every text must come out as the JSON
// library writes it in the service's other answers (names are the user's: quotes, control
// characters, any language, broken UTF-8), and the structure must parse back to what was meant.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "reports/json_text.h"

namespace ostrel::reports {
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
}  // namespace ostrel::reports
