#include "url.h"

#include <idn2.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace ostrel {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return lower(c) - 'a' + 10;
}

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

bool needs_encoding(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  if (set == EncodeSet::C0) return false;
  if (set == EncodeSet::Fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  if (set == EncodeSet::Query) return query;
  if (set == EncodeSet::SpecialQuery) return query || c == '\'';
  bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
  if (set == EncodeSet::Path) return path;
  return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' ||
         c == '\\' || c == ']' || c == '|';
}

std::string percent_encode(std::string_view in, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(in.size());
  for (char ch : in) {
    auto c = static_cast<unsigned char>(ch);
    if (!needs_encoding(c, set)) {
      out += ch;
      continue;
    }
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
      continue;
    }
    out += in[i];
  }
  return out;
}

// Parses one IPv4 part: decimal, 0x hex or leading-zero octal.
std::optional<uint64_t> ipv4_number(std::string_view part) {
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  uint64_t value = 0;
  for (char c : part) {
    int d;
    if (base == 16 && is_hex(c)) d = hex_value(c);
    else if (is_digit(c) && c - '0' < base) d = c - '0';
    else return std::nullopt;
    value = value * base + d;
    if (value > 0xFFFFFFFFull * 256) return std::nullopt;  // far out of range; stop growing
  }
  return value;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

bool ends_in_a_number(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' &&
         (last[1] == 'x' || last[1] == 'X');
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    if (part.empty()) return std::nullopt;
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

std::optional<std::string> parse_ipv6(std::string_view text) {
  std::array<uint16_t, 8> pieces{};
  int index = 0;
  int compress = -1;
  size_t i = 0;
  if (text.substr(0, 2) == "::") {
    i = 2;
    compress = index = 0;
  } else if (!text.empty() && text[0] == ':') {
    return std::nullopt;
  }
  while (i < text.size()) {
    if (index == 8) return std::nullopt;
    if (text[i] == ':') {
      if (compress != -1) return std::nullopt;
      ++i;
      compress = index;
      continue;
    }
    size_t start = i;
    unsigned value = 0;
    while (i < text.size() && i - start < 4 && is_hex(text[i])) value = value * 16 + hex_value(text[i++]);
    if (i < text.size() && text[i] == '.') {  // embedded IPv4 in the last two pieces
      if (i == start || index > 6) return std::nullopt;
      auto v4 = parse_ipv4(text.substr(start));
      if (!v4 || std::count(text.begin() + start, text.end(), '.') != 3) return std::nullopt;
      auto octets = split(*v4, '.');
      pieces[index++] = static_cast<uint16_t>(std::stoi(std::string(octets[0])) * 256 + std::stoi(std::string(octets[1])));
      pieces[index++] = static_cast<uint16_t>(std::stoi(std::string(octets[2])) * 256 + std::stoi(std::string(octets[3])));
      i = text.size();
      break;
    }
    if (i == start) return std::nullopt;
    pieces[index++] = static_cast<uint16_t>(value);
    if (i == text.size()) break;
    if (text[i] != ':') return std::nullopt;
    ++i;
    if (i == text.size()) return std::nullopt;
  }
  if (compress != -1) {
    int moved = index - compress;
    for (int k = 0; k < moved; ++k) {
      pieces[7 - k] = pieces[index - 1 - k];
      if (7 - k != index - 1 - k) pieces[index - 1 - k] = 0;
    }
  } else if (index != 8) {
    return std::nullopt;
  }
  // Serialize: the longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  for (int s = 0; s < 8;) {
    int e = s;
    while (e < 8 && pieces[e] == 0) ++e;
    if (e - s > best_len) best = s, best_len = e - s;
    s = (e == s) ? s + 1 : e;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int k = 0; k < 8; ++k) {
    if (k == best) {
      out += (k == 0) ? "::" : ":";
      k += best_len - 1;
      continue;
    }
    std::string piece;
    unsigned v = pieces[k];
    do {
      piece.insert(piece.begin(), kHex[v & 15]);
      v >>= 4;
    } while (v);
    out += piece;
    if (k != 7) out += ':';
  }
  return out + "]";
}

bool forbidden_host_char(unsigned char c, bool domain) {
  if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' ||
      c == ':' || c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' ||
      c == ']' || c == '^' || c == '|')
    return true;
  return domain && (c < 0x20 || c == '%' || c == 0x7F);
}

std::variant<std::string, UrlError> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return UrlError{"invalid IPv6 address"};
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return UrlError{"invalid IPv6 address"};
    return *v6;
  }
  if (!special) {  // opaque host: kept as written, percent-encoded
    for (char c : input)
      if (forbidden_host_char(static_cast<unsigned char>(c), false)) return UrlError{"invalid domain character"};
    return percent_encode(input, EncodeSet::C0);
  }
  if (input.empty()) return UrlError{"empty host"};
  std::string decoded = percent_decode(input);
  std::string ascii;
  bool all_ascii = std::all_of(decoded.begin(), decoded.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (all_ascii) {
    ascii.reserve(decoded.size());
    for (char c : decoded) ascii += lower(c);
    // An ASCII label may still be punycode; it has to decode to count as a name.
    if (ascii.starts_with("xn--") || ascii.find(".xn--") != std::string::npos) {
      char* unicode = nullptr;
      char* again = nullptr;
      bool valid = idn2_to_unicode_8z8z(ascii.c_str(), &unicode, 0) == IDN2_OK &&
                   idn2_to_ascii_8z(unicode, &again, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT) == IDN2_OK &&
                   strcasecmp(again, ascii.c_str()) == 0;
      idn2_free(unicode);
      idn2_free(again);
      if (!valid) return UrlError{"invalid international domain name"};
    }
  } else {
    char* out = nullptr;
    int rc = idn2_to_ascii_8z(decoded.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    if (rc != IDN2_OK) return UrlError{"invalid international domain name"};
    ascii = out;
    idn2_free(out);
    for (char& c : ascii) c = lower(c);
  }
  if (ascii.empty()) return UrlError{"empty host"};
  for (char c : ascii)
    if (forbidden_host_char(static_cast<unsigned char>(c), true)) return UrlError{"invalid domain character"};
  if (ends_in_a_number(ascii)) {
    auto v4 = parse_ipv4(ascii);
    if (!v4) return UrlError{"invalid IPv4 address"};
    return *v4;
  }
  return ascii;
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  std::string l;
  for (char c : s) l += lower(c);
  return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Resolves "." and ".." segments and percent-encodes what a path may not hold.
std::string normalize_path(std::string_view raw, bool special) {
  std::string text(raw);
  if (special) std::replace(text.begin(), text.end(), '\\', '/');
  if (!text.empty() && text[0] == '/') text.erase(0, 1);
  std::vector<std::string> out;
  auto segments = split(text, '/');
  for (size_t i = 0; i < segments.size(); ++i) {
    bool last = i + 1 == segments.size();
    auto seg = segments[i];
    if (is_double_dot(seg)) {
      if (!out.empty()) out.pop_back();
      if (last) out.emplace_back();
    } else if (is_single_dot(seg)) {
      if (last) out.emplace_back();
    } else {
      out.push_back(percent_encode(seg, EncodeSet::Path));
    }
  }
  std::string path;
  for (auto& seg : out) path += "/" + seg;
  if (path.empty() && special) path = "/";
  return path;
}

}  // namespace

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::serialize() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (path.size() > 1 && path[0] == '/' && path[1] == '/') {
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<std::string> Url::query_value(std::string_view key) const {
  if (!query) return std::nullopt;
  for (auto pair : split(*query, '&')) {
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string name(pair.substr(0, eq));
    std::string value(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    std::replace(name.begin(), name.end(), '+', ' ');
    std::replace(value.begin(), value.end(), '+', ' ');
    if (percent_decode(name) == key) return percent_decode(value);
  }
  return std::nullopt;
}

UrlResult parse_url(std::string_view input) {
  // Outer C0 controls and spaces are trimmed; tabs and newlines anywhere are dropped.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string text;
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') text += c;

  if (text.empty()) return UrlError{"empty address"};
  if (!is_alpha(text[0])) return UrlError{"relative URL without a base"};
  size_t colon = 1;
  while (colon < text.size() && (is_alpha(text[colon]) || is_digit(text[colon]) ||
                                 text[colon] == '+' || text[colon] == '-' || text[colon] == '.'))
    ++colon;
  if (colon == text.size() || text[colon] != ':') return UrlError{"relative URL without a base"};

  Url url;
  for (size_t i = 0; i < colon; ++i) url.scheme += lower(text[i]);
  std::string_view rest = std::string_view(text).substr(colon + 1);
  bool special = url.is_special();

  // Fragment and query come off the end first; what remains is authority and path.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
    rest = rest.substr(0, hash);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url.query = percent_encode(rest.substr(q + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    rest = rest.substr(0, q);
  }

  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  size_t slashes = 0;
  while (slashes < rest.size() && is_slash(rest[slashes])) ++slashes;

  bool has_authority = special ? (url.scheme != "file" || slashes >= 2) : slashes >= 2;
  if (!has_authority) {
    if (special || (!rest.empty() && rest[0] == '/')) {
      url.path = normalize_path(rest, special);
    } else {
      url.path = percent_encode(rest, EncodeSet::C0);  // opaque path (mailto:, data:, about:)
    }
    if (url.scheme == "file") url.host = "";
    return url;
  }

  rest.remove_prefix(url.scheme == "file" || !special ? 2 : slashes);
  size_t end = 0;
  while (end < rest.size() && !is_slash(rest[end])) ++end;
  std::string_view authority = rest.substr(0, end);
  std::string_view path = rest.substr(end);

  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    size_t sep = userinfo.find(':');
    url.username = percent_encode(userinfo.substr(0, sep), EncodeSet::Userinfo);
    if (sep != std::string_view::npos) url.password = percent_encode(userinfo.substr(sep + 1), EncodeSet::Userinfo);
    authority = authority.substr(at + 1);
  }

  std::string_view host_text = authority;
  std::optional<std::string_view> port_text;
  size_t host_end = authority.find(']');
  size_t port_sep = authority.find(':', host_end == std::string_view::npos ? 0 : host_end);
  if (port_sep != std::string_view::npos) {
    host_text = authority.substr(0, port_sep);
    port_text = authority.substr(port_sep + 1);
  }

  if (host_text.empty()) {
    if (special && url.scheme != "file") return UrlError{"empty host"};
    if (port_text || !url.username.empty()) return UrlError{"empty host"};
    url.host = "";
  } else {
    auto host = parse_host(host_text, special);
    if (auto* error = std::get_if<UrlError>(&host)) return *error;
    url.host = std::get<std::string>(host);
    if (url.scheme == "file" && *url.host == "localhost") url.host = "";
  }

  if (port_text && !port_text->empty()) {
    if (!std::all_of(port_text->begin(), port_text->end(), is_digit) || port_text->size() > 5)
      return UrlError{"invalid port number"};
    int port = std::atoi(std::string(*port_text).c_str());
    if (port > 65535) return UrlError{"invalid port number"};
    if (default_port(url.scheme) != port) url.port = port;
  }

  url.path = normalize_path(path, special);
  return url;
}

}  // namespace ostrel
