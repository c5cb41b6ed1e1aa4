#pragma once
// The JSON the plan, month and forecast endpoints send, member for member, and the schedule
// they accept. Ids are already texts here; money is pence; dates and month keys are texts.
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "plan/month_figures.h"
#include "plan/forecast.h"
#include "plan/home.h"
#include "plan/plan.h"
#include "common/result.h"

namespace ostrel::plan::wire {

using json = nlohmann::json;

// The `schedule` member of a planned body, every field checked: a sentence for the first
// problem (a missing or mistyped member included).
Result<Schedule> read_schedule(const json& schedule);
// A month's amount as PUT: {"amount": whole pence, zero or more}.
Result<Pence> read_month_amount(const json& body);

json schedule_json(const Schedule& s);
// A Planned item with `next` (from today) and `last_paid`.
json planned_json(const PlanItem& item, Date today);
// {"due": [...], "today": ...}
json due_json(std::span<const DueEntry> due, Date today);
// The Month summary.
json month_json(const MonthSummary& summary);
// {"suggestions": [...]}
json suggestions_json(std::span<const Suggestion> suggestions);
// The Forecast, `account_names` included.
json forecast_json(const Forecast& forecast);
// Home's `upcoming` list.
json upcoming_json(std::span<const DueEntry> upcoming);

}  // namespace ostrel::plan::wire
