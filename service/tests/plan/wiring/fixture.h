#pragma once
// A signed-in manager with a ready budget on one running service per test suite, and the
// store opened beside the service for fixtures the endpoints do not make (transactions,
// matches, changes, notes).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/date.h"
#include "harness.h"
#include "store/sql_store.h"

namespace ostrel::test {

class PlanTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  // "/api/b/{budget}" + rest
  std::string at(const std::string& rest) const { return "/api/b/" + budget + rest; }
  Answer get(const std::string& rest) const { return service->get(at(rest), who); }

  store::Store& store();
  store::Id num(const std::string& text) const { return std::stoll(text); }

  std::string category(const std::string& name, const std::string& kind = "expense");
  std::string account(const std::string& name, long long opening = 0,
                      const std::string& kind = "current");
  // POST /planned, expecting 201; the new id.
  std::string planned(const json& body);
  // A planned body: monthly from `start` unless `schedule` says otherwise.
  static json planned_body(const std::string& name, long long amount, const json& schedule,
                           const json& category = nullptr, const json& account = nullptr);
  static json once(const std::string& date) {
    return {{"freq", "once"}, {"start", date}, {"end", nullptr}, {"day", nullptr},
            {"last_working", false}, {"shift", "none"}};
  }
  static json monthly(const std::string& start, const json& day = nullptr) {
    return {{"freq", "monthly"}, {"start", start}, {"end", nullptr}, {"day", day},
            {"last_working", false}, {"shift", "none"}};
  }
  // Adds one transaction through the store, as an import does; its id.
  std::string spend(const std::string& account_id, const std::string& date, long long amount,
                    const std::optional<std::string>& category_id = std::nullopt,
                    const std::string& payee = "");
  // Makes two transactions one transfer.
  void pair_as_transfer(const std::string& a, const std::string& b);
  // Sets the budget's settings (month start and late days; the rest as they were).
  void settings(int month_start, int late_days = 3);
  // Sets the month start so the current budget month began 14 to 17 days ago: there are then
  // at least two weeks of this month behind today and ahead of it.
  void month_began_two_weeks_ago();
  // A member (not a manager) of this budget.
  Caller member(const std::string& name);

  static Date today() { return today_local(); }
  static std::string day(int offset) { return format_date(add_days(today(), offset)); }

  static Service* service;
  static std::unique_ptr<store::SqlStore> db;
  static int counter;
  Caller who;
  std::string budget;
};

}  // namespace ostrel::test
