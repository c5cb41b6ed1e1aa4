#pragma once
// Month keys and month starts as they come in, refused with a sentence when they are wrong. The
// budget months themselves are common/budget_month.h, shared with the service's core.
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/budget_month.h"

namespace ostrel::plan {

// "2025-03" -> key; otherwise a sentence ("The month isn't a month: write it like 2025-03.").
Result<MonthKey> parse_month_key(std::string_view text);

// Sentence when `month_start` is not a day from 1 to 28; empty when it is fine.
std::string check_month_start(int month_start);

}  // namespace ostrel::plan
