#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "lib/url.h"

using ostrel::parse_url;
using ostrel::Url;
using ostrel::UrlError;

namespace {

struct Accepted {
  const char* input;
  const char* serialized;
  const char* host;
};

TEST(Url, AcceptsAndNormalises) {
  const Accepted cases[] = {
      {"https://ID.Ostrel.Example/authorize?x=1", "https://id.ostrel.example/authorize?x=1", "id.ostrel.example"},
      {"HTTPS://example.com", "https://example.com/", "example.com"},
      {"https://münchen.example/a", "https://xn--mnchen-3ya.example/a", "xn--mnchen-3ya.example"},
      {"https://BÜCHER.example/", "https://xn--bcher-kva.example/", "xn--bcher-kva.example"},
      {"https://example.com:443/x", "https://example.com/x", "example.com"},
      {"http://example.com:80/", "http://example.com/", "example.com"},
      {"https://example.com:8443/x", "https://example.com:8443/x", "example.com"},
      {"https:///example.com/x", "https://example.com/x", "example.com"},
      {"https://user:pa ss@example.com/", "https://user:pa%20ss@example.com/", "example.com"},
      {"http://127.0.0.1:53684/callback?code=a&state=b", "http://127.0.0.1:53684/callback?code=a&state=b",
       "127.0.0.1"},
      {"http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1"},
      {"http://[::1]:8080/", "http://[::1]:8080/", "[::1]"},
      {"http://[2001:DB8:0:0:0:0:0:1]/", "http://[2001:db8::1]/", "[2001:db8::1]"},
      {"https://example.com/a b/../c?q=a b#f g", "https://example.com/c?q=a%20b#f%20g", "example.com"},
      {"https:\\\\example.com\\a", "https://example.com/a", "example.com"},
      {"  https://example.com/\t\n", "https://example.com/", "example.com"},
      {"ostrel://localhost/index.html", "ostrel://localhost/index.html", "localhost"},
      {"mailto:someone@example.com", "mailto:someone@example.com", nullptr},
      {"data:text/plain,hi there", "data:text/plain,hi there", nullptr},
      {"about:blank", "about:blank", nullptr},
      {"file:///etc/passwd", "file:///etc/passwd", ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_url(c.input);
    ASSERT_TRUE(std::holds_alternative<Url>(parsed)) << c.input << ": " << std::get<UrlError>(parsed).message;
    const auto& url = std::get<Url>(parsed);
    EXPECT_EQ(url.serialize(), c.serialized) << c.input;
    if (c.host) EXPECT_EQ(url.host, c.host) << c.input;
    else EXPECT_FALSE(url.host.has_value()) << c.input;
  }
}

TEST(Url, RefusesWithADescription) {
  const std::pair<const char*, const char*> cases[] = {
      {"/authorize?x=1", "relative URL without a base"},
      {"id.ostrel.example/authorize", "relative URL without a base"},
      {"", "empty address"},
      {"https://", "empty host"},
      {"https://:443/", "empty host"},
      {"https://user@/x", "empty host"},
      {"https://exa mple.com/", "invalid domain character"},
      {"https://example.com:99999/", "invalid port number"},
      {"https://example.com:8a/", "invalid port number"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1:2:3]/", "invalid IPv6 address"},
      {"https://xn--a.example/", "invalid international domain name"},
  };
  for (const auto& [input, message] : cases) {
    auto parsed = parse_url(input);
    ASSERT_TRUE(std::holds_alternative<UrlError>(parsed)) << input << " parsed as " << std::get<Url>(parsed).serialize();
    EXPECT_EQ(std::get<UrlError>(parsed).message, message) << input;
  }
}

// The five kinds of address a random comparison with a second parser found accepted here and refused
// by the standard, and two the standard reads otherwise than this parser once did.
TEST(Url, RefusesWhatTheStandardRefuses) {
  const std::pair<const char*, const char*> refused[] = {
      // A NUL inside a non-ASCII name once ended the name before its conversion: the policies saw
      // "idp.example.com" and "localhost".
      {"https://idp.example.com%C2%AD%00.evil.com/", "invalid domain character"},
      {"http://localhost%C2%AD%00.evil.com/", "invalid domain character"},
      {"https://a\u00df%00b/", "invalid domain character"},
      {"https://a\uff0fb.example/", "invalid domain character"},  // a full-width slash becomes "/"
      // IPv4 inside IPv6 is four plain decimals: no octal, hex or trailing dot.
      {"http://[::ffff:0177.0.0.1]/", "invalid IPv6 address"},
      {"http://[::ffff:0x7f.0.0.1]/", "invalid IPv6 address"},
      {"http://[::ffff:127.0.0.1.]/", "invalid IPv6 address"},
      {"http://[::ffff:127.1]/", "invalid IPv6 address"},
      // A last label that is a number is an address, however big: too big fails, never a name.
      {"http://0x10000000000/", "invalid IPv4 address"},
      {"http://1.0x10000000000", "invalid IPv4 address"},
      {"http://example.0x1000000000000000000000/", "invalid IPv4 address"},
      {"http://99999999999999999999/", "invalid IPv4 address"},
      // An @ needs a host after it, in any scheme.
      {"sc://@/", "empty host"},
      {"sc://user:pass@/x", "empty host"},
      // A file address has no user name and no port.
      {"file://user@host/", "invalid domain character"},
      {"file://host:80/", "invalid domain character"},
      {"file://user:pass@host/x", "invalid domain character"},
  };
  for (const auto& [input, message] : refused) {
    auto parsed = parse_url(input);
    ASSERT_TRUE(std::holds_alternative<UrlError>(parsed)) << input << " parsed as " << std::get<Url>(parsed).serialize();
    EXPECT_EQ(std::get<UrlError>(parsed).message, message) << input;
  }
  const std::pair<const char*, const char*> read[] = {
      {"http://f:00080/", "http://f/"},
      {"http://f:000000000000000000443/", "http://f:443/"},
      {"sc://host", "sc://host"},
      {"sc://host?q#f", "sc://host?q#f"},
      {"sc://", "sc://"},
      {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/"},
      {"http://0xffffffff/", "http://255.255.255.255/"},
  };
  for (const auto& [input, serialized] : read) {
    auto parsed = parse_url(input);
    ASSERT_TRUE(std::holds_alternative<Url>(parsed)) << input << ": " << std::get<UrlError>(parsed).message;
    EXPECT_EQ(std::get<Url>(parsed).serialize(), serialized) << input;
  }
}

// Absolute addresses in the manner of the web-platform-tests URL data (url/make_absolute_cases.mjs):
// every one must fail, or give the same serialization and host, as the standard says.
TEST(Url, AbsoluteCases) {
  std::ifstream file(OSTREL_URL_CASES);
  ASSERT_TRUE(file) << OSTREL_URL_CASES;
  auto cases = nlohmann::json::parse(file);
  ASSERT_GT(cases.size(), 600u);
  int wrong = 0;
  for (const auto& c : cases) {
    std::string input = c.at("input");
    auto parsed = parse_url(input);
    auto* url = std::get_if<Url>(&parsed);
    if (c.contains("failure")) {
      if (url) ++wrong;
      EXPECT_EQ(url, nullptr) << nlohmann::json(input).dump() << " parsed as " << url->serialize();
      continue;
    }
    if (!url) {
      ++wrong;
      ADD_FAILURE() << nlohmann::json(input).dump() << ": " << std::get<UrlError>(parsed).message;
      continue;
    }
    if (url->serialize() != c.at("href") || url->host.value_or("") != c.at("host")) ++wrong;
    EXPECT_EQ(url->serialize(), c.at("href")) << nlohmann::json(input).dump();
    EXPECT_EQ(url->host.value_or(""), c.at("host")) << nlohmann::json(input).dump();
  }
  EXPECT_EQ(wrong, 0) << "of " << cases.size();
}

TEST(Url, ReadsQueryValues) {
  auto url = std::get<Url>(parse_url("http://127.0.0.1:53684/callback?error=access_denied&error_description=User+said%20no&code="));
  EXPECT_EQ(url.query_value("error"), "access_denied");
  EXPECT_EQ(url.query_value("error_description"), "User said no");
  EXPECT_EQ(url.query_value("code"), "");
  EXPECT_EQ(url.query_value("state"), std::nullopt);
}

}  // namespace
