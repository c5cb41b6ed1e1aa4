#include "ai/notes.h"

#include <cstdlib>

#include "ai/normalise.h"
#include "common/budget_month.h"
#include "common/text.h"

namespace ostrel::ai {

namespace {

std::string over_sentence(const std::vector<CategoryOver>& over) {
  if (over.empty()) return "";
  std::vector<std::string> parts;
  for (const auto& c : over) parts.push_back(c.name + " (" + money_text(c.over) + " over)");
  return "Over budget: " + join_and(parts) + ".";
}

std::string review_sentence(int waiting) {
  if (waiting <= 0) return "";
  return counted(waiting, "thing is", "things are") + " waiting for you in Review.";
}

std::string lines(const std::vector<std::string>& sentences) {
  std::string out;
  for (const auto& s : sentences) {
    if (s.empty()) continue;
    if (!out.empty()) out += "\n";
    out += s;
  }
  return out;
}

}  // namespace

std::vector<Unexpected> find_unexpected(const std::vector<Transaction>& transactions, Pence threshold) {
  std::vector<Unexpected> found;
  for (const auto& t : transactions) {
    if (t.amount >= 0 || t.transfer || !t.planned_id.empty() || -t.amount < threshold) continue;
    std::string payee = display_name(clean_text(t.description, t.payee).payee);
    std::string where = payee.empty() ? "" : " at " + payee;
    found.push_back({t.id, money_text(-t.amount) + where + " wasn't in the plan.",
                     "You asked to hear about unplanned spending of " + money_text(threshold) + " or more."});
  }
  return found;
}

std::string weekly_note(const NoteFigures& f) {
  std::string week = f.spent_last_week > 0 ? "Last week you spent " + money_text(f.spent_last_week) + "."
                                           : "A quiet week: nothing spent.";
  std::string month;
  if (f.budgeted == 0) {
    month = "Set your budget for " + f.month_label + " to see what's left.";
  } else if (f.left > 0) {
    month = money_text(f.left) + " is left for " + f.month_label;
    if (f.days_left > 0)
      month += ": about " + money_text(f.per_day) + " a day for the next " + counted(f.days_left, "day", "days");
    month += ".";
  } else if (f.left < 0) {
    month = "You're " + money_text(-f.left) + " over budget for " + f.month_label + ".";
  } else {
    month = "All of " + f.month_label + "'s budget is used.";
  }
  std::string bills = f.planned_left > 0 ? money_text(f.planned_left) + " of bills and payments still to come this month." : "";
  return lines({week + " " + month, bills, over_sentence(f.over), review_sentence(f.review_waiting)});
}

std::string month_end_note(const NoteFigures& f) {
  std::string head = f.month_label + " is done.";
  std::string spent;
  if (f.budgeted > 0) {
    const Pence diff = f.budgeted - f.spent;
    spent = "You spent " + money_text(f.spent) + " of the " + money_text(f.budgeted) + " budgeted";
    spent += diff > 0 ? ": " + money_text(diff) + " to spare." : diff < 0 ? ": " + money_text(-diff) + " more than planned." : ", exactly to plan.";
  } else {
    spent = "You spent " + money_text(f.spent) + ".";
  }
  std::string income = f.income_received > 0 ? "Money in: " + money_text(f.income_received) + "." : "";
  std::string close = f.budgeted > 0 && f.spent <= f.budgeted ? "Nicely done."
                      : f.budgeted > 0                         ? "Worth a look before the new month gets going."
                                                               : "";
  return lines({head + " " + spent, income, over_sentence(f.over), review_sentence(f.review_waiting), close});
}

bool is_weekly_note_day(Date d) { return weekday_index(d) == 0; }

bool is_budget_month_end(Date d, int month_start) {
  return budget_month_containing(d, month_start).to == d;
}

}  // namespace ostrel::ai
