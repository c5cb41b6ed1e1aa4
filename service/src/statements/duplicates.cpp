#include "statements/duplicates.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "ai/normalise.h"

namespace ostrel::statements {
namespace {

// A bank's text in the forms it is compared in.
struct Text {
  std::string loose;   // letters and digits only, lower case: the same text in another format
  std::string folded;  // every word of payee and description, folded
  std::string key;     // the payee the AI's cleaning finds ("tfl travel ch")
  std::set<std::string> words;  // the cleaned words worth comparing
};

Text text_of(const std::string& payee, const std::string& description) {
  Text t;
  const std::string& s = description.empty() ? payee : description;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c)) t.loose += static_cast<char>(std::tolower(c));
  }
  t.folded = ai::fold(payee + " " + description);
  auto clean = ai::clean_text(description, payee);
  t.key = clean.key;
  for (auto& w : clean.words)
    if (w.size() >= 2) t.words.insert(std::move(w));
  return t;
}

// `words` appear in `text` as whole words.
bool has_words(const std::string& text, const std::string& words) {
  if (words.size() < 3) return false;  // "bt", "ee": too short to say anything on their own
  return (" " + text + " ").find(" " + words + " ") != std::string::npos;
}

bool alike(const Text& a, const Text& b) {
  if (!a.loose.empty() && !b.loose.empty() && (a.loose.starts_with(b.loose) || b.loose.starts_with(a.loose)))
    return true;
  if (has_words(b.folded, a.key) || has_words(a.folded, b.key)) return true;
  if (a.words.empty() || b.words.empty()) return false;
  std::size_t common = 0;
  for (const auto& w : a.words) common += b.words.count(w);
  // Most words of the shorter text: "TESCO STORES" and "TESCO PFS" share only half of theirs.
  return common * 5 >= std::min(a.words.size(), b.words.size()) * 3;
}

struct Matcher {
  const std::vector<Existing>& existing;
  const std::vector<Row>& rows;
  std::vector<bool> taken;
  std::vector<DuplicateMatch> out;
  // Cleaned only when compared: most rows never meet a held row of their amount.
  std::vector<std::optional<Text>> held_texts, row_texts;
  // Indexes in date order, for finding a stretch of days by halving.
  std::vector<std::size_t> held_by_day, rows_by_day;

  Matcher(const std::vector<Existing>& e, const std::vector<Row>& r)
      : existing(e), rows(r), taken(e.size(), false), out(r.size()), held_texts(e.size()), row_texts(r.size()) {
    for (std::size_t i = 0; i < e.size(); ++i) held_by_day.push_back(i);
    std::stable_sort(held_by_day.begin(), held_by_day.end(),
                     [&](std::size_t a, std::size_t b) { return e[a].date < e[b].date; });
    for (std::size_t i = 0; i < r.size(); ++i) rows_by_day.push_back(i);
    std::stable_sort(rows_by_day.begin(), rows_by_day.end(),
                     [&](std::size_t a, std::size_t b) { return r[a].date < r[b].date; });
  }

  const Text& held_text(std::size_t e) {
    if (!held_texts[e]) held_texts[e] = text_of(existing[e].payee, existing[e].description);
    return *held_texts[e];
  }
  const Text& row_text(std::size_t r) {
    if (!row_texts[r]) row_texts[r] = text_of(rows[r].payee, rows[r].description);
    return *row_texts[r];
  }
  bool alike_pair(std::size_t e, std::size_t r) { return alike(held_text(e), row_text(r)); }

  // Indexes of `order` whose day is after `after` and up to `through`.
  template <class Dated>
  static std::vector<std::size_t> days(const std::vector<Dated>& all, const std::vector<std::size_t>& order,
                                       int after, int through) {
    auto lo = std::partition_point(order.begin(), order.end(),
                                   [&](std::size_t i) { return day_number(all[i].date) <= after; });
    std::vector<std::size_t> out;
    for (auto it = lo; it != order.end() && day_number(all[*it].date) <= through; ++it) out.push_back(*it);
    return out;
  }

  // Not decided yet: neither matched nor known to be new.
  bool open(std::size_t r) const { return out[r].verdict == Verdict::fresh && out[r].evidence == Evidence::none; }
  bool ids_differ(std::size_t e, std::size_t r) const {
    return !existing[e].bank_id.empty() && !rows[r].bank_id.empty() && existing[e].bank_id != rows[r].bank_id;
  }
  void decide(std::size_t r, std::size_t e, Verdict v, Evidence why) {
    taken[e] = true;
    out[r] = {v, static_cast<int>(e), why};
  }

  // 1. The bank's own ids, where both sides have one, decide outright.
  void by_bank_id() {
    std::map<std::string, std::vector<std::size_t>> by_id;
    for (std::size_t i = 0; i < existing.size(); ++i)
      if (!existing[i].bank_id.empty()) by_id[existing[i].bank_id].push_back(i);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (rows[r].bank_id.empty()) continue;
      auto it = by_id.find(rows[r].bank_id);
      if (it == by_id.end()) continue;
      for (std::size_t e : it->second)
        if (!taken[e] && existing[e].amount == rows[r].amount) {
          decide(r, e, Verdict::duplicate, Evidence::bank_id);
          break;
        }
    }
  }

  // 2. The balances. Read in date order, the statement's balance after a row is its opening plus
  //    every amount up to that row. Where it equals the account's balance at the end of that
  //    row's day, the statement up to there holds what the account holds up to there. Between
  //    two such points the statement's rows add up to the account's rows of those days; when
  //    every held row there has a row of its amount within a few days, the statement holds
  //    those very transactions: the pairs are certain, and its other rows there (which add up
  //    to nothing) are new. Past the last such point, when the account holds nothing later,
  //    every row is new (a second £23.45 the day the last statement ended is real).
  void by_balances(const Balances& b) {
    if (!b.opening || !b.held_before || rows.empty()) return;
    const int first = day_number(rows[rows_by_day.front()].date);
    std::map<int, Pence> account_by_day;  // the account's balance at the end of each day it moved
    Pence account = *b.held_before;
    std::optional<int> held_last;
    for (std::size_t e : held_by_day) {
      const int d = day_number(existing[e].date);
      if (d < first) continue;
      account_by_day[d] = account += existing[e].amount;
      held_last = d;
    }
    auto account_at = [&](int day) {
      auto it = account_by_day.upper_bound(day);
      return it == account_by_day.begin() ? *b.held_before : std::prev(it)->second;
    };
    // Agreeing points: -1 is before the first row, k after rows_by_day[k].
    std::vector<long> agree;
    Pence file = *b.opening;
    if (file == *b.held_before) agree.push_back(-1);
    for (std::size_t k = 0; k < rows_by_day.size(); ++k) {
      file += rows[rows_by_day[k]].amount;
      if (file == account_at(day_number(rows[rows_by_day[k]].date))) agree.push_back(static_cast<long>(k));
    }
    if (agree.empty()) return;
    bool proven = agree.front() == -1;
    for (std::size_t k = 1; k < agree.size(); ++k) proven = pair_stretch(agree[k - 1], agree[k]);
    const long last = agree.back();
    const int last_day = last < 0 ? first - 1 : day_number(rows[rows_by_day[static_cast<std::size_t>(last)]].date);
    if (proven && (!held_last || *held_last <= last_day))
      for (std::size_t k = static_cast<std::size_t>(last + 1); k < rows_by_day.size(); ++k)
        if (open(rows_by_day[k])) out[rows_by_day[k]].evidence = Evidence::balances;
  }

  int day_after(long point) const {
    return point < 0 ? day_number(rows[rows_by_day.front()].date) - 1
                     : day_number(rows[rows_by_day[static_cast<std::size_t>(point)]].date);
  }

  // Pairs the held rows of the days after point `from` up to point `to` with the statement's
  // rows between those points; true when every held row found its row.
  bool pair_stretch(long from, long to) {
    const int after = day_after(from), through = day_after(to);
    std::vector<std::size_t> held;
    if (through > after)
      for (std::size_t e : days(existing, held_by_day, after, through))
        if (!taken[e]) held.push_back(e);
    std::vector<std::size_t> stretch;
    for (long k = from + 1; k <= to; ++k)
      if (open(rows_by_day[static_cast<std::size_t>(k)])) stretch.push_back(rows_by_day[static_cast<std::size_t>(k)]);
    std::map<Pence, std::vector<std::size_t>> by_amount;
    for (std::size_t r : stretch) by_amount[rows[r].amount].push_back(r);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;  // (row, held)
    std::set<std::size_t> used;
    for (std::size_t e : held) {
      auto it = by_amount.find(existing[e].amount);
      if (it == by_amount.end()) return false;
      const int d = day_number(existing[e].date);
      std::optional<std::size_t> best;
      std::tuple<bool, int> best_key{};
      for (std::size_t r : it->second) {
        const int gap = std::abs(day_number(rows[r].date) - d);
        if (gap > 4 || used.count(r) || ids_differ(e, r)) continue;
        std::tuple<bool, int> key{!alike_pair(e, r), gap};
        if (!best || key < best_key) best = r, best_key = key;
      }
      if (!best) return false;  // a held row the statement doesn't hold: the balances prove nothing here
      used.insert(*best);
      pairs.emplace_back(*best, e);
    }
    for (auto [r, e] : pairs) decide(r, e, Verdict::duplicate, Evidence::balances);
    for (std::size_t r : stretch)
      if (open(r)) out[r].evidence = Evidence::balances;  // new, and known to be
    return true;
  }

  // 3. The same day and amount with the same text, one to one. A row the file holds more often
  //    than the account is the truly uncertain case: a second payment, or a copy the account
  //    never had twice. It is added and flagged.
  void by_text() {
    std::map<std::pair<int, Pence>, std::vector<std::size_t>> held;
    for (std::size_t e = 0; e < existing.size(); ++e)
      if (!taken[e]) held[{day_number(existing[e].date), existing[e].amount}].push_back(e);
    std::vector<bool> by_this(existing.size(), false);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (!open(r)) continue;
      auto it = held.find({day_number(rows[r].date), rows[r].amount});
      if (it == held.end()) continue;
      std::optional<std::size_t> again;
      for (std::size_t e : it->second) {
        if (ids_differ(e, r) || !alike_pair(e, r)) continue;
        if (!taken[e]) {
          decide(r, e, Verdict::duplicate, Evidence::same_text);
          by_this[e] = true;
          again.reset();
          break;
        }
        if (by_this[e] && !again) again = e;
      }
      if (again) out[r] = {Verdict::possible, static_cast<int>(*again), Evidence::repeated};
    }
  }

  // 4. The same amount within the statement's dates, and either the same day with other text
  //    or similar text a few days apart (a card payment that posted later): added, flagged.
  //    Held rows are found by amount and day, so each row looks at a few days' worth of its own
  //    amount, never at every row of that amount.
  void nearby() {
    auto [lo, hi] = std::minmax_element(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.date < b.date; });
    const Date first = add_days(lo->date, -4), last = add_days(hi->date, 4);
    struct Bucket {
      std::vector<std::size_t> held;  // indexes into `existing`, in order
      std::size_t start = 0;          // everything before it is taken
    };
    std::map<std::pair<Pence, int>, Bucket> by_amount_day;
    for (std::size_t i = 0; i < existing.size(); ++i)
      if (!taken[i] && existing[i].date >= first && existing[i].date <= last)
        by_amount_day[{existing[i].amount, day_number(existing[i].date)}].held.push_back(i);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (!open(r)) continue;
      const int day = day_number(rows[r].date);
      std::optional<std::size_t> best;
      int best_gap = 0;
      // The nearest day wins; of two days as near, the earlier; of one day's rows, the first.
      for (int gap = 0; gap <= 4 && !best; ++gap) {
        for (int sign : {-1, 1}) {
          if (gap == 0 && sign == 1) break;
          auto it = by_amount_day.find({rows[r].amount, day + sign * gap});
          if (it == by_amount_day.end()) continue;
          Bucket& b = it->second;
          while (b.start < b.held.size() && taken[b.held[b.start]]) ++b.start;
          for (std::size_t k = b.start; k < b.held.size(); ++k) {
            const std::size_t e = b.held[k];
            if (taken[e] || ids_differ(e, r)) continue;
            if (gap > 0 && !alike_pair(e, r)) continue;
            best = e, best_gap = gap;
            break;
          }
          if (best) break;
        }
      }
      if (best) decide(r, *best, Verdict::possible, best_gap == 0 ? Evidence::same_day : Evidence::nearby);
    }
  }
};

}  // namespace

bool same_text(const std::string& payee_a, const std::string& description_a, const std::string& payee_b,
               const std::string& description_b) {
  return alike(text_of(payee_a, description_a), text_of(payee_b, description_b));
}

std::vector<DuplicateMatch> find_duplicates(const std::vector<Existing>& existing, const std::vector<Row>& rows,
                                            const Balances& balances) {
  Matcher m(existing, rows);
  if (rows.empty()) return m.out;
  m.by_bank_id();
  m.by_balances(balances);
  m.by_text();
  m.nearby();
  for (auto& v : m.out)
    if (v.verdict == Verdict::fresh) v.evidence = Evidence::none;
  return m.out;
}

}  // namespace ostrel::statements
