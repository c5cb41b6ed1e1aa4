#include "plan/json.h"

#include "common/text.h"

#include <utility>

namespace ostrel::plan::wire {

namespace {

json optional_text(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

json totals_json(const MonthTotals& t) {
  return {{"income_budgeted", t.income_budgeted},
          {"income_received", t.income_received},
          {"income_planned_left", t.income_planned_left},
          {"budgeted", t.budgeted},
          {"spent", t.spent},
          {"planned_left", t.planned_left},
          {"uncategorised_out", t.uncategorised_out}};
}

}  // namespace

Result<Schedule> read_schedule(const json& schedule) {
  using R = Result<Schedule>;
  if (!schedule.is_object()) return R::refuse("The schedule is missing.");
  ScheduleFields f;
  const json* freq = member(schedule, "freq");
  if (freq && freq->is_string()) f.freq = freq->get<std::string>();
  if (const json* start = member(schedule, "start")) {
    if (!start->is_string()) return R::refuse("The first date isn't a real date.");
    f.start = start->get<std::string>();
  }
  if (const json* end = member(schedule, "end")) {
    if (!end->is_string()) return R::refuse("The end date isn't a real date.");
    f.end = end->get<std::string>();
  }
  if (const json* day = member(schedule, "day")) {
    if (!day->is_number_integer() || day->get<std::int64_t>() < -1 || day->get<std::int64_t>() > 31)
      return R::refuse("The day of the month must be from 1 to 31, or the last day.");
    f.day = static_cast<int>(day->get<std::int64_t>());
  }
  if (const json* lw = member(schedule, "last_working")) {
    if (!lw->is_boolean()) return R::refuse("Last working day must be true or false.");
    f.last_working = lw->get<bool>();
  }
  if (const json* shift = member(schedule, "shift")) {
    if (!shift->is_string())
      return R::refuse("On a weekend or bank holiday must be none, before or after.");
    f.shift = shift->get<std::string>();
  }
  return make_schedule(f);
}

Result<Pence> read_month_amount(const json& body) {
  const json* amount = member(body, "amount");
  if (!amount || !amount->is_number_integer() || amount->get<std::int64_t>() < 0)
    return Result<Pence>::refuse("The amount must be a whole number of pence, zero or more.");
  if (amount->is_number_unsigned() ? amount->get<std::uint64_t>() > std::uint64_t{largest_pence}
                                   : amount->get<std::int64_t>() > largest_pence)
    return Result<Pence>::refuse("The amount must be at most " + money_text(largest_pence) + ".");
  return amount->get<std::int64_t>();
}

json schedule_json(const Schedule& s) {
  return {{"freq", frequency_key(s.freq)},
          {"start", format_date(s.start)},
          {"end", s.end ? json(format_date(*s.end)) : json(nullptr)},
          {"day", s.day ? json(*s.day) : json(nullptr)},
          {"last_working", s.last_working},
          {"shift", shift_key(s.shift)}};
}

json planned_json(const PlanItem& item, Date today) {
  json next = nullptr;
  if (auto d = next_due(item, today)) next = {{"date", format_date(*d)}};
  json paid = nullptr;
  if (auto p = last_paid(item)) paid = {{"date", format_date(p->date)}, {"amount", p->amount}};
  return {{"id", item.id},
          {"name", item.name},
          {"amount", item.amount},
          {"schedule", schedule_json(item.schedule)},
          {"category_id", optional_text(item.category_id)},
          {"account_id", optional_text(item.account_id)},
          {"match", item.match},
          {"tolerance_pct", item.tolerance_pct},
          {"active", item.active},
          {"created_by", item.created_by},
          {"next", next},
          {"last_paid", paid}};
}

json due_json(std::span<const DueEntry> due, Date today) {
  json list = json::array();
  for (const DueEntry& e : due)
    list.push_back({{"date", format_date(e.date)},
                    {"planned_id", e.planned_id},
                    {"name", e.name},
                    {"amount", e.amount},
                    {"paid_by", optional_text(e.paid_by)},
                    {"late", e.late}});
  return {{"due", std::move(list)}, {"today", format_date(today)}};
}

json month_json(const MonthSummary& summary) {
  json lines = json::array();
  for (const CategoryLine& l : summary.categories)
    lines.push_back({{"category_id", l.category_id},
                     {"budgeted", l.budgeted},
                     {"spent", l.spent},
                     {"planned_left", l.planned_left},
                     {"left", l.left},
                     {"status", l.status},
                     {"from_plan", l.from_plan},
                     {"set_by", l.set_by}});
  return {{"month", format_month_key(summary.month.key)},
          {"from", format_date(summary.month.from)},
          {"to", format_date(summary.month.to)},
          {"previous", format_month_key(summary.previous)},
          {"next", format_month_key(summary.next)},
          {"totals", totals_json(summary.totals)},
          {"categories", std::move(lines)}};
}

json suggestions_json(std::span<const Suggestion> suggestions) {
  json list = json::array();
  for (const Suggestion& s : suggestions)
    list.push_back({{"category_id", s.category_id},
                    {"current", s.current},
                    {"average", s.average},
                    {"planned", s.planned},
                    {"suggested", s.suggested}});
  return {{"suggestions", std::move(list)}};
}

// A year of days: lists are moved into their parents, never copied.
json forecast_json(const Forecast& f) {
  json month_ends = json::array();
  for (const MonthEnd& m : f.month_ends)
    month_ends.push_back({{"month", format_month_key(m.month)}, {"balance", m.balance}});
  // Member by member: brace lists build a temporary pair for each member, which doubled the
  // time the days took.
  json days = json::array();
  days.get_ref<json::array_t&>().reserve(f.days.size());
  for (const ForecastDay& d : f.days) {
    json items = json::array();
    for (const ForecastItem& i : d.items) {
      json& item = items.emplace_back(json::object());
      item["name"] = i.name;
      item["amount"] = i.amount;
      item["kind"] = i.kind;
    }
    json& day = days.emplace_back(json::object());
    day["date"] = format_date(d.date);
    day["balance"] = d.balance;
    day["items"] = std::move(items);
  }
  json accounts = json::array();
  json names = json::object();
  for (const AccountForecast& a : f.accounts) {
    accounts.push_back({{"id", a.id}, {"balance", a.balance}, {"end", a.end}});
    names[a.id] = a.name;
  }
  return {{"start_balance", f.start_balance},
          {"month_ends", std::move(month_ends)},
          {"lowest", {{"balance", f.lowest_balance}, {"date", format_date(f.lowest_date)}}},
          {"days", std::move(days)},
          {"accounts", std::move(accounts)},
          {"account_names", std::move(names)},
          {"to", format_date(f.to)}};
}

json upcoming_json(std::span<const DueEntry> upcoming) {
  json list = json::array();
  for (const DueEntry& e : upcoming)
    list.push_back({{"date", format_date(e.date)}, {"name", e.name}, {"amount", e.amount}});
  return list;
}

}  // namespace ostrel::plan::wire
