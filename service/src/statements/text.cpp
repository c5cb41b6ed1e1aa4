#include "statements/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

namespace ostrel::statements {
namespace {

// Windows-1252 0x80..0x9F; 0 where the code page leaves a hole.
constexpr std::array<char32_t, 32> cp1252_high = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (extra < 0 || (c >= 0xF5)) return false;
    if (i + extra >= s.size()) return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

std::optional<std::string> from_utf16(std::string_view s, bool little) {
  std::string out;
  out.reserve(s.size() / 2);
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    auto a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
    char32_t u = little ? (a | (b << 8)) : ((a << 8) | b);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < s.size()) {
      auto c = static_cast<unsigned char>(s[i + 2]), d = static_cast<unsigned char>(s[i + 3]);
      char32_t lo = little ? (c | (d << 8)) : ((c << 8) | d);
      if (lo >= 0xDC00 && lo < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      } else {
        u = 0xFFFD;
      }
    } else if (u >= 0xD800 && u < 0xE000) {
      u = 0xFFFD;
    }
    if (u == 0) return std::nullopt;
    put_utf8(out, u);
  }
  return out;
}

bool is_space_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
    len = 1;
    return true;
  }
  if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0) {
    len = 2;
    return true;
  }
  return false;
}

bool starts_with_ci(std::string_view s, std::string_view p) {
  if (s.size() < p.size()) return false;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != p[i]) return false;
  return true;
}
bool ends_with_ci(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && starts_with_ci(s.substr(s.size() - p.size()), p);
}

// A small number of a date; -1 when it has more digits than any part of a date.
int to_int(std::string_view digits) {
  if (digits.size() > 4) return -1;
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool all_alpha(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

std::optional<Date> make_date(int y, int m, int d, std::size_t year_digits) {
  if (year_digits == 2) y += y < 70 ? 2000 : 1900;
  else if (year_digits != 4) return std::nullopt;
  if (y < 1970 || y > 2100 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  Date date{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
            std::chrono::day{static_cast<unsigned>(d)}};
  if (!date.ok()) return std::nullopt;
  return date;
}

// The date part of a cell as tokens: time of day and weekday names dropped.
std::vector<std::string_view> date_tokens(std::string_view text) {
  text = trim(text);
  if (text.size() > 40) return {};
  // ISO date-time: 2025-03-14T10:22:00
  if (text.size() > 10 && (text[10] == 'T' || text[10] == 't') && all_digits(text.substr(0, 4)))
    text = text.substr(0, 10);
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::string_view("/-. ,").find(text[i]) != std::string_view::npos) ++i;
    std::size_t j = i;
    while (j < text.size() && std::string_view("/-. ,").find(text[j]) == std::string_view::npos) ++j;
    if (j > i) {
      auto tok = text.substr(i, j - i);
      if (tok.find(':') != std::string_view::npos) break;  // a time: the rest is not the date
      out.push_back(tok);
    }
    i = j;
  }
  // "Fri 14 Mar 2025": drop a leading weekday name.
  if (out.size() == 4 && all_alpha(out[0]) && month_from_name(out[0]) == 0) out.erase(out.begin());
  return out;
}

}  // namespace

std::optional<std::string> to_utf8(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return from_utf16(bytes.substr(2), true);
  else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") return from_utf16(bytes.substr(2), false);
  std::size_t controls = 0;
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c == 0) return std::nullopt;
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f') ++controls;
  }
  if (controls > 8 && controls * 100 > bytes.size()) return std::nullopt;
  if (valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) out += ch;
    else if (c < 0xA0) put_utf8(out, cp1252_high[c - 0x80] ? cp1252_high[c - 0x80] : 0xFFFD);
    else put_utf8(out, c);
  }
  return out;
}

std::string_view trim(std::string_view s) {
  std::size_t len = 0;
  while (!s.empty() && is_space_at(s, 0, len)) s.remove_prefix(len);
  while (!s.empty()) {
    if (is_space_at(s, s.size() - 1, len)) {
      s.remove_suffix(1);
    } else if (s.size() >= 2 && is_space_at(s, s.size() - 2, len) && len == 2) {
      s.remove_suffix(2);
    } else {
      break;
    }
  }
  return s;
}

std::string normalise_heading(std::string_view s) {
  std::string out;
  bool space = false;
  int depth = 0;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '(' || c == '[') ++depth;
    if (c == ')' || c == ']') {
      depth = std::max(0, depth - 1);
      space = true;
      continue;
    }
    if (depth > 0) continue;  // "(GBP)", "(£)", "(dd/mm/yyyy)" add nothing
    if (std::isalnum(c)) {
      if (space && !out.empty()) out += ' ';
      out += static_cast<char>(std::tolower(c));
      space = false;
    } else {
      space = true;
    }
  }
  // Currency words add nothing to a heading's meaning.
  for (std::string_view tail : {" gbp", " in gbp", " gbp s"}) {
    if (out.size() > tail.size() && out.ends_with(tail)) out.resize(out.size() - tail.size());
  }
  return out;
}

std::optional<Money> parse_money(std::string_view text, bool decimal_comma) {
  std::string_view s = trim(text);
  if (s.empty() || s.size() > 40) return std::nullopt;
  bool negative = false;
  Money m;
  auto take_suffix = [&](std::string_view suffix) {
    if (ends_with_ci(s, suffix)) {
      s.remove_suffix(suffix.size());
      s = trim(s);
      return true;
    }
    return false;
  };
  if (take_suffix("cr")) m.mark = 'C';
  else if (take_suffix("dr") || take_suffix("db")) m.mark = 'D';
  take_suffix("gbp");
  if (starts_with_ci(s, "gbp")) s = trim(s.substr(3));
  if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
    negative = true;
    s = trim(s.substr(1, s.size() - 2));
  }
  auto take_sign = [&] {
    if (s.starts_with("-")) {
      negative = !negative;
      s.remove_prefix(1);
    } else if (s.starts_with("\xE2\x88\x92")) {  // U+2212 minus
      negative = !negative;
      s.remove_prefix(3);
    } else if (s.starts_with("+")) {
      m.plus = true;
      s.remove_prefix(1);
    } else {
      return false;
    }
    s = trim(s);
    return true;
  };
  take_sign();
  if (s.starts_with("\xC2\xA3")) s = trim(s.substr(2));  // £
  else if (s.starts_with("\xA3")) s = trim(s.substr(1));  // a lone Windows-1252 pound byte
  if (!negative) take_sign();                            // "£-12.50"
  if (s.ends_with("-")) {
    negative = !negative;
    s = trim(s.substr(0, s.size() - 1));
  }
  if (s.empty()) return std::nullopt;

  const char decimal = decimal_comma ? ',' : '.';
  const char group = decimal_comma ? '.' : ',';
  std::int64_t whole = 0;
  int whole_digits = 0, group_run = -1;
  std::size_t i = 0;
  for (; i < s.size() && s[i] != decimal; ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      if (++whole_digits > 10) return std::nullopt;  // keeps sums of many rows far from overflow
      whole = whole * 10 + (c - '0');
      if (group_run >= 0) ++group_run;
    } else if (c == group || c == ' ') {
      if (whole_digits == 0 || (group_run >= 0 && group_run != 3)) return std::nullopt;
      group_run = 0;
    } else {
      return std::nullopt;
    }
  }
  if (group_run >= 0 && group_run != 3) return std::nullopt;
  std::int64_t fraction = 0;
  int fraction_digits = 0;
  if (i < s.size()) {
    for (++i; i < s.size(); ++i) {
      char c = s[i];
      if (c < '0' || c > '9') return std::nullopt;
      if (++fraction_digits > 2) {
        if (c != '0') return std::nullopt;  // fractions of a penny are not money
        continue;
      }
      fraction = fraction * 10 + (c - '0');
    }
    if (fraction_digits == 1) fraction *= 10;
  }
  if (whole_digits == 0 && fraction_digits == 0) return std::nullopt;
  m.pence = whole * 100 + fraction;
  if (m.pence > largest_pence) return std::nullopt;  // no statement line is that much money
  if (negative) m.pence = -m.pence;
  return m;
}

int direction_word(std::string_view word) {
  std::string w;
  for (char c : trim(word)) {
    if (c == '.') continue;  // "Cr." and "D."
    w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (std::string_view in : {"cr", "c", "credit", "in", "i", "k", "kredit", "bij"})
    if (w == in) return 1;
  for (std::string_view out : {"dr", "d", "db", "debit", "debet", "out", "o", "af"})
    if (w == out) return -1;
  return 0;
}

int month_from_name(std::string_view word) {
  static constexpr std::array<std::string_view, 12> names = {
      "january", "february", "march", "april", "may", "june",
      "july", "august", "september", "october", "november", "december"};
  if (word.size() < 3 || word.size() > 9) return 0;
  std::string w;
  for (char c : word) w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (w == "sept") return 9;
  for (std::size_t m = 0; m < names.size(); ++m)
    if (names[m].starts_with(w)) return static_cast<int>(m) + 1;
  return 0;
}

std::optional<Date> parse_bank_date(std::string_view text, DateFormat f) {
  auto t = date_tokens(text);
  if (t.size() == 1 && t[0].size() == 8 && all_digits(t[0])) {
    if (f != DateFormat::YMD) return std::nullopt;
    return make_date(to_int(t[0].substr(0, 4)), to_int(t[0].substr(4, 2)), to_int(t[0].substr(6, 2)), 4);
  }
  if (t.size() != 3) return std::nullopt;
  // A month name: the order of the numbers settles itself.
  for (std::size_t k = 0; k < 3; ++k) {
    if (!all_alpha(t[k])) continue;
    int month = month_from_name(t[k]);
    if (month == 0) return std::nullopt;
    std::string_view day = k == 0 ? t[1] : t[0], year = k == 2 ? t[0] : t[2];
    if (k == 2) {  // "2025 14 Mar" is not a form banks use
      return std::nullopt;
    }
    if (k == 1 && t[0].size() == 4 && all_digits(t[0])) {  // 2025-Mar-14
      day = t[2];
      year = t[0];
    }
    // "14th"
    while (day.size() > 2 && all_alpha(day.substr(day.size() - 2))) day.remove_suffix(2);
    if (!all_digits(day) || !all_digits(year) || day.size() > 2) return std::nullopt;
    return make_date(to_int(year), month, to_int(day), year.size());
  }
  if (!all_digits(t[0]) || !all_digits(t[1]) || !all_digits(t[2])) return std::nullopt;
  if (t[0].size() == 4) {
    if (f != DateFormat::YMD || t[1].size() > 2 || t[2].size() > 2) return std::nullopt;
    return make_date(to_int(t[0]), to_int(t[1]), to_int(t[2]), 4);
  }
  if (t[0].size() > 2 || t[1].size() > 2) return std::nullopt;
  if (f == DateFormat::DMY) return make_date(to_int(t[2]), to_int(t[1]), to_int(t[0]), t[2].size());
  if (f == DateFormat::MDY) return make_date(to_int(t[2]), to_int(t[0]), to_int(t[1]), t[2].size());
  return std::nullopt;
}

unsigned date_readings(std::string_view text) {
  auto t = date_tokens(text);
  bool textual = std::any_of(t.begin(), t.end(), all_alpha);
  unsigned mask = 0;
  if (parse_bank_date(text, DateFormat::DMY)) mask |= date_dmy;
  if (parse_bank_date(text, DateFormat::MDY)) mask |= date_mdy;
  if (parse_bank_date(text, DateFormat::YMD)) mask |= date_ymd;
  if (textual && mask) mask = date_dmy | date_mdy | date_ymd | date_textual;
  return mask;
}

std::optional<Date> parse_day_month(std::string_view text, int year) {
  auto t = date_tokens(text);
  if (t.size() != 2) return std::nullopt;
  int month = all_alpha(t[1]) ? month_from_name(t[1]) : 0;
  std::string_view day = t[0];
  if (month == 0 && all_alpha(t[0])) {  // "Mar 14"
    month = month_from_name(t[0]);
    day = t[1];
  } else if (month == 0 && all_digits(t[0]) && all_digits(t[1]) && t[1].size() <= 2) {  // "14/03"
    month = to_int(t[1]);
  }
  while (day.size() > 2 && all_alpha(day.substr(day.size() - 2))) day.remove_suffix(2);
  if (month == 0 || !all_digits(day) || day.size() > 2) return std::nullopt;
  return make_date(year, month, to_int(day), 4);
}

std::vector<std::vector<std::string>> split_delimited(std::string_view text, char delim,
                                                      std::size_t max_records) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string cell;
  bool quoted = false, cell_started = false, was_quoted = false;
  constexpr std::size_t max_cells = 1000;
  auto end_cell = [&] {
    if (record.size() < max_cells) record.push_back(was_quoted ? cell : std::string(trim(cell)));
    cell.clear();
    cell_started = was_quoted = false;
  };
  auto end_record = [&] {
    end_cell();
    bool blank = record.size() == 1 && record[0].empty();
    if (!blank) records.push_back(std::move(record));
    record.clear();
  };
  for (std::size_t i = 0; i < text.size() && records.size() < max_records; ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cell += c;
      }
      continue;
    }
    if (c == '"' && !cell_started) {
      quoted = was_quoted = cell_started = true;
    } else if (c == delim) {
      end_cell();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_record();
    } else {
      if (c != ' ' || cell_started) cell_started = true;
      if (was_quoted && c == ' ') continue;  // spaces after a closing quote
      cell += c;
    }
  }
  if ((!cell.empty() || !record.empty() || was_quoted) && records.size() < max_records) end_record();
  return records;
}

char guess_delimiter(std::string_view text) {
  text = text.substr(0, std::min<std::size_t>(text.size(), 64 * 1024));
  char best = ',';
  std::size_t best_score = 0;
  for (char d : {',', ';', '\t', '|'}) {
    auto records = split_delimited(text, d, 120);
    std::map<std::size_t, std::size_t> counts;
    for (auto& r : records)
      if (r.size() >= 2) ++counts[r.size()];
    std::size_t score = 0;
    for (auto [width, n] : counts) score = std::max(score, n * 4 + std::min<std::size_t>(width, 3));
    if (score > best_score) {
      best_score = score;
      best = d;
    }
  }
  return best;
}

}  // namespace ostrel::statements
