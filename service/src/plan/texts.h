#pragma once
// Money and dates as the home page's alert sentences write them.
#include <string>

#include "common/date.h"

namespace ostrel::plan {

// "£1,234.56"; below zero with the minus sign U+2212: "−£12.00".
std::string money_text(Pence amount);
// "14 Mar"
std::string short_date_text(Date d);
// "1 thing", "3 things"
std::string counted(long long n, const std::string& word);

}  // namespace ostrel::plan
