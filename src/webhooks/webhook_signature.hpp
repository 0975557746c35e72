#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "http/headers.hpp"

namespace tavro {

// Deliveries older or newer than this many seconds are refused whatever their signature.
inline constexpr std::uint64_t kWebhookFreshnessSeconds = 300;

// The two signature headers of a Zoom delivery, each empty when missing or holding anything but
// visible ASCII and tabs.
struct WebhookSignatureHeaders {
  std::string timestamp;
  std::string signature;
};

WebhookSignatureHeaders webhook_signature_headers(const Headers& headers);

// True only when the delivery is fresh at `now` and "v0=" + hex HMAC-SHA-256 of
// "v0:{timestamp}:{body}" under the secret's bytes. Never fails: malformed input is false.
bool webhook_signature_matches(std::string_view secret, std::string_view timestamp,
                               std::string_view body, std::string_view signature, std::int64_t now);

// The answer to Zoom's endpoint.url_validation event, signed with the secret:
// {"encryptedToken": hex HMAC of plainToken, "plainToken": as received}.
Result<nlohmann::json> url_validation_answer(std::string_view secret, const nlohmann::json& event);

}  // namespace tavro
