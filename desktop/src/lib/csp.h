// The content security policy every answer of the asset store carries.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

struct CspOrigins {
  std::string service;  // the default service origin
  std::string idp;      // the identity provider's origin
};

// Seven directives, in a fixed order. `script_hashes` ("'sha256-…' …") widen script-src for one
// HTML page's own inline scripts; style-src takes none, since a hash there would switch off
// 'unsafe-inline'.
std::string content_security_policy(const CspOrigins& origins, std::string_view script_hashes = {});

}  // namespace ostrel
