// The WHATWG URL standard's basic parser for absolute addresses (no base, no setters). The
// policies decide on what it says, so it must read every address as the web view will; the tests
// hold it to the standard's cases and to a second implementation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ostrel {

struct Url {
  std::string scheme;    // lower case, without the colon
  std::string username;  // percent-encoded as serialized
  std::string password;
  std::optional<std::string> host;  // serialized: lower case, IDNA ASCII form, [v6], dotted v4
  std::optional<int> port;          // absent when empty or the scheme's default
  std::string path;                 // serialized path ("/" at least for special schemes)
  std::optional<std::string> query;     // without the "?"
  std::optional<std::string> fragment;  // without the "#"

  std::string serialize() const;
  // The first value of `key` in the query, form-decoded; nullopt when the key is absent.
  std::optional<std::string> query_value(std::string_view key) const;
};

struct UrlError {
  std::string message;
};

using UrlResult = std::variant<Url, UrlError>;

UrlResult parse_url(std::string_view input);

}  // namespace ostrel
