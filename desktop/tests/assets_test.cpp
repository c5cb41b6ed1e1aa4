#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/assets.h"
#include "lib/csp.h"
#include "lib/inline_scripts.h"

using namespace ostrel;

namespace {

std::vector<std::uint8_t> pack(const std::string& raw) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(raw.size()) + 16);
  size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                        reinterpret_cast<const std::uint8_t*>(raw.data()), &size, out.data());
  out.resize(size);
  return out;
}

class FakeStore : public ::testing::Test {
 protected:
  std::vector<std::uint8_t> index = pack("<!doctype html>start"), app = pack("console.log(1)"),
                            settings = pack("settings page"), docs = pack("docs index");
  std::vector<Asset> store{
      {"/index.html", index.data(), index.size(), 20, ""},
      {"/assets/app.js", app.data(), app.size(), 14, ""},
      {"/settings.html", settings.data(), settings.size(), 13, ""},
      {"/docs/index.html", docs.data(), docs.size(), 10, ""},
  };
  std::string served(std::string_view path) {
    const Asset* asset = find_asset(store, path);
    if (!asset) return "<none>";
    return asset->key;
  }
};

TEST_F(FakeStore, LooksUpWithFallbacks) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/settings", "/settings.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/%61ssets/app.js", "/assets/app.js"},
      {"/no/such/file.png", "/index.html"},
      {"/assets/app.js.map", "/index.html"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(served(path), key) << path;
}

TEST_F(FakeStore, NothingWithoutAStartPage) {
  store.erase(store.begin());
  EXPECT_EQ(served("/unknown"), "<none>");
}

TEST_F(FakeStore, DecompressesAndRefusesADamagedEntry) {
  auto bytes = decompress(store[1]);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "console.log(1)");
  Asset wrong_size = store[1];
  wrong_size.raw_size = 99;
  EXPECT_FALSE(decompress(wrong_size));
  Asset truncated = store[1];
  truncated.size /= 2;
  EXPECT_FALSE(decompress(truncated));
}

TEST(EmbeddedStore, EveryEntryDecompressesToItsSize) {
  auto store = embedded_assets();
  ASSERT_NE(find_asset(store, "/index.html"), nullptr);
  for (const auto& asset : store) {
    auto bytes = decompress(asset);
    ASSERT_TRUE(bytes) << asset.key;
    EXPECT_EQ(bytes->size(), asset.raw_size) << asset.key;
  }
}

TEST(ContentTypes, FollowTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-BDMU1Y3I.js", "text/javascript; charset=utf-8"},
      {"/assets/index-DcMigy0X.css", "text/css; charset=utf-8"},
      {"/manifest.webmanifest", "application/manifest+json"},
      {"/img/budget-icon.svg", "image/svg+xml"},
      {"/img/icon-192.png", "image/png"},
      {"/img/favicon.ico", "image/vnd.microsoft.icon"},
      {"/fonts/bricolage.ttf", "font/ttf"},
      {"/fonts/x.woff2", "font/woff2"},
      {"/fonts/OFL-Atkinson.txt", "text/plain; charset=utf-8"},
      {"/IMG/LOGO.PNG", "image/png"},
      {"/assets.d/noext", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(ContentSecurityPolicy, SevenDirectivesInOrder) {
  CspOrigins origins{"https://api.ostrel.example", "https://id.ostrel.example"};
  EXPECT_EQ(content_security_policy(origins),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; font-src 'self'; "
            "connect-src 'self' ipc: http://ipc.localhost https://api.ostrel.example https://id.ostrel.example; "
            "object-src 'none'");
  EXPECT_NE(content_security_policy(origins, "'sha256-abc='").find("script-src 'self' 'sha256-abc='; style-src 'self' 'unsafe-inline';"),
            std::string::npos);
}

TEST(InlineScripts, HashesOnlyScriptsWithoutSrc) {
  const std::pair<const char*, const char*> cases[] = {
      {"<p>no scripts</p>", ""},
      {"<script type=\"module\" crossorigin src=\"./assets/index-x.js\"></script>", ""},
      {"<script>window.x = 1;</script>", "'sha256-U1BU0BfAhaBREBgsEDDctSYokOF3U7hQUIj6mrtukfw='"},
      {"<SCRIPT data-src=\"x\"> a\n</SCRIPT><script src=a.js></script><script></script>",
       "'sha256-oz2OPzi2FfOCGNdCqkejA0MwtRHmgTuePKlICtZR9C4=' 'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"},
      {"<scripts>not a script</scripts><style>p{}</style>", ""},
      {"<script>unterminated", ""},
  };
  for (const auto& [html, hashes] : cases) EXPECT_EQ(inline_script_hashes(html), hashes) << html;
}

}  // namespace
