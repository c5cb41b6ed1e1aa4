#pragma once
// Text compiled into the program from service/migrations/ and service/data/.
#include <string_view>
#include <vector>

namespace ostrel::store {

struct Migration {
  int number;             // from the file name's numeric prefix; applied in ascending order
  std::string_view name;  // the file name, for the log
  std::string_view sql;
  std::string_view postgresql;  // its PostgreSQL form; empty when the SQL above serves both
};

const std::vector<Migration>& migrations();

// The starter set of UK household categories, as JSON: {"groups": [{"name", "categories": […]}]}.
std::string_view starter_categories_json();

}  // namespace ostrel::store
