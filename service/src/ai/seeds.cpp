#include "ai/seeds.h"

#include <nlohmann/json.hpp>
#include <sstream>

namespace ostrel::ai {

extern const char* const kMerchantSeedsJson;

namespace {

std::vector<std::string> split_words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

Seeds parse_seeds() {
  // The file is ours and compiled in: a parse failure is a build fault, so let it throw.
  const auto j = nlohmann::json::parse(kMerchantSeedsJson);
  Seeds s;
  for (const auto& [category, payees] : j.at("categories").items())
    for (const auto& p : payees) s.payees.push_back({p.get<std::string>(), category});
  for (const auto& p : j.at("processors")) s.processors.insert(p.get<std::string>());
  for (const auto& p : j.at("generic")) s.generic.insert(p.get<std::string>());
  for (const char* key : {"places", "countries"})
    for (const auto& p : j.at(key)) s.places.push_back(split_words(p.get<std::string>()));
  return s;
}

}  // namespace

const Seeds& seeds() {
  static const Seeds s = parse_seeds();
  return s;
}

}  // namespace ostrel::ai
