#include "statements/duplicates.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

namespace ostrel::statements {
namespace {

// Bank text compared loosely: case, spacing and punctuation differ between a bank's formats.
std::string loose(const std::string& payee, const std::string& description) {
  const std::string& s = description.empty() ? payee : description;
  std::string out;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
  }
  return out;
}

std::set<std::string> words(const std::string& payee, const std::string& description) {
  std::set<std::string> out;
  std::string w;
  for (char ch : payee + " " + description) {
    auto c = static_cast<unsigned char>(ch);
    if (std::isalpha(c)) {
      w += static_cast<char>(std::tolower(c));
    } else {
      if (w.size() >= 3) out.insert(w);
      w.clear();
    }
  }
  if (w.size() >= 3) out.insert(w);
  return out;
}

bool similar(const Existing& e, const Row& r) {
  auto a = loose(e.payee, e.description), b = loose(r.payee, r.description);
  if (!a.empty() && !b.empty() && (a.starts_with(b) || b.starts_with(a))) return true;
  auto wa = words(e.payee, e.description), wb = words(r.payee, r.description);
  if (wa.empty() || wb.empty()) return false;
  std::size_t common = 0;
  for (const auto& w : wa) common += wb.count(w);
  return common * 2 >= std::min(wa.size(), wb.size());
}

}  // namespace

std::vector<DuplicateMatch> find_duplicates(const std::vector<Existing>& existing, const std::vector<Row>& rows) {
  std::vector<DuplicateMatch> out(rows.size());
  std::vector<bool> taken(existing.size(), false);

  // 1. The bank's own ids, where both sides have one, decide outright.
  std::map<std::string, std::vector<int>> by_id;
  for (std::size_t i = 0; i < existing.size(); ++i)
    if (!existing[i].bank_id.empty()) by_id[existing[i].bank_id].push_back(static_cast<int>(i));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].bank_id.empty()) continue;
    auto it = by_id.find(rows[r].bank_id);
    if (it == by_id.end()) continue;
    for (int e : it->second)
      if (!taken[static_cast<std::size_t>(e)] && existing[static_cast<std::size_t>(e)].amount == rows[r].amount) {
        taken[static_cast<std::size_t>(e)] = true;
        out[r] = {Verdict::duplicate, e};
        break;
      }
  }
  // Two transactions that both carry ids, different ones, are different transactions.
  auto ids_differ = [&](std::size_t e, std::size_t r) {
    return !existing[e].bank_id.empty() && !rows[r].bank_id.empty() && existing[e].bank_id != rows[r].bank_id;
  };

  // 2. Same day, same amount, same text: the same transaction, matched one to one.
  using Key = std::tuple<int, Pence, std::string>;
  std::map<Key, std::vector<int>> by_key;
  for (std::size_t i = 0; i < existing.size(); ++i)
    if (!taken[i])
      by_key[{day_number(existing[i].date), existing[i].amount, loose(existing[i].payee, existing[i].description)}]
          .push_back(static_cast<int>(i));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (out[r].verdict != Verdict::fresh) continue;
    auto it = by_key.find({day_number(rows[r].date), rows[r].amount, loose(rows[r].payee, rows[r].description)});
    if (it == by_key.end()) continue;
    for (int e : it->second) {
      auto ei = static_cast<std::size_t>(e);
      if (taken[ei] || ids_differ(ei, r)) continue;
      taken[ei] = true;
      out[r] = {Verdict::duplicate, e};
      break;
    }
  }

  // 3. Same amount within the statement's dates, and either the same day with other text (the
  //    bank words it differently in another format) or similar text a few days apart (a card
  //    payment that posted later): added, but flagged. Only transactions near the statement's
  //    dates are considered. Held rows are found by amount and day, so each row looks at a few
  //    days' worth of its own amount, never at every row of that amount.
  if (rows.empty()) return out;
  auto [lo, hi] = std::minmax_element(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.date < b.date; });
  const Date first = add_days(lo->date, -4), last = add_days(hi->date, 4);
  struct Bucket {
    std::vector<int> held;  // indexes into `existing`, in order
    std::size_t start = 0;  // everything before it is taken
  };
  std::map<std::pair<Pence, int>, Bucket> by_amount_day;
  for (std::size_t i = 0; i < existing.size(); ++i)
    if (!taken[i] && existing[i].date >= first && existing[i].date <= last)
      by_amount_day[{existing[i].amount, day_number(existing[i].date)}].held.push_back(static_cast<int>(i));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (out[r].verdict != Verdict::fresh) continue;
    const int day = day_number(rows[r].date);
    int best = -1;
    // The nearest day wins; of two days as near, the earlier; of one day's rows, the first.
    for (int gap = 0; gap <= 4 && best < 0; ++gap) {
      for (int sign : {-1, 1}) {
        if (gap == 0 && sign == 1) break;
        auto it = by_amount_day.find({rows[r].amount, day + sign * gap});
        if (it == by_amount_day.end()) continue;
        Bucket& b = it->second;
        while (b.start < b.held.size() && taken[static_cast<std::size_t>(b.held[b.start])]) ++b.start;
        for (std::size_t k = b.start; k < b.held.size(); ++k) {
          auto ei = static_cast<std::size_t>(b.held[k]);
          if (taken[ei] || ids_differ(ei, r)) continue;
          if (gap > 0 && !similar(existing[ei], rows[r])) continue;
          best = b.held[k];
          break;
        }
        if (best >= 0) break;
      }
    }
    if (best >= 0) {
      taken[static_cast<std::size_t>(best)] = true;
      out[r] = {Verdict::possible, best};
    }
  }
  return out;
}

}  // namespace ostrel::statements
