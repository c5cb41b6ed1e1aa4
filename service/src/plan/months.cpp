#include "plan/months.h"

namespace ostrel::plan {

namespace {
constexpr const char* kBadMonth = "The month isn't a month: write it like 2025-03.";
}  // namespace

Result<MonthKey> parse_month_key(std::string_view text) {
  if (text.size() != 7 || text[4] != '-') return Result<MonthKey>::refuse(kBadMonth);
  int year = 0;
  unsigned month = 0;
  for (int i = 0; i < 7; ++i) {
    if (i == 4) continue;
    char c = text[i];
    if (c < '0' || c > '9') return Result<MonthKey>::refuse(kBadMonth);
    if (i < 4)
      year = year * 10 + (c - '0');
    else
      month = month * 10 + static_cast<unsigned>(c - '0');
  }
  if (year < 1 || month < 1 || month > 12) return Result<MonthKey>::refuse(kBadMonth);
  return MonthKey{year, month};
}

std::string check_month_start(int month_start) {
  if (month_start >= 1 && month_start <= 28) return {};
  return "The budget month must start on a day from 1 to 28.";
}

}  // namespace ostrel::plan
