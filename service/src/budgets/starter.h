#pragma once
// The starter set of UK household categories offered at first-run setup.
#include <vector>

#include "store/budgets.h"

namespace ostrel::budgets {

// Read once from the data compiled into the program.
const std::vector<store::StarterGroup>& starter_groups();

}  // namespace ostrel::budgets
