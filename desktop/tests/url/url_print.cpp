// Reads one JSON string a line (so any address fits on one) and prints what parse_url made of it,
// one JSON object a line: {"href": ..., "host": ...} or {"failure": "<message>"}. The differential
// check puts the same addresses to a second parser and compares.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/url.h"

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    auto input = nlohmann::json::parse(line, nullptr, false);
    nlohmann::json out;
    if (!input.is_string()) {
      out = {{"error", "not a JSON string"}};
    } else {
      auto parsed = ostrel::parse_url(input.get<std::string>());
      if (auto* url = std::get_if<ostrel::Url>(&parsed)) {
        out = {{"href", url->serialize()}, {"host", url->host.value_or("")}};
      } else {
        out = {{"failure", std::get<ostrel::UrlError>(parsed).message}};
      }
    }
    std::cout << out.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return 0;
}
