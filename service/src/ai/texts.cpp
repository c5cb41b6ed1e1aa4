#include "ai/texts.h"

#include <cmath>
#include <cstdlib>

#include "ai/notes.h"
#include "common/text.h"

namespace ostrel::ai {

namespace {

std::string str(std::string_view s) { return std::string(s); }

std::string signed_money(Pence amount) { return (amount > 0 ? "+" : "") + money_text(amount); }

}  // namespace

std::string frequency_words(std::string_view freq) {
  if (freq == "weekly") return "every week";
  if (freq == "fortnightly") return "every 2 weeks";
  if (freq == "four_weekly") return "every 4 weeks";
  if (freq == "monthly") return "every month";
  if (freq == "quarterly") return "every 3 months";
  if (freq == "yearly") return "every year";
  return "once";
}

ChangeText categorise_text(std::string_view payee, std::string_view category, const Choice& choice, bool applied,
                           std::string_view rule_words) {
  const std::string who = payee.empty() ? "this payment" : str(payee);
  ChangeText t;
  t.summary = applied ? "Put " + who + " in " + str(category) + "."
                      : (payee.empty() ? "This payment" : who) + " looks like " + str(category) + ".";
  if (choice.source == "rule" && choice.learned) {
    t.reason = "You put " + who + " in " + str(category) + " before.";
  } else if (choice.source == "rule") {
    t.reason = "Your rule for “" + str(rule_words) + "”.";
  } else {
    t.reason = "Payments like this usually go in " + str(category) + ".";
  }
  return t;
}

ChangeText transfer_text(Pence amount, std::string_view from_account, std::string_view to_account, int days,
                         bool applied) {
  const std::string move = money_text(std::llabs(amount)) + " from " + str(from_account) + " to " + str(to_account);
  ChangeText t;
  t.summary = applied ? "Marked " + move + " as a transfer." : "Was " + move + " a transfer?";
  days = std::abs(days);
  t.reason = days == 0 ? "The same amount left one of your accounts and reached another on the same day."
             : days == 1 ? "The same amount left one of your accounts and reached another a day later."
                         : "The same amount left one of your accounts and reached another " + std::to_string(days) +
                               " days later.";
  return t;
}

ChangeText planned_new_text(const RegularPayment& p, bool applied) {
  const std::string what = p.name + ", " + signed_money(p.amount) + " " + frequency_words(p.schedule.freq);
  ChangeText t;
  t.summary = applied ? "Added " + what + ", to the plan." : "Add " + what + ", to the plan?";
  t.reason = "Seen " + std::to_string(p.transaction_ids.size()) + " times at a regular interval.";
  return t;
}

ChangeText planned_update_text(std::string_view name, const PriceChange& c, bool applied) {
  ChangeText t;
  if (c.new_tolerance) {
    auto room = [](Pence amount, double pct) {
      return signed_money(amount) + ", give or take " + std::to_string(static_cast<int>(std::lround(pct))) + "%";
    };
    const std::string now = room(c.new_amount, *c.new_tolerance), was = room(c.old_amount, c.old_tolerance);
    t.summary = applied ? str(name) + " is now planned at " + now + " (was " + was + ")."
                        : "Plan " + str(name) + " at " + now + " (now " + was + ")?";
    t.reason = "Its amount varies: two of its last three payments were outside what the plan allowed.";
    return t;
  }
  const std::string amounts = signed_money(c.new_amount) + " (was " + signed_money(c.old_amount) + ")";
  t.summary = applied ? str(name) + " is now " + amounts + "." : "Change " + str(name) + " to " + amounts + "?";
  t.reason = "The last " + std::to_string(c.transaction_ids.size()) + " payments were " + signed_money(c.new_amount) + ".";
  return t;
}

ChangeText planned_words_text(std::string_view name, std::string_view words, std::size_t payments, bool applied) {
  const std::string quoted = "\u201c" + str(words) + "\u201d";
  ChangeText t;
  t.summary = applied ? "Payments reading " + quoted + " are " + str(name) + "'s: matched " + counted(payments, "payment") + "."
                      : "Are payments reading " + quoted + " " + str(name) + "'s?";
  t.reason = "They come on " + str(name) + "'s day at its amount, in its category; " + quoted +
             " joins the words it is matched by, so the next ones match too.";
  return t;
}

ChangeText budget_move_text(const Replan& r, const std::function<std::string(const std::string&)>& name_of,
                            bool applied) {
  std::vector<std::string> sources;
  for (const auto& m : r.moves) sources.push_back(name_of(m.from));
  const std::string target = name_of(r.category_id);
  const std::string move = money_text(r.covered) + " into " + target + " from " + join_and(sources);
  ChangeText t;
  t.summary = applied ? "Moved " + move + "." : "Move " + move + "?";
  t.reason = target + " went " + money_text(r.over) + " over budget" +
             (r.covered < r.over ? "; that's all the flexible categories could spare." : ".");
  return t;
}

ChangeText rule_learned_text(std::string_view payee, std::string_view category) {
  return {"Learned: " + str(payee) + " goes in " + str(category) + ".",
          "You chose " + str(category) + " for " + str(payee) + "."};
}

}  // namespace ostrel::ai
