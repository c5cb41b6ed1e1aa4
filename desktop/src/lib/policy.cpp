#include "policy.h"

#include <variant>

#include "url.h"

namespace ostrel {
namespace {

bool is_inline_content(std::string_view scheme) {
  return scheme == "data" || scheme == "blob" || scheme == "about";
}

bool is_web(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

Navigation main_window_navigation(std::string_view target, const PageOrigin& origin) {
  auto parsed = parse_url(target);
  auto* url = std::get_if<Url>(&parsed);
  if (!url) return Navigation::Refuse;
  if (is_inline_content(url->scheme) || url->scheme == origin.scheme) return Navigation::Allow;
  if (is_web(url->scheme)) {
    if (url->host == "localhost" || url->host == origin.host) return Navigation::Allow;
    return Navigation::OpenExternally;
  }
  if (url->scheme == "mailto") return Navigation::OpenExternally;
  return Navigation::Refuse;
}

Navigation signin_window_navigation(std::string_view target, std::string_view service_origin) {
  auto parsed = parse_url(target);
  auto* url = std::get_if<Url>(&parsed);
  if (!url) return Navigation::Refuse;
  // A plain prefix test on the serialized form: whatever follows the prefix is the page's business.
  if (url->serialize().starts_with(kSignInCallback)) return Navigation::Callback;
  if (!service_origin.empty() && is_same_origin(*url, service_origin)) return Navigation::Allow;
  if (url->scheme == "https" || is_inline_content(url->scheme)) return Navigation::Allow;
  if (url->scheme == "http" || url->scheme == "mailto") return Navigation::OpenExternally;
  return Navigation::Refuse;
}

bool may_open_externally(std::string_view text) {
  auto parsed = parse_url(text);
  auto* url = std::get_if<Url>(&parsed);
  return url && (is_web(url->scheme) || url->scheme == "mailto");
}

bool is_same_origin(const Url& url, std::string_view origin) {
  auto parsed = parse_url(origin);
  auto* want = std::get_if<Url>(&parsed);
  return want && want->host && url.host && url.scheme == want->scheme && *url.host == *want->host &&
         url.port == want->port;
}

std::string filter_file_name(std::string_view name) {
  static constexpr std::string_view kRemoved = "\"*/:<>?\\|";
  std::string out;
  out.reserve(name.size());
  for (char c : name)
    if (kRemoved.find(c) == std::string_view::npos) out += c;
  return out;
}

}  // namespace ostrel
