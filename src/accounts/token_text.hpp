#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "records/status_words.hpp"

namespace tavro {

// "qx_" followed by 43 characters of URL-safe Base64 (32 random bytes).
std::string new_api_token_text();

// The first ten characters of a token text, kept for display.
std::string_view api_token_prefix(std::string_view token_text);

// The trimmed token name, 1 to 80 characters, or the 400 refusal.
Result<std::string> normalize_token_name(std::string_view name);

// ["read"] or ["read", "write"] from the requested scopes, or the 400 refusal.
Result<std::vector<std::string>> normalize_token_scopes(const std::vector<std::string>& scopes);

// Checks the optional lifetime (1..730 days) and turns it into the expiry time.
Result<std::optional<std::int64_t>> token_expiry_time(std::optional<std::int64_t> days,
                                                      std::int64_t now);

bool scopes_allow_write(const std::vector<std::string>& scopes);

// The token presented in an Authorization header value: "Bearer " followed by the token with
// blanks around it trimmed. None for a missing, malformed or empty header.
std::optional<std::string_view> bearer_token(std::optional<std::string_view> authorization);

// Refusal texts of the token layer.
inline constexpr std::string_view kBearerMissing = "Sertakan header Authorization: Bearer <token>";
inline constexpr std::string_view kBearerUnknown = "Token API tidak dikenal";
inline constexpr std::string_view kBearerRevoked = "Token API sudah dicabut";
inline constexpr std::string_view kBearerExpired = "Token API sudah kedaluwarsa";
inline constexpr std::string_view kBearerReadOnly =
    "Token ini hanya memiliki akses baca (scope read)";
inline constexpr std::string_view kBearerChallenge = "Bearer";

}  // namespace tavro
