#include "csp.h"

namespace ostrel {

std::string content_security_policy(const CspOrigins& origins, std::string_view script_hashes) {
  std::string script_src = "'self'";
  if (!script_hashes.empty()) script_src += " " + std::string(script_hashes);
  return "default-src 'self'; script-src " + script_src +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self'; "
         "connect-src 'self' ipc: http://ipc.localhost " +
         origins.service + " " + origins.idp + "; object-src 'none'";
}

}  // namespace ostrel
