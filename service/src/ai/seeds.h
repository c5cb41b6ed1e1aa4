#pragma once
// The compiled-in seed knowledge: common UK payees by starter category name, plus the words the
// cleaner needs (payment processors, places, country codes).
#include <string>
#include <unordered_set>
#include <vector>

namespace ostrel::ai {

struct SeedPayee {
  std::string text;      // a payee as a statement shows it ("TESCO STORES")
  std::string category;  // a starter category name ("Groceries")
};

struct Seeds {
  std::vector<SeedPayee> payees;
  std::unordered_set<std::string> processors;  // upper case: "PAYPAL", "SQ", "SUMUP"
  std::vector<std::vector<std::string>> places;  // upper-case words of each place, countries too
  // Seed payees that say what a payment is rather than who it goes to ("SALARY", "CTAX"): they
  // tell the category, never the name.
  std::unordered_set<std::string> generic;
};

// Parsed once, on first use.
const Seeds& seeds();

}  // namespace ostrel::ai
