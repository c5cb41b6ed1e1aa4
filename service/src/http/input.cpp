#include "http/input.h"

#include <charconv>
#include <cmath>

#include "common/date.h"

namespace ostrel::http {

namespace {

std::string_view trimmed(std::string_view s) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

int status_of(Fault fault) {
  switch (fault) {
    case Fault::bad_request: return 400;
    case Fault::unauthorised: return 401;
    case Fault::forbidden: return 403;
    case Fault::not_found: return 404;
    case Fault::conflict: return 409;
    case Fault::too_large: return 413;
    case Fault::unprocessable: return 422;
    case Fault::unavailable: return 503;
    case Fault::internal: return 500;
  }
  return 500;
}

Reply refusal(store::Failure failure, std::string_view what) {
  std::string thing(what);
  switch (failure) {
    case store::Failure::not_found:
      return Reply::refuse(Fault::not_found, "There's no such " + thing + ".");
    case store::Failure::duplicate:
      return Reply::refuse(Fault::conflict, "There is already a " + thing + " with that name.");
    case store::Failure::not_empty:
      return Reply::refuse(Fault::conflict,
                           "That " + thing + " has transactions, so it can only be archived.");
  }
  return Reply::refuse(Fault::internal, "Something went wrong on our side. Please try again.");
}

std::optional<store::Id> id_from_text(std::string_view text) {
  if (text.empty() || text.size() > 18 || text[0] == '0') return std::nullopt;
  store::Id id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc{} || end != text.data() + text.size() || id <= 0) return std::nullopt;
  return id;
}

std::optional<std::size_t> utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return std::nullopt;
    i += n;
    ++count;
  }
  return count;
}

bool Input::has(std::string_view key) const {
  const json* v = find(key);
  return v && !v->is_null();
}

void Input::fail(Fault fault, std::string sentence) {
  if (failed_) return;
  failed_ = true;
  refusal_ = Reply::refuse(fault, std::move(sentence));
}

const json* Input::find(std::string_view key) const {
  if (!body_.is_object()) return nullptr;
  auto it = body_.find(key);
  return it == body_.end() ? nullptr : &*it;
}

const json* Input::required(std::string_view key, std::string_view label) {
  if (failed_) return nullptr;
  const json* v = find(key);
  if (!v || v->is_null()) {
    fail(Fault::bad_request, std::string(label) + " is missing.");
    return nullptr;
  }
  return v;
}

std::string Input::text(std::string_view key, std::string_view label, TextRule rule) {
  const json* v = required(key, label);
  if (!v) return {};
  if (!v->is_string()) {
    fail(Fault::bad_request, std::string(label) + " must be text.");
    return {};
  }
  std::string_view raw = v->get_ref<const std::string&>();
  std::string value(rule.trim ? trimmed(raw) : raw);
  auto length = utf8_length(value);
  if (!length) {
    fail(Fault::bad_request, std::string(label) + " must be text.");
    return {};
  }
  if (*length == 0 && !rule.allow_empty) {
    fail(Fault::unprocessable, std::string(label) + " can't be empty.");
    return {};
  }
  if (*length > rule.max) {
    fail(Fault::unprocessable,
         std::string(label) + " is too long (at most " + std::to_string(rule.max) + " characters).");
    return {};
  }
  return value;
}

std::optional<std::string> Input::optional_text(std::string_view key, std::string_view label,
                                                TextRule rule) {
  if (failed_ || !has(key)) return std::nullopt;
  auto value = text(key, label, rule);
  if (failed_) return std::nullopt;
  return value;
}

std::string Input::one_of(std::string_view key, std::string_view label,
                          std::initializer_list<std::string_view> allowed) {
  const json* v = required(key, label);
  if (!v) return {};
  if (!v->is_string()) {
    fail(Fault::bad_request, std::string(label) + " must be text.");
    return {};
  }
  const auto& value = v->get_ref<const std::string&>();
  for (auto a : allowed)
    if (value == a) return value;
  std::string list;
  std::size_t i = 0;
  for (auto a : allowed) {
    if (i > 0) list += (i + 1 == allowed.size()) ? " or " : ", ";
    list += "\"" + std::string(a) + "\"";
    ++i;
  }
  fail(Fault::unprocessable, std::string(label) + " must be " + list + ".");
  return {};
}

bool Input::boolean(std::string_view key, std::string_view label) {
  const json* v = required(key, label);
  if (!v) return false;
  if (!v->is_boolean()) {
    fail(Fault::bad_request, std::string(label) + " must be true or false.");
    return false;
  }
  return v->get<bool>();
}

std::optional<bool> Input::optional_boolean(std::string_view key, std::string_view label) {
  if (failed_ || !has(key)) return std::nullopt;
  bool value = boolean(key, label);
  if (failed_) return std::nullopt;
  return value;
}

std::int64_t Input::integer(std::string_view key, std::string_view label, std::int64_t min,
                            std::int64_t max) {
  const json* v = required(key, label);
  if (!v) return min;
  if (!v->is_number_integer()) {
    fail(Fault::bad_request, std::string(label) + " must be a whole number.");
    return min;
  }
  bool fits = v->is_number_unsigned() ? v->get<std::uint64_t>() <= static_cast<std::uint64_t>(max)
                                      : v->get<std::int64_t>() <= max;
  std::int64_t value = fits ? v->get<std::int64_t>() : max;
  if (!fits || value < min) {
    fail(Fault::unprocessable, std::string(label) + " must be between " + std::to_string(min) +
                                   " and " + std::to_string(max) + ".");
    return min;
  }
  return value;
}

double Input::number(std::string_view key, std::string_view label, double min, double max) {
  const json* v = required(key, label);
  if (!v) return min;
  if (!v->is_number()) {
    fail(Fault::bad_request, std::string(label) + " must be a number.");
    return min;
  }
  double value = v->get<double>();
  if (!std::isfinite(value) || value < min || value > max) {
    auto show = [](double d) {
      std::string s = std::to_string(d);
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
      return s;
    };
    fail(Fault::unprocessable,
         std::string(label) + " must be between " + show(min) + " and " + show(max) + ".");
    return min;
  }
  return value;
}

std::string Input::date(std::string_view key, std::string_view label) {
  const json* v = required(key, label);
  if (!v) return {};
  if (!v->is_string()) {
    fail(Fault::bad_request, std::string(label) + " must be a date like 2025-03-14.");
    return {};
  }
  const auto& value = v->get_ref<const std::string&>();
  auto parsed = parse_date(value);
  if (!parsed) {
    fail(Fault::unprocessable, std::string(label) + " isn't a real date.");
    return {};
  }
  return format_date(*parsed);
}

std::optional<store::Id> Input::id_or_null(std::string_view key, std::string_view label) {
  if (failed_) return std::nullopt;
  const json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    fail(Fault::bad_request, std::string(label) + " must be an id (text) or null.");
    return std::nullopt;
  }
  const auto& text = v->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;  // the form's empty choice means none
  auto id = id_from_text(text);
  if (!id) {
    fail(Fault::unprocessable, std::string(label) + " doesn't exist in this budget.");
    return std::nullopt;
  }
  return id;
}

}  // namespace ostrel::http
