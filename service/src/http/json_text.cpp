#include "http/json_text.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace ostrel::http {

void JsonText::next() {
  if (!first_) out_ += ',';
  first_ = false;
}

JsonText& JsonText::object() {
  next();
  out_ += '{';
  closers_.push_back('}');
  first_ = true;
  return *this;
}

JsonText& JsonText::array() {
  next();
  out_ += '[';
  closers_.push_back(']');
  first_ = true;
  return *this;
}

JsonText& JsonText::end() {
  out_ += closers_.back();
  closers_.pop_back();
  first_ = false;
  return *this;
}

JsonText& JsonText::key(std::string_view name) {
  next();
  out_ += '"';
  out_ += name;
  out_ += "\":";
  first_ = true;  // the value that follows takes no comma
  return *this;
}

JsonText& JsonText::number(std::int64_t n) {
  next();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, end);
  return *this;
}

JsonText& JsonText::boolean(bool b) {
  next();
  out_ += b ? "true" : "false";
  return *this;
}

JsonText& JsonText::null() {
  next();
  out_ += "null";
  return *this;
}

JsonText& JsonText::text(std::string_view s) {
  next();
  // Printable ASCII without quote or backslash goes as it is (ids, dates, most names); anything
  // else is the library's to escape, so control characters and broken UTF-8 come out as in
  // every other answer.
  bool plain = true;
  for (char ch : s)
    if (ch < 0x20 || ch > 0x7e || ch == '"' || ch == '\\') plain = false;
  if (!plain) {
    out_ += nlohmann::json(std::string(s)).dump(-1, ' ', false,
                                                nlohmann::json::error_handler_t::replace);
    return *this;
  }
  out_ += '"';
  out_ += s;
  out_ += '"';
  return *this;
}

JsonText& JsonText::real(double d) {
  next();
  out_ += nlohmann::json(d).dump();
  return *this;
}

JsonText& JsonText::raw(std::string_view json) {
  next();
  out_ += json;
  return *this;
}

JsonText& JsonText::date(Date d) {
  const int year = static_cast<int>(d.year());
  if (year < 0 || year > 9999) return text(format_date(d));
  next();
  // By hand rather than format_date's printf: a report writes a thousand of them.
  const auto month = static_cast<unsigned>(d.month());
  const auto day = static_cast<unsigned>(d.day());
  const char text[] = {'"',
                       static_cast<char>('0' + year / 1000),
                       static_cast<char>('0' + year / 100 % 10),
                       static_cast<char>('0' + year / 10 % 10),
                       static_cast<char>('0' + year % 10),
                       '-',
                       static_cast<char>('0' + month / 10),
                       static_cast<char>('0' + month % 10),
                       '-',
                       static_cast<char>('0' + day / 10),
                       static_cast<char>('0' + day % 10),
                       '"'};
  out_.append(text, sizeof text);
  return *this;
}

}  // namespace ostrel::http
