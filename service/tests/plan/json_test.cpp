// The JSON the plan, month and forecast endpoints accept and send.
#include <gtest/gtest.h>

#include "plan/json.h"
#include "household.h"

using namespace household;
using ostrel::plan::wire::json;
namespace wire = ostrel::plan::wire;

TEST(Wire, ReadsSchedulesAndRefusesWithSentences) {
  const json good = {{"freq", "monthly"}, {"start", "2025-03-15"}, {"end", nullptr},
                     {"day", -1},         {"last_working", false}, {"shift", "after"}};
  auto s = wire::read_schedule(good);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->day, -1);
  EXPECT_EQ(s->shift, Shift::after);
  EXPECT_EQ(wire::schedule_json(*s), good);

  struct Case {
    json patch;
    const char* sentence;
  };
  const Case cases[] = {
      {{{"freq", "daily"}}, "How often isn't one of: once, weekly, fortnightly, four_weekly, monthly, quarterly or yearly."},
      {{{"freq", 3}}, "How often isn't one of: once, weekly, fortnightly, four_weekly, monthly, quarterly or yearly."},
      {{{"start", nullptr}}, "The first date is missing."},
      {{{"start", 20250315}}, "The first date isn't a real date."},
      {{{"end", "2025-03-14"}}, "The end date is before the first date."},
      {{{"day", 0}}, "The day of the month must be from 1 to 31, or the last day."},
      {{{"day", 32}}, "The day of the month must be from 1 to 31, or the last day."},
      {{{"day", 1.5}}, "The day of the month must be from 1 to 31, or the last day."},
      {{{"day", "3"}}, "The day of the month must be from 1 to 31, or the last day."},
      {{{"shift", "sideways"}}, "On a weekend or bank holiday must be none, before or after."},
      {{{"last_working", "yes"}}, "Last working day must be true or false."},
  };
  for (const Case& c : cases) {
    json body = good;
    body.merge_patch(c.patch);
    if (c.patch.begin().value().is_null()) body[c.patch.begin().key()] = nullptr;
    auto r = wire::read_schedule(body);
    EXPECT_FALSE(r) << c.patch;
    EXPECT_EQ(r.error(), c.sentence) << c.patch;
  }
  EXPECT_EQ(wire::read_schedule(json::array()).error(), "The schedule is missing.");
}

TEST(Wire, MonthAmount) {
  EXPECT_EQ(*wire::read_month_amount({{"amount", 0}}), 0);
  EXPECT_EQ(*wire::read_month_amount({{"amount", 25000}}), 25000);
  for (const json& bad : {json{{"amount", -1}}, json{{"amount", 12.5}}, json{{"amount", "250"}}, json::object()})
    EXPECT_EQ(wire::read_month_amount(bad).error(), "The amount must be a whole number of pence, zero or more.") << bad;
}

TEST(Wire, ShapesOfTheAnswers) {
  Household h;
  const BudgetData data = h.data();

  json rent = wire::planned_json(h.plan[0], data.today);
  EXPECT_EQ(rent["next"], (json{{"date", "2025-04-01"}}));
  EXPECT_EQ(rent["last_paid"], (json{{"date", "2025-03-01"}, {"amount", -90000}}));
  EXPECT_EQ(rent["account_id"], nullptr);
  EXPECT_EQ(wire::planned_json(h.plan[3], D("2025-03-21"))["next"], nullptr);  // once, gone

  json due = wire::due_json(due_list(h.plan, budget_month({2025, 3}, 1), data.today, 3), data.today);
  EXPECT_EQ(due["today"], "2025-03-10");
  EXPECT_EQ(due["due"][0]["paid_by"], "t-rent");
  EXPECT_EQ(due["due"][1]["paid_by"], nullptr);
  EXPECT_EQ(due["due"][1]["late"], true);

  json month = wire::month_json(month_summary(data, {2025, 3}));
  EXPECT_EQ(month["from"], "2025-03-01");
  EXPECT_EQ(month["previous"], "2025-02");
  EXPECT_EQ(month["totals"]["uncategorised_out"], 1234);
  EXPECT_EQ(month["categories"][0]["set_by"], "ai");

  const std::vector<Account> accounts{{"main", "Joint", "current", 1000, false}};
  json f = wire::forecast_json(build_forecast(data, accounts, 1));
  for (const char* key : {"start_balance", "month_ends", "lowest", "days", "accounts", "account_names", "to"})
    EXPECT_TRUE(f.contains(key)) << key;
  EXPECT_EQ(f["account_names"]["main"], "Joint");
  EXPECT_EQ(f["days"][1]["items"][0]["kind"], "late");
}
