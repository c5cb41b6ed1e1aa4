#pragma once
// The service's own sentences share these: money as people read it, counted words and lists.
#include <string>
#include <vector>

#include "common/date.h"

namespace ostrel {

// "£1,234.56"; below zero with the minus sign U+2212: "−£12.00". Every amount has a text, the
// most negative one included.
std::string money_text(Pence amount);
// "1 thing", "3 things"; `many` when the plural is not the word with an s ("1 day is", …).
std::string counted(long long n, const std::string& one, const std::string& many = {});
// "A", "A and B", "A, B and C".
std::string join_and(const std::vector<std::string>& parts);

}  // namespace ostrel
