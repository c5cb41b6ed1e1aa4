// The mapping a user sends back, and the shapes the Import record carries.
#include <gtest/gtest.h>

#include "statements/json.h"

using namespace ostrel::statements;
using nlohmann::json;

TEST(MappingJson, RoundTripAndDefaults) {
  Mapping m;
  m.date = 0;
  m.amount = 3;
  m.balance = 4;
  m.direction = 5;
  m.date_format = DateFormat::YMD;
  m.invert = true;
  json j = mapping_to_json(m);
  EXPECT_EQ(j.size(), 10u);
  EXPECT_EQ(j["direction"], 5);
  EXPECT_EQ(j["payee"], nullptr);
  EXPECT_EQ(j["date_format"], "YMD");
  EXPECT_EQ(*mapping_from_json(j), m);
  // Keys left out are no column, day-first dates and signs as written.
  Mapping bare = *mapping_from_json(json{{"date", 1}, {"amount", 2}, {"extra", "ignored"}});
  EXPECT_EQ(bare.date, 1);
  EXPECT_EQ(bare.date_format, DateFormat::DMY);
  EXPECT_FALSE(bare.invert);
  EXPECT_FALSE(bare.payee);
}

TEST(MappingJson, MistypedValuesNamed) {
  struct Case {
    json body;
    const char* sentence;
  };
  const Case cases[] = {
      {json::array(), "Send the columns as a mapping."},
      {{{"date", "0"}}, "The date column must be a column number or none."},
      {{{"debit", -1}}, "The money out column must be a column number or none."},
      {{{"credit", 1.5}}, "The money in column must be a column number or none."},
      {{{"direction", true}}, "The money in or out column must be a column number or none."},
      {{{"date_format", "DDMMYY"}}, "The date format must be day/month/year, month/day/year or year-month-day."},
      {{{"invert", "yes"}}, "Say whether money out is shown as a positive amount (true or false)."},
  };
  for (const auto& c : cases) {
    auto got = mapping_from_json(c.body);
    ASSERT_FALSE(got) << c.body.dump();
    EXPECT_EQ(got.error(), c.sentence);
  }
}

TEST(ImportJson, RowsAndStatement) {
  Row r;
  r.date = *ostrel::parse_date("2025-03-14");
  r.description = "TESCO";
  r.amount = -1234;
  EXPECT_EQ(row_to_json(r),
            (json{{"date", "2025-03-14"}, {"payee", ""}, {"description", "TESCO"}, {"amount", -1234}, {"balance", nullptr}}));
  ReadResult res;
  EXPECT_EQ(statement_to_json(res), nullptr);
  res.closing = 5;
  EXPECT_EQ(statement_to_json(res), (json{{"opening", nullptr}, {"closing", 5}}));
  Suggestion s;
  s.confidence = 0.7;
  EXPECT_EQ(suggestion_to_json(s)["by"], "ai");
}
