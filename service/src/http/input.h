#pragma once
// Reading a JSON request body field by field with typed checks (never implicit conversions).
// The first problem found is kept as a refusal naming the field in plain words; later reads
// then give harmless defaults, so a handler reads everything and checks `ok()` once:
//
//   Input in(ctx.body);
//   auto name = in.text("name", "The name", {.max = 100});
//   auto day = in.integer("month_start", "The month start day", 1, 28);
//   if (!in.ok()) return in.refusal();
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "http/reply.h"

namespace ostrel::http {

struct TextRule {
  bool trim = true;          // surrounding white space is not part of the value
  bool allow_empty = false;  // after trimming
  std::size_t max = 200;     // characters (UTF-8 code points)
};

class Input {
 public:
  explicit Input(const json& body) : body_(body) {}

  bool ok() const { return !failed_; }
  const Reply& refusal() const { return refusal_; }
  bool has(std::string_view key) const;

  // Required fields. `label` starts with a capital and names the field: "The name".
  std::string text(std::string_view key, std::string_view label, TextRule rule = {});
  std::string one_of(std::string_view key, std::string_view label,
                     std::initializer_list<std::string_view> allowed);
  bool boolean(std::string_view key, std::string_view label);
  std::int64_t integer(std::string_view key, std::string_view label, std::int64_t min,
                       std::int64_t max);
  double number(std::string_view key, std::string_view label, double min, double max);
  std::string date(std::string_view key, std::string_view label);  // YYYY-MM-DD, a real day
  // An id given as text, or null. A missing field counts as null.
  std::optional<store::Id> id_or_null(std::string_view key, std::string_view label);

  // Optional variants: nullopt when the field is absent (or null).
  std::optional<std::string> optional_text(std::string_view key, std::string_view label,
                                           TextRule rule = {});
  std::optional<bool> optional_boolean(std::string_view key, std::string_view label);

  // Records a refusal of the caller's own (the first one wins).
  void fail(Fault fault, std::string sentence);

 private:
  const json* find(std::string_view key) const;
  const json* required(std::string_view key, std::string_view label);

  const json& body_;
  bool failed_ = false;
  Reply refusal_;
};

// Counts UTF-8 code points; nullopt when the text is not valid UTF-8.
std::optional<std::size_t> utf8_length(std::string_view text);

}  // namespace ostrel::http
