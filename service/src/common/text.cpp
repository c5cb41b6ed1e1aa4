#include "common/text.h"

namespace ostrel {

std::string money_text(Pence amount) {
  const bool negative = amount < 0;
  // Unsigned, so the most negative amount still has a size.
  const unsigned long long size = negative ? 0ULL - static_cast<unsigned long long>(amount)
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

std::string counted(long long n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many.empty() ? one + "s" : many);
}

std::string join_and(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += i + 1 == parts.size() ? " and " : ", ";
    out += parts[i];
  }
  return out;
}

}  // namespace ostrel
