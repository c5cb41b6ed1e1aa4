// Decisions the shell makes about addresses: where windows may go and what leaves the program.
#pragma once

#include <string>
#include <string_view>

#include "url.h"

namespace ostrel {

enum class Navigation {
  Allow,
  OpenExternally,  // hand the address to the system opener, then refuse
  Refuse,
  Callback,        // sign-in window only: the loopback callback was reached
};

struct PageOrigin {
  std::string scheme;  // the asset store's scheme
  std::string host;    // the asset store's host
};

// Main window: the client's own pages stay, outside web and mail addresses go to the opener.
Navigation main_window_navigation(std::string_view target, const PageOrigin& origin);

inline constexpr std::string_view kSignInCallback = "http://127.0.0.1:53684/callback";

// Sign-in window: catches the loopback callback, keeps to https, inline content and the
// service's own pages at `service_origin`.
Navigation signin_window_navigation(std::string_view target, std::string_view service_origin = {});

// open_external: only web and mail addresses are handed on, as the page wrote them.
bool may_open_externally(std::string_view text);

// Where a sign-in may begin: exactly these two, never whatever issuer a service names.
struct SignInTrust {
  std::string idp_host;  // the configured identity provider: https on this one exact host
  // The service this program uses, which is its own provider when no outside one is configured:
  // trusted by exact origin (plain http on loopback included).
  std::string service_origin;
};

inline constexpr std::string_view kNotOstrelId = "That sign-in address isn't Ostrel ID.";

// True when `url` has exactly the scheme, host and port of `origin` ("http://127.0.0.1:8787").
bool is_same_origin(const Url& url, std::string_view origin);

// Removes the nine characters a file name may not hold on some systems; nothing replaces them.
std::string filter_file_name(std::string_view name);

}  // namespace ostrel
