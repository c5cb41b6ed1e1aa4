#pragma once
// Unexpected spending, and the weekly and month-end notes written from templates (`by` "plain").
#include <string>
#include <vector>

#include "ai/types.h"

namespace ostrel::ai {


struct Unexpected {
  std::string transaction_id;
  std::string summary;  // "£250.00 at Currys wasn't in the plan."
  std::string reason;   // why it is pointed out
};

// Money out of at least `threshold` that paid no planned item and is not a transfer.
std::vector<Unexpected> find_unexpected(const std::vector<Transaction>& transactions, Pence threshold);

struct CategoryOver {
  std::string name;
  Pence over = 0;  // size
};

// The figures a note is written from; money as sizes except `left`.
struct NoteFigures {
  std::string month_label;       // "March 2025"
  Pence budgeted = 0;
  Pence spent = 0;
  Pence left = 0;                // signed: below zero when over budget
  Pence per_day = 0;
  int days_left = 0;
  Pence spent_last_week = 0;     // weekly notes
  Pence planned_left = 0;        // bills still to come this month
  Pence income_received = 0;     // month-end notes
  std::vector<CategoryOver> over;  // categories over budget, in the order to mention them
  int review_waiting = 0;
};

// Monday's note on the week gone and the month so far.
std::string weekly_note(const NoteFigures& f);
// The note on the budget month that ends today.
std::string month_end_note(const NoteFigures& f);

// Weekly notes are written on Mondays.
bool is_weekly_note_day(Date d);
// The last day of a budget month whose months start on `month_start` (1 to 28).
bool is_budget_month_end(Date d, int month_start);

}  // namespace ostrel::ai
