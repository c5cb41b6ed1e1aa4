#include "plan/texts.h"

namespace ostrel::plan {

std::string money_text(Pence amount) {
  const bool negative = amount < 0;
  // Unsigned, so the most negative amount still has a size.
  unsigned long long size = negative ? 0ULL - static_cast<unsigned long long>(amount)
                                     : static_cast<unsigned long long>(amount);
  const std::string pounds = std::to_string(size / 100);
  const unsigned pence = static_cast<unsigned>(size % 100);
  std::string out = negative ? "\u2212\u00a3" : "\u00a3";
  for (std::size_t i = 0; i < pounds.size(); ++i) {
    if (i > 0 && (pounds.size() - i) % 3 == 0) out += ',';
    out += pounds[i];
  }
  out += std::string(".") + static_cast<char>('0' + pence / 10) + static_cast<char>('0' + pence % 10);
  return out;
}

std::string short_date_text(Date d) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return std::to_string(static_cast<unsigned>(d.day())) + " " +
         months[static_cast<unsigned>(d.month()) - 1];
}

std::string counted(long long n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace ostrel::plan
