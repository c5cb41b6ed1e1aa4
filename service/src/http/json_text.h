#pragma once
// JSON text written straight into one string, for long answers (the reports, Review, the AI log):
// building them as JSON values first (a map per object) cost more than working out what they
// say. The text is the same as the service's other answers give: compact, members in the order
// written (the callers write them by name, as those answers do), texts escaped by the JSON
// library.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/date.h"

namespace ostrel::http {

class JsonText {
 public:
  JsonText& object();
  JsonText& array();
  JsonText& end();  // of the innermost object or array
  JsonText& key(std::string_view name);  // a plain name: letters and underscores
  JsonText& number(std::int64_t n);
  JsonText& boolean(bool b);
  JsonText& null();
  JsonText& text(std::string_view s);
  JsonText& real(double d);  // as the JSON library writes it
  // JSON text written already (a record kept as JSON by this service), as it is.
  JsonText& raw(std::string_view json);
  JsonText& date(Date d);  // as the wire has it: "2025-01-31"
  // `key(name)` then the value.
  template <class T>
  JsonText& member(std::string_view name, const T& value);

  std::string take() { return std::move(out_); }
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

 private:
  void next();  // the comma before a value, unless it is the first or follows its key
  std::string out_;
  std::vector<char> closers_;
  bool first_ = true;
};

template <class T>
JsonText& JsonText::member(std::string_view name, const T& value) {
  key(name);
  if constexpr (std::is_same_v<T, bool>) return boolean(value);
  else if constexpr (std::is_same_v<T, Date>) return date(value);
  else if constexpr (std::is_integral_v<T>) return number(value);
  else return text(value);
}

}  // namespace ostrel::http
