#pragma once
// What the pure libraries answer: either the value, or one sentence for the user that names
// what was wrong ("The end date is before the first date."). The wiring's own form, with the
// kind of fault, is http::Answer (http/refusal.h).
#include <optional>
#include <string>
#include <utility>

namespace ostrel {

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose, like a return
  static Result refuse(std::string sentence) {
    Result r;
    r.error_ = std::move(sentence);
    return r;
  }

  explicit operator bool() const { return value_.has_value(); }
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return &*value_; }
  // Empty when there is a value.
  const std::string& error() const { return error_; }

 private:
  Result() = default;
  std::optional<T> value_;
  std::string error_;
};

}  // namespace ostrel
