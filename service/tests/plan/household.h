#pragma once
// A small household for the month and forecast tests: today is Monday 10 March 2025, months
// start on the 1st, payments count as late after 3 days.
#include <vector>

#include "plan/month_figures.h"
#include "plan/forecast.h"

namespace household {

using namespace ostrel;
using namespace ostrel::plan;

inline Date D(const char* text) { return parse_date(text).value(); }

inline PlanItem planned(const char* id, Pence amount, const char* start, const char* category,
                        const char* freq = "monthly") {
  PlanItem p;
  p.id = id;
  p.name = id;
  p.amount = amount;
  p.schedule.freq = parse_frequency(freq).value();
  p.schedule.start = D(start);
  if (category) p.category_id = category;
  return p;
}

inline Transaction tx(const char* date, Pence amount, const char* category, bool transfer = false) {
  Transaction t;
  t.date = D(date);
  t.amount = amount;
  if (category) t.category_id = category;
  t.transfer = transfer;
  t.account_id = "main";
  return t;
}

struct Household {
  std::vector<Category> categories{
      {"groceries", CategoryKind::expense, false}, {"rent", CategoryKind::expense, false},
      {"water", CategoryKind::expense, false},     {"salary", CategoryKind::income, false},
      {"old", CategoryKind::expense, true},
  };
  std::vector<SetAmount> amounts{
      {"groceries", {2025, 1}, 30000, "user"},
      {"groceries", {2025, 3}, 35000, "ai"},
  };
  std::vector<PlanItem> plan{
      planned("rent", -90000, "2025-01-01", "rent"),
      planned("water", -3000, "2025-01-03", "water"),
      planned("salary", 250000, "2025-01-25", "salary"),
      planned("veg box", -2500, "2025-03-20", "groceries", "once"),
      planned("phone", -1599, "2025-01-19", nullptr),
  };
  std::vector<Transaction> transactions{
      tx("2025-02-03", -20000, "groceries"), tx("2025-02-27", -12050, "groceries"),
      tx("2025-02-14", -700, "old"),
      tx("2025-03-01", -90000, "rent"),
      tx("2025-03-02", -5000, "groceries"), tx("2025-03-05", -4000, "groceries"),
      tx("2025-03-06", 1000, "groceries"),            // a refund
      tx("2025-03-07", -20000, "groceries", true),    // a transfer is never spending
      tx("2025-03-08", -1234, nullptr), tx("2025-03-08", 500, nullptr),
  };

  Household() {
    plan[0].paid.push_back({D("2025-03-01"), "t-rent", D("2025-03-01"), -90000});
    plan[2].paid.push_back({D("2025-02-25"), "t-pay", D("2025-02-25"), 250000});
  }

  BudgetData data(Date today = D("2025-03-10")) const {
    BudgetData d;
    d.categories = categories;
    d.amounts = amounts;
    d.plan = plan;
    d.transactions = transactions;
    d.month_start = 1;
    d.late_days = 3;
    d.today = today;
    return d;
  }
};

}  // namespace household
