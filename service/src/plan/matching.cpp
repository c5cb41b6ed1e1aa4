#include "plan/matching.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace ostrel::plan {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// `word` occurs in `text` starting at the start of a word of it.
bool begins_a_word(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1))
    if (at == 0 || !is_word_char(text[at - 1]) || !is_word_char(word.front())) return true;
  return false;
}

std::vector<std::string_view> split(std::string_view s, char sep_or_space) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= s.size()) {
    std::size_t j = sep_or_space == ' ' ? s.find_first_of(" \t", i) : s.find(sep_or_space, i);
    if (j == std::string_view::npos) j = s.size();
    std::string_view part = s.substr(i, j - i);
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front())))
      part.remove_prefix(1);
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back())))
      part.remove_suffix(1);
    if (!part.empty()) parts.push_back(part);
    i = j + 1;
  }
  return parts;
}

struct Candidate {
  std::size_t item;
  Date due;
  Pence amount_gap;
  int date_gap;
  int specific;  // 0 most specific
  auto key() const { return std::make_tuple(amount_gap, date_gap, specific, item); }
};

// Payments may come a few days early, but never so early for a weekly item that they look
// like the week before's.
int early_days(Frequency f, int before_days) {
  switch (f) {
    case Frequency::weekly:
      return std::min(before_days, 2);
    case Frequency::fortnightly:
      return std::min(before_days, 4);
    default:
      return before_days;
  }
}

}  // namespace

bool words_match(std::string_view words, std::string_view text) {
  const std::string haystack = lower(text);
  const std::string wanted = lower(words);
  for (std::string_view alternative : split(wanted, ',')) {
    auto parts = split(alternative, ' ');
    bool all = !parts.empty();
    for (std::string_view w : parts) all = all && begins_a_word(haystack, w);
    if (all) return true;
  }
  return false;
}

bool amount_within(Pence planned, Pence actual, double tolerance_pct) {
  if (planned == 0 || actual == 0) return planned == actual;
  if ((planned > 0) != (actual > 0)) return false;
  // In hundredths of a per cent, so 10 % of £10.00 allows exactly £1.00 either way.
  const auto basis_points =
      static_cast<std::int64_t>(std::llround(std::max(0.0, tolerance_pct) * 100));
  const std::int64_t gap = std::llabs(actual - planned);
  return gap * 10000 <= std::llabs(planned) * basis_points;
}

std::optional<PlanMatch> match_payment(std::span<const PlanItem> items, const Payment& payment,
                                       int late_days) {
  const MatchWindow window = match_window(late_days);
  const std::string text = payment.payee + " " + payment.description;
  std::optional<Candidate> best;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const PlanItem& item = items[i];
    if (!item.active) continue;
    if (item.account_id && *item.account_id != payment.account_id) continue;
    if (!amount_within(item.amount, payment.amount, item.tolerance_pct)) continue;
    const bool own_words = !split(item.match, ',').empty();
    if (!words_match(own_words ? item.match : item.name, text)) continue;

    std::optional<Date> due;
    int gap = 0;
    for (Date d : schedule_dates(
             item.schedule, add_days(payment.date, -window.after_days),
             add_days(payment.date, early_days(item.schedule.freq, window.before_days)))) {
      if (item.paid_for(d)) continue;
      int g = std::abs(days_between(d, payment.date));
      if (!due || g < gap) {  // dates come in order, so a tie keeps the earlier
        due = d;
        gap = g;
      }
    }
    if (!due) continue;
    Candidate c{i, *due, std::llabs(payment.amount - item.amount), gap,
                (item.account_id ? 0 : 1) + (own_words ? 0 : 1)};
    if (!best || c.key() < best->key()) best = c;
  }
  if (!best) return std::nullopt;
  return PlanMatch{best->item, best->due};
}

std::vector<std::optional<PlanMatch>> match_payments(std::span<PlanItem> items,
                                                     std::span<const Payment> payments,
                                                     int late_days) {
  std::vector<std::size_t> order(payments.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return payments[a].date < payments[b].date;
  });
  std::vector<std::optional<PlanMatch>> out(payments.size());
  for (std::size_t i : order) {
    const Payment& p = payments[i];
    out[i] = match_payment(items, p, late_days);
    if (out[i]) items[out[i]->item].paid.push_back(PaidDate{out[i]->due, p.id, p.date, p.amount});
  }
  return out;
}

}  // namespace ostrel::plan
