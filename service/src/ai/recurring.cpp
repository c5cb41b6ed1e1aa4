#include "ai/recurring.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>

#include "ai/normalise.h"

namespace ostrel::ai {

namespace {

using std::chrono::months;
using std::chrono::year_month;

year_month month_of(Date d) { return d.year() / d.month(); }
int month_index(year_month ym) {
  return static_cast<int>(ym.year()) * 12 + static_cast<int>(static_cast<unsigned>(ym.month())) - 1;
}
year_month from_month_index(int i) {
  return std::chrono::year{i / 12} / std::chrono::month{static_cast<unsigned>(i % 12 + 1)};
}

Date shift_date(Date d, const std::string& shift, const WorkingDayFn& working) {
  if (shift == "none") return d;
  const int step = shift == "before" ? -1 : 1;
  for (int guard = 0; guard < 10 && !working(d); ++guard) d = add_days(d, step);
  return d;
}

Date last_working_day(year_month ym, const WorkingDayFn& working) {
  Date d = last_of_month(ym);
  for (int guard = 0; guard < 10 && !working(d); ++guard) d = add_days(d, -1);
  return d;
}

// One way of reading a series' dates as a schedule, and how well it fits them.
struct Fit {
  ProposedSchedule schedule;
  int exact = 0;       // dates exactly on the schedule
  int off_days = 0;    // total days away from it
  bool ok = false;
  Date last_nominal{};
  int step_months = 0;  // monthly-type schedules
  int step_days = 0;    // weekly-type schedules
};

bool better(const Fit& a, const Fit& b) {
  if (a.ok != b.ok) return a.ok;
  return std::tie(a.exact, b.off_days) > std::tie(b.exact, a.off_days);
}

constexpr int kSlackDays = 3;

// Monthly, quarterly or yearly: each date belongs to a nominal month (the month before, of, or
// after the payment, since a shift can cross a month's end); nominal months must follow each
// other at the step, one missed payment allowed.
Fit fit_monthly(const std::vector<Date>& dates, int step, std::optional<int> day, bool last_working,
                const std::string& shift, const WorkingDayFn& working) {
  Fit f;
  f.schedule.freq = step == 1 ? "monthly" : step == 3 ? "quarterly" : "yearly";
  f.schedule.day = day;
  f.schedule.last_working = last_working;
  f.schedule.shift = last_working ? "none" : shift;
  f.step_months = step;
  auto expected = [&](int m) {
    year_month ym = from_month_index(m);
    if (last_working) return last_working_day(ym, working);
    Date nominal = *day == -1 ? last_of_month(ym) : clamp_day(ym, *day);
    return shift_date(nominal, shift, working);
  };
  int previous = 0, skips = 0;
  for (size_t i = 0; i < dates.size(); ++i) {
    int base = month_index(month_of(dates[i]));
    int best_m = 0, best_diff = 1000;
    for (int m = base - 1; m <= base + 1; ++m) {
      int diff = days_between(expected(m), dates[i]);
      if (std::abs(diff) < std::abs(best_diff)) best_diff = diff, best_m = m;
    }
    if (std::abs(best_diff) > kSlackDays) return f;
    if (i > 0) {
      int gap = best_m - previous;
      if (gap == 2 * step && skips == 0) {
        ++skips;
      } else if (gap != step) {
        return f;
      }
    } else {
      year_month ym = from_month_index(best_m);
      f.schedule.start = last_working ? last_working_day(ym, working)
                         : *day == -1  ? last_of_month(ym)
                                       : clamp_day(ym, *day);
    }
    previous = best_m;
    f.exact += best_diff == 0;
    f.off_days += std::abs(best_diff);
  }
  year_month last = from_month_index(previous);
  f.last_nominal = last_working ? last_working_day(last, working) : *day == -1 ? last_of_month(last) : clamp_day(last, *day);
  f.ok = true;
  return f;
}

// Weekly, fortnightly or four-weekly: a fixed count of days from the first date.
Fit fit_every(const std::vector<Date>& dates, int step) {
  Fit f;
  f.schedule.freq = step == 7 ? "weekly" : step == 14 ? "fortnightly" : "four_weekly";
  f.schedule.start = dates.front();
  f.step_days = step;
  int previous = 0, skips = 0;
  for (size_t i = 0; i < dates.size(); ++i) {
    int since = days_between(dates.front(), dates[i]);
    int k = static_cast<int>(std::lround(static_cast<double>(since) / step));
    int diff = since - k * step;
    if (std::abs(diff) > (step == 7 ? 1 : 2)) return f;
    if (i > 0) {
      if (k - previous == 2 && skips == 0) {
        ++skips;
      } else if (k - previous != 1) {
        return f;
      }
    }
    previous = k;
    f.exact += diff == 0;
    f.off_days += std::abs(diff);
  }
  f.last_nominal = add_days(dates.front(), previous * step);
  f.ok = true;
  return f;
}

Fit best_fit(const std::vector<Date>& dates, bool money_in, bool debit, const WorkingDayFn& working) {
  std::vector<int> gaps;
  for (size_t i = 1; i < dates.size(); ++i) gaps.push_back(days_between(dates[i - 1], dates[i]));
  std::vector<int> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  const int median = sorted[sorted.size() / 2];

  Fit best;
  auto consider = [&](const Fit& f) {
    if (better(f, best)) best = f;
  };
  if (median >= 6 && median <= 8) consider(fit_every(dates, 7));
  if (median >= 12 && median <= 16) consider(fit_every(dates, 14));
  if (median >= 26 && median <= 30) consider(fit_every(dates, 28));
  int step = median >= 26 && median <= 34 ? 1 : median >= 84 && median <= 98 ? 3 : median >= 355 && median <= 375 ? 12 : 0;
  if (step == 0) return best;

  // Salaries come the working day before, bills the working day after: the order of preference
  // when the dates themselves don't tell.
  // Card payments are taken on whatever day they fall.
  const std::vector<std::string> shifts = money_in ? std::vector<std::string>{"before", "none", "after"}
                                          : debit  ? std::vector<std::string>{"after", "none", "before"}
                                                   : std::vector<std::string>{"none", "after", "before"};
  std::map<int, int> day_counts;
  for (Date d : dates) ++day_counts[static_cast<int>(static_cast<unsigned>(d.day()))];
  std::vector<int> days;
  for (auto [d, n] : day_counts) days.push_back(d);
  std::stable_sort(days.begin(), days.end(), [&](int a, int b) { return day_counts[a] > day_counts[b]; });
  for (int d = 1; d <= 31; ++d)
    if (!day_counts.count(d)) days.push_back(d);
  days.push_back(-1);

  Fit last = fit_monthly(dates, step, std::nullopt, true, "none", working);
  for (int d : days)
    for (const auto& shift : shifts) consider(fit_monthly(dates, step, d, false, shift, working));
  // The last working day wins when it explains as many dates as any fixed day (the last day
  // moved before is the same thing, and reads less plainly).
  if (last.ok && (!best.ok || last.exact >= best.exact)) best = last;
  return best;
}

std::optional<Date> next_after(const Fit& f, Date today, const WorkingDayFn& working) {
  Date nominal = f.last_nominal;
  for (int guard = 0; guard < 1000; ++guard) {
    if (f.step_days) {
      nominal = add_days(nominal, f.step_days);
    } else {
      year_month ym = month_of(nominal) + months{f.step_months};
      if (f.schedule.last_working) {
        nominal = last_working_day(ym, working);
      } else {
        nominal = *f.schedule.day == -1 ? last_of_month(ym) : clamp_day(ym, *f.schedule.day);
      }
    }
    Date shifted = shift_date(nominal, f.schedule.shift, working);
    if (days_between(today, shifted) > 0) return shifted;
  }
  return std::nullopt;
}

int interval_days(const Fit& f) { return f.step_days ? f.step_days : f.step_months * 31; }

double spread(const std::vector<Pence>& amounts) {
  auto [lo, hi] = std::minmax_element(amounts.begin(), amounts.end());
  return static_cast<double>(*hi - *lo) / static_cast<double>(std::max<Pence>(1, std::llabs(*hi)));
}

// Whether `words` appear in `text` as whole words ("ee" is in "ee limited", not in "leeds").
bool has_words(const std::string& text, const std::string& words) {
  if (words.empty()) return false;
  return (" " + text + " ").find(" " + words + " ") != std::string::npos;
}

bool covered_by_plan(const std::string& key, Pence amount, const std::vector<KnownPlanned>& planned) {
  for (const auto& p : planned) {
    std::string words = fold(p.match.empty() ? p.name : p.match);
    if (words.empty() || (p.amount < 0) != (amount < 0)) continue;
    if (has_words(key, words) || has_words(words, key)) return true;
  }
  return false;
}

// Cash is spending money, not a bill, however regularly it is taken out.
bool is_cash(const CleanText& t) {
  static const char* const words[] = {"cash", "atm", "notemachine", "cashpoint", "cardtronics", "link atm"};
  if (t.kind == "cash") return true;
  for (const char* w : words)
    if (t.key.rfind(w, 0) == 0) return true;
  return false;
}

struct Series {
  std::vector<const Transaction*> txs;
  std::vector<std::string> payees;  // each transaction's cleaned payee
  std::vector<std::string> kinds;
};

// Banks name one payee several ways ("EE LIMITED", "EE & T-MOBILE"; "J SMITH RENT",
// "SO J SMITH LANDLORD"), so series are gathered by the payee's first real word: not an
// initial, not "THE" or a title. Amounts and dates then tell the series apart.
std::string series_word(const std::string& payee) {
  size_t i = 0;
  while (i < payee.size()) {
    size_t j = payee.find(' ', i);
    if (j == std::string::npos) j = payee.size();
    std::string w = payee.substr(i, j - i);
    if (w.size() > 1 && w != "THE" && w != "MR" && w != "MRS" && w != "MS" && w != "MISS" && w != "DR") return w;
    i = j + 1;
  }
  return payee;
}

// The words every payee of the series starts with ("J SMITH"); the most common payee when
// they share none.
std::string common_payee(const std::vector<std::string>& payees) {
  std::map<std::string, int> counts;
  for (const auto& p : payees) ++counts[p];
  std::string prefix = payees.front();
  for (const auto& p : payees) {
    size_t n = 0;
    while (n < prefix.size() && n < p.size() && prefix[n] == p[n]) ++n;
    prefix.resize(n);
  }
  // Only whole words: "EE LIMITED" and "EE & T-MOBILE" share "EE", not "EE ".
  if (!prefix.empty() && std::any_of(payees.begin(), payees.end(), [&](const std::string& p) {
        return p.size() > prefix.size() && p[prefix.size()] != ' ';
      })) {
    size_t space = prefix.rfind(' ');
    prefix.resize(space == std::string::npos ? 0 : space);
  }
  while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
  if (!prefix.empty()) return prefix;
  return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

}  // namespace

std::vector<RegularPayment> find_regular_payments(const std::vector<Transaction>& transactions,
                                                  const std::vector<KnownPlanned>& planned, Date today,
                                                  const WorkingDayFn& is_working_day) {
  // Group by payee, direction and account.
  std::map<std::tuple<std::string, bool, std::string>, Series> groups;
  for (const auto& t : transactions) {
    if (t.transfer || !t.planned_id.empty() || t.amount == 0) continue;
    CleanText clean = clean_text(t.description, t.payee);
    if (clean.key.empty() || is_cash(clean)) continue;
    Series& s = groups[{series_word(clean.payee), t.amount > 0, t.account_id}];
    s.txs.push_back(&t);
    s.payees.push_back(clean.payee);
    s.kinds.push_back(clean.kind);
  }

  std::vector<RegularPayment> found;
  for (auto& [key, group] : groups) {
    if (group.txs.size() < 3) continue;
    // Split by amount: one payee may take two different regular payments.
    std::vector<size_t> by_size(group.txs.size());
    for (size_t i = 0; i < by_size.size(); ++i) by_size[i] = i;
    std::stable_sort(by_size.begin(), by_size.end(), [&](size_t a, size_t b) {
      return std::llabs(group.txs[a]->amount) < std::llabs(group.txs[b]->amount);
    });
    std::vector<std::vector<size_t>> clusters;
    for (size_t i : by_size) {
      Pence size = std::llabs(group.txs[i]->amount);
      if (clusters.empty() || size > std::llabs(group.txs[clusters.back().front()]->amount) * 13 / 10 + 100)
        clusters.emplace_back();
      clusters.back().push_back(i);
    }
    for (auto& members : clusters) {
      std::stable_sort(members.begin(), members.end(), [&](size_t a, size_t b) {
        return std::tie(group.txs[a]->date, group.txs[a]->id) < std::tie(group.txs[b]->date, group.txs[b]->id);
      });
      std::vector<const Transaction*> cluster;
      for (size_t i : members) cluster.push_back(group.txs[i]);
      // A series may have begun irregularly: drop its oldest payments until the rest fits.
      for (size_t from = 0; cluster.size() - from >= 3; ++from) {
        std::vector<Date> dates;
        std::vector<Pence> amounts;
        std::vector<std::string> payees;
        bool card = false;
        for (size_t i = from; i < cluster.size(); ++i) {
          dates.push_back(cluster[i]->date), amounts.push_back(cluster[i]->amount);
          payees.push_back(group.payees[members[i]]);
          const std::string& kind = group.kinds[members[i]];
          card = card || (cluster[i]->amount < 0 && (kind == "card" || kind.empty()));
        }
        const std::string payee = common_payee(payees);
        const std::string kind = group.kinds[members[from]];
        if (std::adjacent_find(dates.begin(), dates.end()) != dates.end()) break;  // twice a day: not a bill
        const double amount_spread = spread(amounts);
        if (amount_spread > (card ? 0.05 : 0.3)) break;
        Fit fit = best_fit(dates, std::get<1>(key), kind == "dd" || kind == "so", is_working_day);
        if (!fit.ok) continue;
        const int n = static_cast<int>(dates.size());
        if (card && fit.step_days == 7 && n < 5) break;  // a weekly habit needs more evidence
        // Card subscriptions are taken on their day; a habit only comes close to one.
        if (card && fit.exact < n - 1) continue;
        // Still going: the last payment is no more than one interval and a bit old.
        if (days_between(dates.back(), today) > interval_days(fit) * 3 / 2 + 7) break;
        if (covered_by_plan(fold(payee), amounts.back(), planned)) break;

        RegularPayment r;
        r.name = display_name(payee);
        r.match = payee;
        // The middle of the last three, so that a one-off bonus or refund doesn't set the amount.
        std::vector<Pence> recent(amounts.end() - 3, amounts.end());
        std::sort(recent.begin(), recent.end());
        r.amount = recent[1];
        r.account_id = std::get<2>(key);
        std::map<std::string, int> categories;
        for (size_t i = from; i < cluster.size(); ++i) {
          r.transaction_ids.push_back(cluster[i]->id);
          if (!cluster[i]->category_id.empty()) ++categories[cluster[i]->category_id];
        }
        int most = 0;
        for (const auto& [id, count] : categories)
          if (count > most) most = count, r.category_id = id;
        r.tolerance_pct = amount_spread <= 0.05 ? 10 : std::min(50.0, std::ceil(amount_spread * 100 / 5) * 5 + 5);
        r.schedule = fit.schedule;
        r.next = next_after(fit, today, is_working_day);
        double confidence = 0.5 + 0.1 * (std::min(n, 6) - 3);
        if (fit.exact == n) confidence += 0.1;
        if (amount_spread == 0) confidence += 0.05;
        if (!card) confidence += 0.05;
        r.confidence = std::min(0.95, confidence);
        found.push_back(std::move(r));
        break;
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const RegularPayment& a, const RegularPayment& b) {
    return std::tie(b.confidence, a.name, a.amount) < std::tie(a.confidence, b.name, b.amount);
  });
  return found;
}

std::vector<PriceChange> find_price_changes(const std::vector<KnownPlanned>& planned,
                                            const std::vector<Transaction>& transactions) {
  std::vector<PriceChange> changes;
  for (const auto& item : planned) {
    const std::string words = fold(item.match.empty() ? item.name : item.match);
    std::vector<const Transaction*> payments;
    for (const auto& t : transactions) {
      if (t.transfer || (t.amount < 0) != (item.amount < 0) || t.amount == 0) continue;
      if (t.planned_id == item.id) {
        payments.push_back(&t);
        continue;
      }
      if (!t.planned_id.empty() || words.empty()) continue;
      if (!item.account_id.empty() && t.account_id != item.account_id) continue;
      const std::string text = clean_text(t.description, t.payee).key + " " + fold(t.description) + " " + fold(t.payee);
      if (has_words(text, words)) payments.push_back(&t);
    }
    if (payments.size() < 2) continue;
    std::stable_sort(payments.begin(), payments.end(), [](const Transaction* a, const Transaction* b) {
      return std::tie(a->date, a->id) < std::tie(b->date, b->id);
    });
    const Pence latest = payments.back()->amount;
    auto same = [&](Pence a) { return std::llabs(a - latest) <= std::max<Pence>(1, std::llabs(latest) / 100); };
    size_t first_new = payments.size() - 1;
    while (first_new > 0 && same(payments[first_new - 1]->amount)) --first_new;
    const size_t at_new = payments.size() - first_new;
    if (at_new < 2 || same(item.amount)) continue;
    PriceChange c;
    c.planned_id = item.id;
    c.old_amount = item.amount;
    c.new_amount = latest;
    c.since = payments[first_new]->date;
    for (size_t i = first_new; i < payments.size(); ++i) c.transaction_ids.push_back(payments[i]->id);
    c.confidence = at_new >= 3 ? 0.9 : 0.75;
    changes.push_back(std::move(c));
  }
  return changes;
}

}  // namespace ostrel::ai
