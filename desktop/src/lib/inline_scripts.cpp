#include "inline_scripts.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace ostrel {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string sha256_source(std::string_view body) {
  guint8 digest[32];
  gsize length = sizeof digest;
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(body.data()), static_cast<gssize>(body.size()));
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string source = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return source;
}

bool has_src_attribute(std::string_view attributes) {
  for (size_t at = attributes.find("src"); at != std::string_view::npos; at = attributes.find("src", at + 1)) {
    bool starts_name = at == 0 || std::isspace(static_cast<unsigned char>(attributes[at - 1]));
    size_t after = at + 3;
    while (after < attributes.size() && std::isspace(static_cast<unsigned char>(attributes[after]))) ++after;
    bool ends_name = after == attributes.size() || attributes[after] == '=' || attributes[after] == '/' ||
                     std::isspace(static_cast<unsigned char>(attributes[at + 3]));
    if (starts_name && ends_name) return true;
  }
  return false;
}

}  // namespace

std::string inline_script_hashes(std::string_view html) {
  std::string low = lower(html);
  std::string hashes;
  size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    size_t name_end = pos + 7;
    if (name_end < low.size() && !std::isspace(static_cast<unsigned char>(low[name_end])) && low[name_end] != '>') {
      pos = name_end;  // <scripts> or <script-x>: another element
      continue;
    }
    size_t tag_end = low.find('>', name_end);
    if (tag_end == std::string::npos) break;
    size_t close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    if (!has_src_attribute(std::string_view(low).substr(name_end, tag_end - name_end))) {
      if (!hashes.empty()) hashes += ' ';
      hashes += sha256_source(html.substr(tag_end + 1, close - tag_end - 1));
    }
    pos = close;
  }
  return hashes;
}

}  // namespace ostrel
