#pragma once
#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "common/date.h"

namespace ostrel::ai::testing {

inline Date d(std::string_view text) { return *parse_date(text); }

// Weekends and a few England and Wales bank holidays of 2024 to 2026.
inline bool working_day(Date day) {
  static const std::vector<Date> holidays = {
      d("2024-04-01"), d("2024-12-25"), d("2024-12-26"), d("2025-01-01"), d("2025-04-18"), d("2025-04-21"),
      d("2025-05-05"), d("2025-05-26"), d("2025-08-25"), d("2025-12-25"), d("2025-12-26"),
      d("2026-01-01"), d("2026-04-03"), d("2026-04-06"), d("2026-05-04"), d("2026-05-25")};
  return !is_weekend(day) && std::find(holidays.begin(), holidays.end(), day) == holidays.end();
}

}  // namespace ostrel::ai::testing
