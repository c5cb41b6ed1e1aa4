// The client's files compiled into the program, and how a request path finds one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

struct Asset {
  const char* key;                // path inside client-dist with a leading slash
  const std::uint8_t* data;       // Brotli-compressed bytes
  std::size_t size;               // compressed size
  std::size_t raw_size;           // size once decompressed
  const char* inline_script_hashes;  // "'sha256-…' …" for inline scripts of an HTML page, or ""
};

// The generated table (asset_store.cpp, written at build time from client-dist/).
std::span<const Asset> embedded_assets();

// Exact key, then key + ".html", then key + "/index.html", then the start page.
const Asset* find_asset(std::span<const Asset> store, std::string_view request_path);

std::optional<std::vector<std::uint8_t>> decompress(const Asset& asset);

std::string_view content_type_for(std::string_view path);

bool is_html(std::string_view path);

}  // namespace ostrel
