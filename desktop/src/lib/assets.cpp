#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace ostrel {
namespace {

const Asset* exact(std::span<const Asset> store, std::string_view key) {
  for (const auto& asset : store)
    if (key == asset.key) return &asset;
  return nullptr;
}

std::string percent_decoded(std::string_view path) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() && hex(path[i + 1]) >= 0 && hex(path[i + 2]) >= 0) {
      out += static_cast<char>(hex(path[i + 1]) * 16 + hex(path[i + 2]));
      i += 2;
    } else {
      out += path[i];
    }
  }
  return out;
}

std::string_view extension(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

}  // namespace

const Asset* find_asset(std::span<const Asset> store, std::string_view request_path) {
  std::string path = percent_decoded(request_path);
  if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
  if (auto* hit = exact(store, path)) return hit;
  if (auto* hit = exact(store, path + ".html")) return hit;
  std::string dir = path;
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (auto* hit = exact(store, dir + "/index.html")) return hit;
  return exact(store, "/index.html");
}

std::optional<std::vector<std::uint8_t>> decompress(const Asset& asset) {
  std::vector<std::uint8_t> out(asset.raw_size);
  size_t decoded = out.size();
  // An empty file still round-trips: the encoder writes a tiny stream for it.
  if (BrotliDecoderDecompress(asset.size, asset.data, &decoded, out.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != asset.raw_size)
    return std::nullopt;
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"txt", "text/plain; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/vnd.microsoft.icon"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"wasm", "application/wasm"},
  }};
  std::string ext(extension(path));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [known, type] : kTypes)
    if (ext == known) return type;
  return "application/octet-stream";
}

bool is_html(std::string_view path) { return content_type_for(path).starts_with("text/html"); }

}  // namespace ostrel
