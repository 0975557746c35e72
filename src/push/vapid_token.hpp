#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <openssl/types.h>

namespace tavro {

// The VAPID token of one message: a JWT signed with ES256 whose claims name the push service's
// origin (`aud`), the operators' contact (`sub`) and the expiry (`exp`, Unix seconds).
std::optional<std::string> vapid_token(const EVP_PKEY* key, std::string_view audience,
                                       std::string_view subject, std::int64_t expires_at);

}  // namespace tavro
