#include "plan/plan.h"

#include <algorithm>

namespace ostrel::plan {

const PaidDate* PlanItem::paid_for(Date due) const {
  for (const PaidDate& p : paid)
    if (p.due == due) return &p;
  return nullptr;
}

MatchWindow match_window(int late_days) {
  late_days = std::max(0, late_days);
  return MatchWindow{5, late_days + 14};
}

bool is_late(Date due, Date today, int late_days) {
  return days_between(due, today) > std::max(0, late_days);
}

bool still_expected(Date due, Date today, int late_days) {
  return days_between(due, today) <= match_window(late_days).after_days;
}

std::vector<DueEntry> due_dates(std::span<const PlanItem> items, Date from, Date to, Date today,
                                int late_days) {
  std::vector<DueEntry> out;
  for (const PlanItem& item : items) {
    if (!item.active) continue;
    for (Date d : schedule_dates(item.schedule, from, to)) {
      DueEntry e{d, item.id, item.name, item.amount, item.category_id, item.account_id, {}, false};
      if (const PaidDate* p = item.paid_for(d))
        e.paid_by = p->transaction_id;
      else
        e.late = is_late(d, today, late_days);
      out.push_back(std::move(e));
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const DueEntry& a, const DueEntry& b) {
    if (a.date != b.date) return a.date < b.date;
    return a.name < b.name;
  });
  return out;
}

std::vector<DueEntry> upcoming(std::span<const PlanItem> items, Date today, int late_days,
                               int days) {
  std::vector<DueEntry> out = due_dates(items, today, add_days(today, days - 1), today, late_days);
  std::erase_if(out, [](const DueEntry& e) { return e.paid_by.has_value(); });
  return out;
}

std::optional<Date> next_due(const PlanItem& item, Date today) {
  return next_date(item.schedule, today);
}

std::optional<PaidDate> last_paid(const PlanItem& item) {
  if (item.paid.empty()) return std::nullopt;
  return *std::max_element(item.paid.begin(), item.paid.end(),
                           [](const PaidDate& a, const PaidDate& b) { return a.date < b.date; });
}

}  // namespace ostrel::plan
