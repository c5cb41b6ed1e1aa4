// Compiled only into ostrel-budget-signin-test, never into the shipped program: lets the sign-in
// tests use an identity provider on loopback with a certificate of their own.
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "lib/policy.h"

namespace ostrel {

void apply_test_trust(WebKitWebContext* context, SignInTrust& trust) {
  const char* host = std::getenv("OSTREL_TEST_IDP_HOST");
  const char* cert_file = std::getenv("OSTREL_TEST_IDP_CERT");
  if (!host || !cert_file) return;
  trust.idp_host = host;
  GError* error = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_file(cert_file, &error);
  if (!cert) {
    g_clear_error(&error);
    return;
  }
  webkit_web_context_allow_tls_certificate_for_host(context, cert, host);
  g_object_unref(cert);
}

}  // namespace ostrel
