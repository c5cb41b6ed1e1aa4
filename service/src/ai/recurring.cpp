#include "ai/recurring.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "ai/normalise.h"
#include "ai/seeds.h"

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
// other at the step, one gap allowed.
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
      // One missed payment; a monthly bill may rest two months (council tax paid over ten).
      if ((gap == 2 * step || (step == 1 && gap == 3)) && skips == 0) {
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

  // A day of the month that explains the dates as well as every four weeks wins: the two agree
  // only over a February (the 1st of January, February and March), and far more bills are monthly.
  auto consider_monthly = [&](const Fit& f) {
    if (better(f, best) || (f.ok && best.step_days == 28 && !better(best, f))) best = f;
  };
  Fit last = fit_monthly(dates, step, std::nullopt, true, "none", working);
  for (int d : days)
    for (const auto& shift : shifts) consider_monthly(fit_monthly(dates, step, d, false, shift, working));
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

// Words that say what kind of payment it is, or nothing at all: never enough on their own to
// tie a series to a planned item.
bool says_nothing(const std::string& w) {
  static const std::set<std::string> words = {
      "ltd", "limited", "plc", "llp", "the", "and", "payment", "payments", "card", "direct", "debit",
      "standing", "order", "bank", "credit", "transfer", "ref", "uk", "gb", "gbr", "online", "monthly",
      "bill", "pymts", "pymt", "com", "www", "from", "for", "mr", "mrs", "ms", "miss"};
  return w.size() < 3 || words.count(w) > 0;
}

std::set<std::string> payee_words(const std::string& text) {
  std::set<std::string> out;
  const std::string f = fold(text);
  for (size_t i = 0; i < f.size();) {
    size_t j = f.find(' ', i);
    if (j == std::string::npos) j = f.size();
    std::string w = f.substr(i, j - i);
    if (!says_nothing(w)) out.insert(std::move(w));
    i = j + 1;
  }
  return out;
}

// The plan's amount test: within `tolerance_pct` of the planned amount, the edge included.
bool within(Pence planned, Pence actual, double tolerance_pct) {
  if ((planned < 0) != (actual < 0)) return false;
  const auto basis = static_cast<Pence>(std::llround(std::max(0.0, tolerance_pct) * 100));
  return std::llabs(actual - planned) * 10000 <= std::llabs(planned) * basis;
}

// The room either side of `middle` for a bill that varies: enough to hold every amount from
// `lowest` to `highest`, rounded up to 5 % with 5 % more, at most 50 %.
double room_around(Pence middle, Pence lowest, Pence highest) {
  const double reach = static_cast<double>(std::max(std::llabs(highest - middle), std::llabs(lowest - middle))) /
                       static_cast<double>(std::max<Pence>(1, std::llabs(middle)));
  return std::min(50.0, std::ceil(reach * 100 / 5) * 5 + 5);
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


size_t word_count(const std::string& s) {
  if (s.empty()) return 0;
  return static_cast<size_t>(std::count(s.begin(), s.end(), ' ')) + 1;
}

// The longest seed payee found as whole words in `payee` that names who is paid (not a generic
// word such as "SALARY" or "CTAX").
std::string seed_brand(const std::string& payee) {
  std::string best;
  for (const auto& seed : seeds().payees) {
    const std::string& t = seed.text;
    if (t.size() <= best.size() || seeds().generic.count(t)) continue;
    // From the first word: "THREE" in "THREE RIVERS DISTRICT COUNCIL" is not the phone company.
    if (payee == t || payee.rfind(t + " ", 0) == 0) best = t;
  }
  return best;
}

// A name as a person would write it in the plan: a known merchant's own name when a payee
// begins with one ("LEEDS CITY COUNCIL", "DIRECT LINE" of "DIRECT LINE INS"); otherwise the words the payees share, unless that cuts a
// longer name down to one word ("LEEDS" of "LEEDS CC CTAX"), where the category says what it
// is ("Council tax (Leeds)") or the commonest payee is used whole.
std::string series_name(const std::vector<std::string>& payees, const std::string& common,
                        const std::string& category_name) {
  std::map<std::string, int> counts;
  for (const auto& p : payees) ++counts[p];
  std::vector<std::pair<int, std::string>> variants;
  for (const auto& [p, n] : counts) variants.emplace_back(-n, p);
  std::sort(variants.begin(), variants.end());
  std::string brand;
  for (const auto& [n, p] : variants) {
    std::string b = seed_brand(p);
    if (b.size() > brand.size()) brand = b;
  }
  if (!brand.empty()) return display_name(brand);
  const bool cut = word_count(common) == 1 &&
                   std::all_of(payees.begin(), payees.end(), [](const std::string& p) { return word_count(p) > 1; });
  if (!cut) return display_name(common);
  if (!category_name.empty()) return category_name + " (" + display_name(common) + ")";
  return display_name(variants.front().second);
}

}  // namespace

std::string payee_word_alternatives(const std::string& words) {
  std::string out;
  for (const auto& w : payee_words(words)) out += (out.empty() ? "" : ", ") + w;
  return out;
}

double word_match_confidence(Pence planned, Pence actual, double tolerance_pct, int days_from_due) {
  const bool near_amount = within(planned, actual, tolerance_pct / 2);
  const bool near_day = std::abs(days_from_due) <= 3;
  return near_amount && near_day ? 0.9 : near_amount || near_day ? 0.8 : 0.7;
}

bool share_payee_words(const std::string& a, const std::string& b) {
  const auto x = payee_words(a), y = payee_words(b);
  return std::any_of(x.begin(), x.end(), [&](const std::string& w) { return y.count(w) > 0; });
}

namespace {

struct Member {
  const Transaction* tx;
  CleanText clean;
};

struct Finder {
  const std::vector<KnownPlanned>& planned;
  Date today;
  const WorkingDayFn& working;
  const RegularHints& hints;

  const Category* category(const std::string& id) const {
    for (const auto& c : hints.categories)
      if (c.id == id) return &c;
    return nullptr;
  }
  // A bill's amount may change from one payment to the next; a habit's may not look regular.
  // A bill is in a fixed category (or income), or paid to a merchant the seeds know for bills.
  bool is_bill(const std::string& category_id, const std::vector<const Member*>& ms) const {
    const Category* c = category(category_id);
    if (c && (c->income || !c->flexible)) return true;
    static const std::set<std::string> bills = {"Salary", "Benefits", "Rent or mortgage", "Council tax", "Energy",
                                                "Water", "Phone and internet", "Insurance", "Subscriptions",
                                                "Childcare", "Debt repayments"};
    for (const auto& seed : seeds().payees) {
      if (!bills.count(seed.category) || seeds().generic.count(seed.text)) continue;
      const std::string& payee = ms.back()->clean.payee;
      if (payee == seed.text || payee.rfind(seed.text + " ", 0) == 0) return true;
    }
    return false;
  }

  // The series' category: the one most of its payments have, else the classifier's guess for
  // the newest of them.
  std::string category_of(const std::vector<const Member*>& ms) const {
    std::map<std::string, int> counts;
    for (const Member* m : ms)
      if (!m->tx->category_id.empty()) ++counts[m->tx->category_id];
    std::string best;
    int most = 0;
    for (const auto& [id, n] : counts)
      if (n > most) most = n, best = id;
    if (!best.empty() || !hints.guess) return best;
    return hints.guess(*ms.back()->tx);
  }

  // The planned item the series already is, or nullptr: the same direction, account and rhythm,
  // and words in common or (what is shown the other way) its category on its day. Best is one
  // whose amount it keeps; failing that, one it left by no more than a third (`*moved`).
  const KnownPlanned* fits(const std::vector<const Member*>& ms, const RegularPayment& r,
                           const std::string& category_id, bool* moved, bool* by_category) const {
    std::string words;
    for (const Member* m : ms) {
      words += " " + m->clean.payee;
      for (const auto& w : m->clean.words) words += " " + w;
    }
    const KnownPlanned* best = nullptr;
    bool best_within = false, best_words = false;
    for (const auto& p : planned) {
      if ((p.amount < 0) != (r.amount < 0)) continue;
      if (!p.account_id.empty() && p.account_id != r.account_id) continue;
      const bool gaps = !p.freq.empty() && p.freq != r.schedule.freq && fills_gaps(p, ms, r) &&
                        (category_id.empty() || p.category_id.empty() || category_id == p.category_id);
      if (!p.freq.empty() && p.freq != r.schedule.freq && !gaps) continue;
      const bool same_day = !p.day || !r.schedule.day || *p.day == *r.schedule.day;
      const bool same_category = !p.category_id.empty() && p.category_id == category_id && same_day;
      const bool same_words = share_payee_words(p.match.empty() ? p.name : p.match + " " + p.name, words);
      if (!same_category && !same_words && !gaps) continue;
      const bool in = within(p.amount, r.amount, p.tolerance_pct);
      if (!in && !within(p.amount, r.amount, std::max(p.tolerance_pct, 35.0))) continue;
      if (!best || (in && !best_within) ||
          (in == best_within && std::llabs(p.amount - r.amount) < std::llabs(best->amount - r.amount)))
        best = &p, best_within = in, best_words = same_words;
    }
    *moved = best && !best_within;
    *by_category = best && !best_words;
    return best;
  }

  // A series every few months that pays exactly the due dates an item of a shorter rhythm has
  // left unpaid between payments it has (a bank that words a monthly bill otherwise every third
  // month): on the item's day, at its amount, in months it is not paid. That item's payments
  // under other words, not a bill of their own, unless their category says otherwise (car tax
  // on the day council tax rests).
  static bool fills_gaps(const KnownPlanned& p, const std::vector<const Member*>& ms, const RegularPayment& r) {
    const bool shorter = (p.freq == "monthly" && (r.schedule.freq == "quarterly" || r.schedule.freq == "yearly")) ||
                         (p.freq == "quarterly" && r.schedule.freq == "yearly");
    if (!shorter || !p.day || !r.schedule.day || *p.day != *r.schedule.day) return false;
    if (!within(p.amount, r.amount, p.tolerance_pct) || p.paid.empty()) return false;
    const Date first = ms.front()->tx->date, last = ms.back()->tx->date;
    bool paid_between = false;
    for (const Date& due : p.paid) {
      paid_between = paid_between || (due > first && due < last);
      for (const Member* m : ms)
        if (std::abs(days_between(due, m->tx->date)) <= 7) return false;  // that due date is paid already
    }
    return paid_between;
  }

  // Payments every few months to the payee of a planned item that comes more often (a salary's
  // yearly bonus, the months an item's words miss): that item's, not one of their own.
  bool odd_ones_of_an_item(const std::vector<const Member*>& ms, bool money_in, const std::string& account,
                           const std::string& category_id, std::optional<int> day) const {
    std::string words;
    for (const Member* m : ms) words += " " + m->clean.payee;
    for (const auto& p : planned) {
      if ((p.amount > 0) != money_in || (!p.account_id.empty() && p.account_id != account)) continue;
      if (p.freq == "quarterly" || p.freq == "yearly" || p.freq == "once") continue;
      const bool same_day = p.day && day && *p.day == *day;
      if ((!p.category_id.empty() && p.category_id == category_id && same_day) ||
          share_payee_words(p.match.empty() ? p.name : p.match + " " + p.name, words))
        return true;
    }
    return false;
  }

  // A planned item names this payee already, at another amount: a price change, not a new item.
  bool named_in_plan(const std::string& key, Pence amount) const {
    for (const auto& p : planned) {
      std::string words = fold(p.match.empty() ? p.name : p.match);
      if (words.empty() || (p.amount < 0) != (amount < 0)) continue;
      if (has_words(key, words) || has_words(words, key)) return true;
    }
    return false;
  }

  // The series found in `ms` (oldest first), or nothing: its oldest payments are dropped until
  // the rest fits, since a series may have begun irregularly or at another price.
  std::optional<RegularPayment> look(const std::vector<const Member*>& all, bool money_in, const std::string& account) const {
    const std::string category_id = category_of(all);
    const bool bill = is_bill(category_id, all);
    for (size_t from = 0; all.size() - from >= 2; ++from) {
      std::vector<const Member*> ms(all.begin() + static_cast<long>(from), all.end());
      std::vector<Date> dates;
      std::vector<Pence> amounts;
      std::vector<std::string> payees;
      bool card = false, debit = false;
      for (const Member* m : ms) {
        dates.push_back(m->tx->date), amounts.push_back(m->tx->amount), payees.push_back(m->clean.payee);
        const std::string& kind = m->clean.kind;
        card = card || (m->tx->amount < 0 && (kind == "card" || kind.empty()));
        debit = debit || kind == "dd" || kind == "so";
      }
      if (std::adjacent_find(dates.begin(), dates.end()) != dates.end()) return std::nullopt;  // twice a day: not a bill
      Fit fit = best_fit(dates, money_in, debit && !card, working);
      if (!fit.ok) continue;
      const int n = static_cast<int>(dates.size());
      const bool yearly = fit.step_months == 12;
      // Two payments a year apart are enough for a bill paid yearly; anything else needs three.
      if (n < 3 && !(yearly && !money_in && (!card || bill))) continue;
      const double amount_spread = spread(amounts);
      const bool on_its_day = fit.exact >= n - 1;
      double allowed = card && !bill ? (yearly ? 0.01 : 0.05) : 0.35;
      // Energy follows the seasons: a direct debit or bill that keeps its day may vary freely.
      if ((!card || bill) && !money_in && on_its_day && n >= 4 && fit.step_months == 1) allowed = 3.0;
      if (amount_spread > allowed) continue;
      if (card && !bill && fit.step_days == 7 && n < 5) continue;  // a weekly habit needs more evidence
      // Card subscriptions are taken on their day; a habit only comes close to one.
      if (card && !bill && !on_its_day) continue;
      // Still going: the last payment is no more than one interval and a bit old.
      if (days_between(dates.back(), today) > interval_days(fit) * 3 / 2 + 7) return std::nullopt;

      RegularPayment r;
      const std::string common = common_payee(payees);
      const Category* c = category(category_id);
      r.name = series_name(payees, common, c ? c->name : std::string());
      r.match = common;
      // The middle of the last three, so that a one-off bonus or refund doesn't set the amount;
      // for a bill that varies widely, the middle of them all, with room either side.
      const bool variable = amount_spread > 0.35;
      std::vector<Pence> recent(variable ? amounts.begin() : amounts.end() - std::min<long>(3, n), amounts.end());
      std::sort(recent.begin(), recent.end());
      r.amount = recent[recent.size() / 2];
      r.account_id = account;
      r.category_id = category_id;
      for (const Member* m : ms) r.transaction_ids.push_back(m->tx->id);
      if (variable) {
        const auto [lo, hi] = std::minmax_element(amounts.begin(), amounts.end());
        r.tolerance_pct = room_around(r.amount, *lo, *hi);
      } else {
        r.tolerance_pct = amount_spread <= 0.05 ? 10 : std::ceil(amount_spread * 100 / 5) * 5 + 5;
        // Direct debits and bills come with extras now and then (a phone's calls abroad).
        if (!card || bill) r.tolerance_pct = std::max(r.tolerance_pct, 20.0);
      }
      r.schedule = fit.schedule;
      r.next = next_after(fit, today, working);
      double confidence = 0.5 + 0.1 * (std::min(n, 6) - 3);
      if (fit.exact == n) confidence += 0.1;
      if (amount_spread == 0) confidence += 0.05;
      if (!card) confidence += 0.05;
      r.confidence = std::clamp(confidence, 0.4, 0.95);
      bool moved = false, by_category = false;
      if (const KnownPlanned* p = fits(ms, r, category_id, &moved, &by_category)) {
        r.planned_id = p->id;
        r.price_changed = moved;
        r.new_words = by_category;
      } else if (named_in_plan(fold(common), r.amount) || (fit.step_months > 1 && odd_ones_of_an_item(ms, money_in, account, category_id, r.schedule.day))) {
        return std::nullopt;
      }
      return r;
    }
    return std::nullopt;
  }
};

// Ways of reading a group's payments as one series, most specific first: each payee as the
// statement names it, the whole group (a bill whose amount varies), then bands of like amounts
// (one payee taking two regular payments).
std::vector<std::vector<size_t>> readings(const std::vector<Member>& group) {
  std::vector<std::vector<size_t>> out;
  std::map<std::string, std::vector<size_t>> by_payee;
  for (size_t i = 0; i < group.size(); ++i) by_payee[group[i].clean.payee].push_back(i);
  if (by_payee.size() > 1)
    for (auto& [payee, members] : by_payee)
      if (members.size() >= 2) out.push_back(members);
  std::vector<size_t> all(group.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  out.push_back(all);
  std::vector<size_t> by_size = all;
  std::stable_sort(by_size.begin(), by_size.end(), [&](size_t a, size_t b) {
    return std::llabs(group[a].tx->amount) < std::llabs(group[b].tx->amount);
  });
  std::vector<std::vector<size_t>> bands;
  for (size_t i : by_size) {
    Pence size = std::llabs(group[i].tx->amount);
    if (bands.empty() || size > std::llabs(group[bands.back().front()].tx->amount) * 13 / 10 + 100) bands.emplace_back();
    bands.back().push_back(i);
  }
  if (bands.size() > 1)
    for (auto& b : bands) {
      std::sort(b.begin(), b.end());
      out.push_back(std::move(b));
    }
  return out;
}

}  // namespace

std::vector<RegularPayment> find_regular_payments(const std::vector<Transaction>& transactions,
                                                  const std::vector<KnownPlanned>& planned, Date today,
                                                  const WorkingDayFn& is_working_day, const RegularHints& hints) {
  // Group by payee, direction and account, in date order.
  std::map<std::tuple<std::string, bool, std::string>, std::vector<Member>> groups;
  for (const auto& t : transactions) {
    if (t.transfer || !t.planned_id.empty() || t.amount == 0) continue;
    CleanText clean = clean_text(t.description, t.payee);
    if (clean.key.empty() || is_cash(clean)) continue;
    groups[{series_word(clean.payee), t.amount > 0, t.account_id}].push_back({&t, std::move(clean)});
  }
  const Finder finder{planned, today, is_working_day, hints};
  std::vector<RegularPayment> found;
  for (auto& [key, group] : groups) {
    if (group.size() < 2) continue;
    std::stable_sort(group.begin(), group.end(), [](const Member& a, const Member& b) {
      return std::tie(a.tx->date, a.tx->id) < std::tie(b.tx->date, b.tx->id);
    });
    std::vector<bool> claimed(group.size(), false);
    const size_t group_first = found.size();
    for (const auto& reading : readings(group)) {
      std::vector<const Member*> ms;
      std::vector<size_t> indexes;
      for (size_t i : reading)
        if (!claimed[i]) ms.push_back(&group[i]), indexes.push_back(i);
      if (ms.size() < 2) continue;
      auto r = finder.look(ms, std::get<1>(key), std::get<2>(key));
      if (!r) continue;
      for (size_t i : indexes)
        if (std::find(r->transaction_ids.begin(), r->transaction_ids.end(), group[i].tx->id) != r->transaction_ids.end())
          claimed[i] = true;
      found.push_back(std::move(*r));
    }
    // A payee paid monthly whose odd months (a bonus, a bigger bill) look yearly: one series.
    const auto rare = [](const RegularPayment& r) { return r.schedule.freq == "quarterly" || r.schedule.freq == "yearly"; };
    const bool often = std::any_of(found.begin() + static_cast<long>(group_first), found.end(),
                                   [&](const RegularPayment& r) { return !rare(r); });
    if (often)
      found.erase(std::remove_if(found.begin() + static_cast<long>(group_first), found.end(), rare), found.end());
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
      const CleanText clean = clean_text(t.description, t.payee);
      const std::string text = clean.key + " " + fold(t.description) + " " + fold(t.payee);
      // Its words, or words in common at an amount not far from it ("SHEFFIELD CC" for "Sheffield
      // City Council", but not "SHEFFIELD CC PARKING" at £4).
      if (has_words(text, words) || (within(item.amount, t.amount, std::max(item.tolerance_pct, 35.0)) &&
                                     share_payee_words(item.match + " " + item.name, clean.payee)))
        payments.push_back(&t);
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
    const bool still_fits = within(item.amount, latest, item.tolerance_pct);
    PriceChange c;
    c.planned_id = item.id;
    c.old_amount = item.amount;
    c.old_tolerance = item.tolerance_pct;
    // Settled on a new amount: two payments when the old one no longer fits,
    // three when it still does and has moved by more than its wobble (a pay that moves a little
    // from month to month has not changed its price).
    const bool moved = std::llabs(latest - item.amount) * 50 > std::llabs(item.amount);
    if (at_new >= (still_fits ? 3u : 2u) && !same(item.amount) && !(still_fits && (item.tolerance_pct > 20 || !moved))) {
      c.new_amount = latest;
      c.since = payments[first_new]->date;
      for (size_t i = first_new; i < payments.size(); ++i) c.transaction_ids.push_back(payments[i]->id);
      c.confidence = at_new >= 3 ? 0.9 : 0.75;
      changes.push_back(std::move(c));
      continue;
    }
    // A bill that varies (energy through the seasons) and has outgrown its room: two of its last
    // three payments outside it. The room grows to hold its last year around their middle.
    const size_t n = payments.size();
    if (n < 3) continue;
    int outside = 0;
    for (size_t i = n - 3; i < n; ++i) outside += !within(item.amount, payments[i]->amount, item.tolerance_pct);
    // At the widest room already, only when it holds none of them: energy in a dear year.
    if (outside < (item.tolerance_pct >= 50 ? 3 : 2)) continue;
    std::vector<Pence> year;
    for (size_t i = n > 12 ? n - 12 : 0; i < n; ++i) year.push_back(payments[i]->amount);
    std::sort(year.begin(), year.end());
    const Pence middle = year[year.size() / 2];
    const double tolerance = room_around(middle, year.front(), year.back());
    if (tolerance <= item.tolerance_pct && same(middle)) continue;
    c.new_amount = middle;
    c.new_tolerance = std::max(tolerance, item.tolerance_pct);
    c.since = payments[n - 3]->date;
    for (size_t i = n - 3; i < n; ++i) c.transaction_ids.push_back(payments[i]->id);
    c.confidence = 0.75;
    changes.push_back(std::move(c));
  }
  return changes;
}

}  // namespace ostrel::ai
