#pragma once
// Dates as the home page's alert sentences write them (money: common/text.h).
#include <string>

#include "common/date.h"

namespace ostrel::plan {

// "14 Mar"
std::string short_date_text(Date d);

}  // namespace ostrel::plan
