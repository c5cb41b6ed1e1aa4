#pragma once
// Random tokens and the hashes the service keeps of them.
#include <string>
#include <string_view>

namespace ostrel::auth {

// Base64url without padding.
std::string base64url(std::string_view bytes);
// nullopt-free decoding for tokens of the ID token: bad input gives the empty text.
std::string base64url_decode(std::string_view text);

// `bytes` random bytes from the system's source, as base64url.
std::string random_token(std::size_t bytes = 32);

// The hash the session table keeps in place of a token (32 raw bytes).
std::string token_hash(std::string_view token);

// base64url(SHA-256(verifier)): the PKCE challenge of a verifier.
std::string pkce_challenge(std::string_view verifier);

// Equal texts, compared in constant time.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace ostrel::auth
