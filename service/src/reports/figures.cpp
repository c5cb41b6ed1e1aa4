#include "reports/figures.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "plan/months.h"
#include "plan/schedule.h"

namespace ostrel::reports {

namespace {

using plan::CategoryKind;

template <class T>
Result<T> refuse(std::string sentence) {
  return Result<T>::refuse(std::move(sentence));
}

// One budget month's sums by the category's place in the list, and what the category lines
// leave out: uncategorised money and how many transactions.
struct MonthSums {
  std::vector<Pence> net;
  std::vector<Pence> planned;  // what the plan expects, signed
  std::vector<std::int64_t> counts;
  std::int64_t uncategorised_count = 0;
  Pence uncategorised_in = 0;
  Pence uncategorised_out = 0;
};

}  // namespace

// The arithmetic is the monthly budget's (plan::month_summary), done here for all the
// months in one pass rather than month by month over the same sums; the tests hold the two
// pages to the same figures.
std::vector<MonthFigures> month_figures(const MonthsInput& in) {
  const int n = std::max(months_between(in.from, in.to) + 1, 0);
  const std::size_t k = in.categories.size();
  std::unordered_map<std::string_view, std::size_t> place;
  for (const plan::Category& c : in.categories) place.emplace(c.id, place.size());
  std::vector<MonthSums> months(static_cast<std::size_t>(n));
  for (MonthSums& m : months) {
    m.net.assign(k, 0);
    m.planned.assign(k, 0);
    m.counts.assign(k, 0);
  }
  auto month_of = [&](Date d) {
    return months_between(in.from, budget_month_containing(d, in.month_start).key);
  };

  for (const DaySum& s : in.sums) {
    const int i = month_of(s.date);
    if (i < 0 || i >= n) continue;
    MonthSums& m = months[static_cast<std::size_t>(i)];
    if (!s.category_id) {
      m.uncategorised_count += s.count;
      m.uncategorised_in += s.in;
      m.uncategorised_out += s.in - s.net;
      continue;
    }
    auto it = place.find(*s.category_id);
    if (it == place.end()) continue;  // not one of the budget's: the budget leaves it out too
    m.net[it->second] += s.net;
    m.counts[it->second] += s.count;
  }

  // What the plan expects of each category in each month, from one pass over the whole range.
  // Only the dates and amounts count here, so paid or late plays no part.
  if (n > 0) {
    const Date from = budget_month(in.from, in.month_start).from;
    const Date to = budget_month(in.to, in.month_start).to;
    for (const plan::PlanItem& item : in.plan) {
      if (!item.active || !item.category_id) continue;
      auto it = place.find(*item.category_id);
      if (it == place.end()) continue;
      for (Date d : plan::schedule_dates(item.schedule, from, to)) {
        const int i = month_of(d);
        if (i >= 0 && i < n) months[static_cast<std::size_t>(i)].planned[it->second] += item.amount;
      }
    }
  }

  // An amount carries on until changed: the latest set in the month or before wins, and of two
  // set for the same month the later one given.
  std::vector<const plan::SetAmount*> amounts;
  for (const plan::SetAmount& a : in.amounts) amounts.push_back(&a);
  std::stable_sort(amounts.begin(), amounts.end(),
                   [](const plan::SetAmount* a, const plan::SetAmount* b) { return a->month < b->month; });
  std::vector<const plan::SetAmount*> latest(k, nullptr);
  std::size_t next_amount = 0;

  std::vector<MonthFigures> out;
  out.reserve(months.size());
  for (int i = 0; i < n; ++i) {
    const MonthKey key = add_months(in.from, i);
    for (; next_amount < amounts.size() && amounts[next_amount]->month <= key; ++next_amount) {
      auto it = place.find(amounts[next_amount]->category_id);
      if (it != place.end()) latest[it->second] = amounts[next_amount];
    }
    const MonthSums& m = months[static_cast<std::size_t>(i)];
    MonthFigures f;
    f.month = budget_month(key, in.month_start);
    for (std::size_t c = 0; c < k; ++c) {
      const plan::Category& category = in.categories[c];
      const Pence spent = plan::size_for(category.kind, m.net[c]);
      if (category.archived && spent == 0) continue;
      // With no amount ever set, the month's budget is what the plan expects.
      const Pence budgeted = latest[c] ? latest[c]->amount : plan::size_for(category.kind, m.planned[c]);
      (category.kind == CategoryKind::income ? f.income : f.spending) += spent;
      if (!spent && !budgeted && !m.counts[c]) continue;
      f.categories.push_back(CategoryMonth{category.id, spent, budgeted, m.counts[c]});
    }
    f.income += m.uncategorised_in;
    f.spending += m.uncategorised_out;
    f.net = f.income - f.spending;
    if (m.uncategorised_count)
      f.categories.push_back(CategoryMonth{std::nullopt, m.uncategorised_out, 0, m.uncategorised_count});
    out.push_back(std::move(f));
  }
  return out;
}

Balances balance_figures(Date from, std::span<const std::pair<std::string, Pence>> accounts,
                         std::span<const AccountChange> changes) {
  Balances out;
  std::map<std::string_view, std::size_t> index;
  for (const auto& [id, balance] : accounts) {
    index.emplace(id, out.start.size());
    out.start.push_back(balance);
    out.start_total += balance;
  }
  out.lowest = out.start_total;
  out.lowest_date = from;
  std::vector<Pence> now = out.start;
  Pence total = out.start_total;
  for (std::size_t i = 0; i < changes.size();) {
    const Date day = changes[i].date;
    for (; i < changes.size() && changes[i].date == day; ++i) {
      auto it = index.find(changes[i].account_id);
      if (it == index.end()) continue;
      now[it->second] += changes[i].change;
      total += changes[i].change;
    }
    out.days.push_back(BalanceDay{day, total, now});
    // The first day's own end replaces the start: the lowest is always a day's end in range.
    if (total < out.lowest || day == from) {
      out.lowest = total;
      out.lowest_date = day;
    }
  }
  return out;
}

Result<std::pair<MonthKey, MonthKey>> read_month_range(
    std::optional<std::string_view> from, std::optional<std::string_view> to) {
  using Range = std::pair<MonthKey, MonthKey>;
  if (!from || !to) return refuse<Range>("Say which months to show: from and to, like 2025-01.");
  auto first = plan::parse_month_key(*from);
  if (!first) return refuse<Range>("The first month isn't a month: write it like 2025-01.");
  auto last = plan::parse_month_key(*to);
  if (!last) return refuse<Range>("The last month isn't a month: write it like 2025-12.");
  if (*last < *first) return refuse<Range>("The last month is before the first month.");
  if (months_between(*first, *last) >= most_months)
    return refuse<Range>("A report covers at most 36 months.");
  return Range{*first, *last};
}

Result<std::pair<Date, Date>> read_day_range(std::optional<std::string_view> from,
                                                       std::optional<std::string_view> to) {
  using Range = std::pair<Date, Date>;
  if (!from || !to) return refuse<Range>("Say which days to show: from and to, like 2025-01-31.");
  auto first = parse_date(*from);
  if (!first) return refuse<Range>("The first day isn't a date: write it like 2025-01-31.");
  auto last = parse_date(*to);
  if (!last) return refuse<Range>("The last day isn't a date: write it like 2025-01-31.");
  if (*last < *first) return refuse<Range>("The last day is before the first day.");
  const auto ym = first->year() / first->month();
  const Date limit = clamp_day(ym + std::chrono::years{most_years},
                               static_cast<int>(static_cast<unsigned>(first->day())));
  if (*last >= limit) return refuse<Range>("A report covers at most 3 years.");
  return Range{*first, *last};
}

}  // namespace ostrel::reports
