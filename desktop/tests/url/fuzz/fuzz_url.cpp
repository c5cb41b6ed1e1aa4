// libFuzzer target over the address parser and the navigation policies that stand on it. Beyond
// not crashing: an address that parses serializes to one that parses back to the same address, and
// a host never holds what a host may not (a NUL, a slash, an @), so no policy can be shown one name
// while the web view goes to another.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "lib/policy.h"
#include "lib/url.h"

using namespace ostrel;

namespace {

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view detail) {
  std::fprintf(stderr, "%s\n  input: %.*s\n  detail: %.*s\n", what, static_cast<int>(input.size()), input.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

bool forbidden_in_host(char c) {
  auto u = static_cast<unsigned char>(c);
  return u < 0x21 || u == 0x7F || u >= 0x80 || c == '#' || c == '/' || c == '<' || c == '>' || c == '?' ||
         c == '@' || c == '\\' || c == '^' || c == '|';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)main_window_navigation(text, PageOrigin{"ostrel", "localhost"});
  (void)signin_window_navigation(text, "http://127.0.0.1:8787");
  (void)may_open_externally(text);

  auto parsed = parse_url(text);
  const auto* url = std::get_if<Url>(&parsed);
  if (!url) return 0;
  (void)url->query_value("code");
  std::string once = url->serialize();
  if (url->host)
    for (char c : *url->host)
      if (forbidden_in_host(c)) fail("a host holds a character no host may", text, *url->host);
  auto again = parse_url(once);
  const auto* reread = std::get_if<Url>(&again);
  if (!reread) fail("a serialization does not parse", text, once);
  if (reread->serialize() != once) fail("a serialization parses to another address", text, once);
  if (reread->host != url->host || reread->port != url->port || reread->scheme != url->scheme)
    fail("a serialization parses to another origin", text, once);
  return 0;
}
