#pragma once
// Regular payments spotted in the statements, and price changes of planned items.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ai/types.h"

namespace ostrel::ai {

using WorkingDayFn = std::function<bool(Date)>;
// The category the budget's classifier would give a payment (the budget's history and the
// seeds), or empty when it has no good idea.
using CategoryGuess = std::function<std::string(const Transaction&)>;

// A schedule in the plan's own terms (freq and shift are the plan's keys), ready to be stored
// as a planned item's schedule.
struct ProposedSchedule {
  std::string freq;          // "weekly", "fortnightly", "four_weekly", "monthly", "quarterly", "yearly"
  Date start{};              // the first date (before any weekend shift)
  std::optional<int> day;    // monthly, quarterly, yearly: 1..31 or -1 for the last day
  bool last_working = false; // the month's last working day
  std::string shift = "none";  // "none", "before", "after"
};

struct RegularPayment {
  std::string name;         // to show, as a person would name it: "British Gas", "Leeds City Council"
  std::string match;        // words of the statement: "BRITISH GAS"
  Pence amount = 0;         // the latest payment's amount, signed
  std::string account_id;
  // The series' most common category, else the classifier's guess; empty when neither says.
  std::string category_id;
  double tolerance_pct = 10;
  ProposedSchedule schedule;
  std::optional<Date> next; // the next date expected after today
  std::vector<std::string> transaction_ids;  // the payments it was found in, oldest first
  double confidence = 0;
  // Set when the series is a planned item's already, worded otherwise than the item expects
  // ("J SMITH RENT" for "J Smith Landlord"): its payments are that item's, not a new item.
  std::string planned_id;
  // ...and at an amount outside the item's tolerance: a price change of that item.
  bool price_changed = false;
  // ...known by its category and day alone, its words all new: the item should learn `match`.
  bool new_words = false;
};

// A planned item as the AI needs to see it.
struct KnownPlanned {
  std::string id;
  std::string name;
  std::string match;  // empty: the name is used
  Pence amount = 0;
  std::string account_id;  // empty: any account
  double tolerance_pct = 10;
  std::string freq;  // the plan's key ("monthly", …); empty: not known
  std::string category_id;  // empty: none
  std::optional<int> day;   // the schedule's day of the month, when it has one
  std::vector<Date> paid;   // the due dates its payments have paid
};

// What the budget can tell about a series besides its payments.
struct RegularHints {
  CategoryGuess guess;              // a category for a series whose payments have none
  std::vector<Category> categories;  // the budget's: fixed (not flexible) ones and income are bills
};

// Series of payments with the same payee, direction and account at a regular interval (weekly,
// fortnightly, four-weekly, monthly, quarterly or yearly), still going as of `today`: at least
// three payments, or two a year apart for a bill paid yearly. Transactions that are transfers or
// already paid a planned item are left out. Card payments must keep nearly the same amount (a
// weekly shop is not a bill) unless their category is a bill; direct debits, standing orders,
// credits and bills may vary more, and a direct debit that comes exactly on its day may vary
// as energy does with the seasons. A series that fits an existing planned item (same direction
// and rhythm, an amount within its tolerance, and words or the category in common) comes back
// with `planned_id`;
// one whose payee an item names already, at another amount, is left to price changes.
std::vector<RegularPayment> find_regular_payments(const std::vector<Transaction>& transactions,
                                                  const std::vector<KnownPlanned>& planned, Date today,
                                                  const WorkingDayFn& is_working_day,
                                                  const RegularHints& hints = {});

// Whether a series' words and a planned item's words name the same payee: a word of three
// letters or more in common that says who, not what kind of payment ("smith" in "J SMITH RENT"
// and "J Smith Landlord"; not "ltd" or "payment").
bool share_payee_words(const std::string& a, const std::string& b);
// A planned item's own payee words as alternatives for plan matching ("smith, landlord" of
// "J Smith Landlord"), so that a payment naming it another way still fits its words.
std::string payee_word_alternatives(const std::string& words);
// How sure a payment matched on those words alone is the item's: surest near its amount and
// its due date.
double word_match_confidence(Pence planned, Pence actual, double tolerance_pct, int days_from_due);

struct PriceChange {
  std::string planned_id;
  Pence old_amount = 0;
  Pence new_amount = 0;  // signed, like the planned amount
  Date since{};          // the first payment at the new amount
  std::vector<std::string> transaction_ids;  // the payments at the new amount
  double confidence = 0;
  double old_tolerance = 10;
  // Set for a bill that varies: the room its amount needs, in per cent (with `new_amount` the
  // middle of its last year).
  std::optional<double> new_tolerance;
};

// A planned item whose latest payments (those matched to it, and those naming it that were
// too far off to match) agree on a new amount: two of them when the old amount no longer fits,
// three when it still does. Or one whose amount varies and has outgrown its tolerance: two of
// its last three payments outside it.
std::vector<PriceChange> find_price_changes(const std::vector<KnownPlanned>& planned,
                                            const std::vector<Transaction>& transactions);

}  // namespace ostrel::ai
