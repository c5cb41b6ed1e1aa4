#pragma once
// The starter categories as a test budget has them: ids "c-<name>".
#include <string>
#include <vector>

#include "ai/types.h"

namespace ostrel::ai::testing {

inline std::vector<Category> starter_categories() {
  const char* income[] = {"Salary", "Benefits", "Other income"};
  const char* spending[] = {"Rent or mortgage", "Council tax", "Energy", "Water", "Phone and internet",
                            "Insurance", "Subscriptions", "Groceries", "Transport", "Health",
                            "Personal care", "Household", "Childcare", "Eating out", "Takeaways",
                            "Shopping", "Entertainment", "Holidays", "Gifts", "Savings",
                            "Debt repayments", "Cash", "Fees and charges", "Other spending"};
  std::vector<Category> out;
  for (const char* n : income) out.push_back({std::string("c-") + n, n, true});
  for (const char* n : spending) out.push_back({std::string("c-") + n, n, false});
  return out;
}

}  // namespace ostrel::ai::testing
