#include "plan/wiring/texts.h"

namespace ostrel::plan {

std::string short_date_text(Date d) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return std::to_string(static_cast<unsigned>(d.day())) + " " +
         months[static_cast<unsigned>(d.month()) - 1];
}

}  // namespace ostrel::plan
