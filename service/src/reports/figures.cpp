#include "reports/figures.h"

#include <algorithm>
#include <map>

#include "plan/months.h"

namespace ostrel::reports {

namespace {

using plan::CategoryKind;

template <class T>
Result<T> refuse(std::string sentence) {
  return Result<T>::refuse(std::move(sentence));
}

// Counts and uncategorised money per budget month, which the budget arithmetic leaves out.
struct MonthExtras {
  std::map<std::optional<std::string>, std::int64_t> counts;
  Pence uncategorised_in = 0;
  Pence uncategorised_out = 0;
};

}  // namespace

std::vector<MonthFigures> month_figures(const MonthsInput& in) {
  const int n = months_between(in.from, in.to) + 1;
  std::vector<MonthExtras> extras(static_cast<std::size_t>(std::max(n, 0)));
  // The budget arithmetic reads each day's sum per category as if it were one transaction:
  // it only ever adds them up per month.
  // The sums come oldest first, so each month's are one run of `moved`, from start[i] to
  // start[i + 1]: the arithmetic gets only its own month's.
  std::vector<plan::Transaction> moved;
  moved.reserve(in.sums.size());
  std::vector<std::size_t> start(extras.size() + 1, 0);
  for (const DaySum& s : in.sums) {
    const int i = months_between(in.from, budget_month_containing(s.date, in.month_start).key);
    if (i < 0 || i >= n) continue;
    MonthExtras& e = extras[static_cast<std::size_t>(i)];
    e.counts[s.category_id] += s.count;
    if (s.category_id) {
      moved.push_back(plan::Transaction{{}, s.date, s.net, s.category_id, false, {}});
      ++start[static_cast<std::size_t>(i) + 1];
      continue;
    }
    e.uncategorised_in += s.in;
    e.uncategorised_out += s.in - s.net;
  }

  // What the plan expects of each category in each month, from one pass over the whole range:
  // the budget arithmetic would work out every item's dates again for each month.
  std::vector<std::map<std::string, Pence>> planned(extras.size());
  if (n > 0) {
    const Date from = budget_month(in.from, in.month_start).from;
    const Date to = budget_month(in.to, in.month_start).to;
    // Only the dates and amounts are read, so how late counts as late plays no part.
    for (const plan::DueEntry& e : plan::due_dates(in.plan, from, to, in.today, 0)) {
      if (!e.category_id) continue;
      const int i = months_between(in.from, budget_month_containing(e.date, in.month_start).key);
      if (i >= 0 && i < n) planned[static_cast<std::size_t>(i)][*e.category_id] += e.amount;
    }
  }
  std::map<std::string_view, CategoryKind> kinds;
  for (const plan::Category& c : in.categories) kinds.emplace(c.id, c.kind);

  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];

  plan::BudgetData data;
  data.categories = in.categories;
  data.amounts = in.amounts;
  data.month_start = in.month_start;
  data.today = in.today;

  std::vector<MonthFigures> out;
  out.reserve(extras.size());
  for (int i = 0; i < n; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const MonthExtras& e = extras[at];
    data.transactions = std::span(moved).subspan(start[at], start[at + 1] - start[at]);
    const plan::MonthSummary summary = plan::month_summary(data, add_months(in.from, i));
    MonthFigures m;
    m.month = summary.month;
    m.income = summary.totals.income_received + e.uncategorised_in;
    m.spending = summary.totals.spent + e.uncategorised_out;
    m.net = m.income - m.spending;
    const auto& expected = planned[at];
    for (const plan::CategoryLine& line : summary.categories) {
      auto count = e.counts.find(line.category_id);
      const std::int64_t c = count == e.counts.end() ? 0 : count->second;
      Pence budgeted = line.budgeted;
      // With no amount ever set, the month's budget is what the plan expects (money out for
      // spending, money in for income), as the monthly budget counts it.
      if (auto it = expected.find(line.category_id); line.from_plan && it != expected.end()) {
        const bool income = kinds[line.category_id] == CategoryKind::income;
        budgeted = std::max<Pence>(0, income ? it->second : -it->second);
      }
      if (!line.spent && !budgeted && !c) continue;
      m.categories.push_back(CategoryMonth{line.category_id, line.spent, budgeted, c});
    }
    if (auto none = e.counts.find(std::nullopt); none != e.counts.end())
      m.categories.push_back(CategoryMonth{std::nullopt, e.uncategorised_out, 0, none->second});
    out.push_back(std::move(m));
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
