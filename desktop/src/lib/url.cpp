#include "url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <vector>

namespace ostrel {
namespace {

constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  return lower(static_cast<char>(c)) - 'a' + 10;
}
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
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
  bool path = query || c == '?' || c == '`' || c == '{' || c == '}';
  if (set == EncodeSet::Path) return path;
  return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
         c == ']' || c == '^' || c == '|';
}

// Bytes of UTF-8 encode per byte exactly as their code point would, so the state machine can walk
// bytes; only the host needs code points, and it decodes them itself.
void append_encoded(std::string& out, char ch, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto c = static_cast<unsigned char>(ch);
  if (!needs_encoding(c, set)) {
    out += ch;
    return;
  }
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

std::string percent_encode(std::string_view in, EncodeSet set) {
  std::string out;
  out.reserve(in.size());
  for (char c : in) append_encoded(out, c, set);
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

// One IPv4 part: decimal, 0x hex or leading-zero octal. A value is only ever compared with limits
// of at most 2^32, so it saturates there: a part too big to hold is still a number, and fails as one.
std::optional<uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  constexpr uint64_t kSaturated = 1ull << 32;
  uint64_t value = 0;
  for (char c : part) {
    int d;
    if (base == 16 && is_hex(c)) d = hex_value(c);
    else if (is_digit(c) && c - '0' < base) d = c - '0';
    else return std::nullopt;
    value = std::min(value * base + d, kSaturated);
  }
  return value;
}

bool ends_in_a_number(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  if (numbers.back() >= 1ull << (8 * (5 - numbers.size()))) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// The standard's IPv6 parser, step for step: an embedded IPv4 part is four plain decimal numbers
// without leading zeros or a trailing dot.
std::optional<std::array<uint16_t, 8>> ipv6_pieces(std::string_view text) {
  std::array<uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  auto at = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : kEof; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0 || piece > 6) return std::nullopt;
      p -= length;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int v4 = -1;
        if (numbers_seen > 0) {
          if (at(p) != '.' || numbers_seen >= 4) return std::nullopt;
          ++p;
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          int digit = at(p) - '0';
          if (v4 == -1) v4 = digit;
          else if (v4 == 0) return std::nullopt;
          else v4 = v4 * 10 + digit;
          if (v4 > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress != -1) {
    int swaps = piece - compress;
    for (piece = 7; piece != 0 && swaps > 0; --piece, --swaps) std::swap(address[piece], address[compress + swaps - 1]);
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& pieces) {
  // The first longest run of two or more zero pieces becomes "::".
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

bool forbidden_host_char(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
         c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}

bool forbidden_domain_char(unsigned char c) { return forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7F; }

bool has_forbidden_domain_char(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return forbidden_domain_char(static_cast<unsigned char>(c)); });
}

// UTS #46 processing with the standard's choices: no hyphen or DNS length rules, no STD3 rules,
// nontransitional, bidi and joiner checks on.
const UIDNA* uts46() {
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return idna;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string low = lowered(domain);
  bool punycode = low.starts_with("xn--") || low.find(".xn--") != std::string::npos;
  if (ascii && !punycode) return low;
  const UIDNA* idna = uts46();
  if (!idna || domain.size() > INT32_MAX / 8) return std::nullopt;
  // The whole name goes in with its length: a NUL inside it is the name's, not its end.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                          static_cast<int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(length), '\0');
    info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                    static_cast<int32_t>(out.size()), &info, &status);
  }
  constexpr uint32_t kNotChecked = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                   UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                   UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(status) || (info.errors & ~kNotChecked) != 0) return std::nullopt;
  out.resize(static_cast<size_t>(length));
  return out;
}

std::variant<std::string, UrlError> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return UrlError{"invalid IPv6 address"};
    auto v6 = ipv6_pieces(input.substr(1, input.size() - 2));
    if (!v6) return UrlError{"invalid IPv6 address"};
    return serialize_ipv6(*v6);
  }
  if (!special) {  // opaque host: kept as written, percent-encoded
    for (char c : input)
      if (forbidden_host_char(static_cast<unsigned char>(c))) return UrlError{"invalid domain character"};
    return percent_encode(input, EncodeSet::C0);
  }
  std::string domain = percent_decode(input);
  // Looked for before the conversion as well as after: a NUL or a slash decoded from an escape
  // must refuse the address, never end or split the name the policies see.
  if (has_forbidden_domain_char(domain)) return UrlError{"invalid domain character"};
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return UrlError{"invalid international domain name"};
  if (ascii->empty()) return UrlError{"empty host"};
  if (has_forbidden_domain_char(*ascii)) return UrlError{"invalid domain character"};
  if (ends_in_a_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return UrlError{"invalid IPv4 address"};
    return *v4;
  }
  return *ascii;
}

bool is_windows_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|'); }
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

bool is_single_dot(std::string_view s) { return s == "." || lowered(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
  std::string l = lowered(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

enum class State {
  SchemeStart, Scheme, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, PathOrAuthority, Authority, Host,
  Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
};

// The standard's basic URL parser for an address without a base, state for state.
class Parser {
 public:
  explicit Parser(std::string text) : text_(std::move(text)) {}

  UrlResult run() {
    State state = State::SchemeStart;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    for (p_ = 0;; ++p_) {
      int c = at(p_);
      switch (state) {
        case State::SchemeStart:
          if (!is_alpha(c)) return UrlError{"relative URL without a base"};
          buffer_ += lower(static_cast<char>(c));
          state = State::Scheme;
          break;

        case State::Scheme:
          if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer_ += lower(static_cast<char>(c));
            break;
          }
          if (c != ':') return UrlError{"relative URL without a base"};
          url_.scheme = std::move(buffer_);
          buffer_.clear();
          special_ = is_special_scheme(url_.scheme);
          if (url_.scheme == "file") {
            state = State::File;
          } else if (special_) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p_ + 1) == '/') {
            state = State::PathOrAuthority;
            ++p_;
          } else {
            opaque_ = true;
            state = State::OpaquePath;
          }
          break;

        case State::SpecialAuthoritySlashes:
          state = State::SpecialAuthorityIgnoreSlashes;
          if (c == '/' && at(p_ + 1) == '/') ++p_;
          else --p_;
          break;

        case State::SpecialAuthorityIgnoreSlashes:
          if (c != '/' && c != '\\') {
            state = State::Authority;
            --p_;
          }
          break;

        case State::PathOrAuthority:
          if (c == '/') {
            state = State::Authority;
          } else {
            state = State::Path;
            --p_;
          }
          break;

        case State::Authority:
          if (c == '@') {
            if (at_sign_seen) buffer_ = "%40" + buffer_;
            at_sign_seen = true;
            for (char b : buffer_) {
              if (b == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              append_encoded(password_token_seen ? url_.password : url_.username, b, EncodeSet::Userinfo);
            }
            buffer_.clear();
          } else if (ends_authority(c)) {
            if (at_sign_seen && buffer_.empty()) return UrlError{"empty host"};
            p_ -= static_cast<long>(buffer_.size()) + 1;
            buffer_.clear();
            state = State::Host;
          } else {
            buffer_ += static_cast<char>(c);
          }
          break;

        case State::Host:
          if (c == ':' && !inside_brackets) {
            if (buffer_.empty()) return UrlError{"empty host"};
            if (auto error = take_host()) return *error;
            state = State::Port;
          } else if (ends_authority(c)) {
            --p_;
            if (special_ && buffer_.empty()) return UrlError{"empty host"};
            if (auto error = take_host()) return *error;
            state = State::PathStart;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer_ += static_cast<char>(c);
          }
          break;

        case State::Port:
          if (is_digit(c)) {
            // Leading zeros are allowed in any number; the value is what is limited.
            if (!buffer_.empty() || c != '0') buffer_ += static_cast<char>(c);
            port_seen_ = true;
            if (buffer_.size() > 5) return UrlError{"invalid port number"};
          } else if (ends_authority(c)) {
            if (port_seen_) {
              int port = buffer_.empty() ? 0 : std::stoi(buffer_);
              if (port > 65535) return UrlError{"invalid port number"};
              if (default_port(url_.scheme) != port) url_.port = port;
              buffer_.clear();
            }
            state = State::PathStart;
            --p_;
          } else {
            return UrlError{"invalid port number"};
          }
          break;

        case State::File:
          url_.host = "";
          if (c == '/' || c == '\\') {
            state = State::FileSlash;
          } else {
            state = State::Path;
            --p_;
          }
          break;

        case State::FileSlash:
          if (c == '/' || c == '\\') {
            state = State::FileHost;
          } else {
            state = State::Path;
            --p_;
          }
          break;

        case State::FileHost:
          // No user name and no port here: '@' and ':' reach the host parser and refuse it.
          if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --p_;
            if (is_windows_drive_letter(buffer_)) {
              state = State::Path;  // the buffer stays: it is the path's first segment
            } else if (buffer_.empty()) {
              url_.host = "";
              state = State::PathStart;
            } else {
              if (auto error = take_host()) return *error;
              if (url_.host == "localhost") url_.host = "";
              state = State::PathStart;
            }
          } else {
            buffer_ += static_cast<char>(c);
          }
          break;

        case State::PathStart:
          if (special_) {
            state = State::Path;
            if (c != '/' && c != '\\') --p_;
          } else if (c == '?') {
            url_.query = "";
            state = State::Query;
          } else if (c == '#') {
            url_.fragment = "";
            state = State::Fragment;
          } else if (c != kEof) {
            state = State::Path;
            if (c != '/') --p_;
          }
          break;

        case State::Path:
          if (c == kEof || c == '/' || (special_ && c == '\\') || c == '?' || c == '#') {
            bool slash = c == '/' || (special_ && c == '\\');
            if (is_double_dot(buffer_)) {
              shorten_path();
              if (!slash) path_.emplace_back();
            } else if (is_single_dot(buffer_)) {
              if (!slash) path_.emplace_back();
            } else {
              if (url_.scheme == "file" && path_.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
              path_.push_back(buffer_);
            }
            buffer_.clear();
            if (c == '?') {
              url_.query = "";
              state = State::Query;
            } else if (c == '#') {
              url_.fragment = "";
              state = State::Fragment;
            }
          } else {
            append_encoded(buffer_, static_cast<char>(c), EncodeSet::Path);
          }
          break;

        case State::OpaquePath:
          if (c == '?') {
            url_.query = "";
            state = State::Query;
          } else if (c == '#') {
            url_.fragment = "";
            state = State::Fragment;
          } else if (c != kEof) {
            append_encoded(opaque_path_, static_cast<char>(c), EncodeSet::C0);
          }
          break;

        case State::Query:
          if (c == '#' || c == kEof) {
            *url_.query += percent_encode(buffer_, special_ ? EncodeSet::SpecialQuery : EncodeSet::Query);
            buffer_.clear();
            if (c == '#') {
              url_.fragment = "";
              state = State::Fragment;
            }
          } else {
            buffer_ += static_cast<char>(c);
          }
          break;

        case State::Fragment:
          if (c != kEof) append_encoded(*url_.fragment, static_cast<char>(c), EncodeSet::Fragment);
          break;
      }
      if (p_ >= static_cast<long>(text_.size())) break;
    }
    if (opaque_) {
      url_.path = std::move(opaque_path_);
    } else {
      for (const auto& segment : path_) url_.path += "/" + segment;
    }
    return std::move(url_);
  }

 private:
  int at(long i) const {
    return i >= 0 && i < static_cast<long>(text_.size()) ? static_cast<unsigned char>(text_[static_cast<size_t>(i)]) : kEof;
  }
  bool ends_authority(int c) const { return c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\'); }

  std::optional<UrlError> take_host() {
    auto host = parse_host(buffer_, special_);
    if (auto* error = std::get_if<UrlError>(&host)) return *error;
    url_.host = std::move(std::get<std::string>(host));
    buffer_.clear();
    return std::nullopt;
  }

  void shorten_path() {
    if (url_.scheme == "file" && path_.size() == 1 && is_normalized_windows_drive_letter(path_[0])) return;
    if (!path_.empty()) path_.pop_back();
  }

  std::string text_;
  long p_ = 0;
  std::string buffer_;
  Url url_;
  bool special_ = false;
  bool opaque_ = false;
  bool port_seen_ = false;
  std::string opaque_path_;
  std::vector<std::string> path_;
};

}  // namespace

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
    out += "/.";  // so the path's empty first segment is not read back as a host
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
  text.reserve(input.size());
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  if (text.empty()) return UrlError{"empty address"};
  return Parser(std::move(text)).run();
}

}  // namespace ostrel
