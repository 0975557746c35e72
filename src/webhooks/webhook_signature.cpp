/*
 * Verifies Zoom's webhook signatures and answers its URL validation challenge, both by
 * HMAC-SHA-256 under a connection or staged secret. Header values are read first and emptied when
 * they hold control or non-ASCII bytes. Verification refuses a stale timestamp before any digest
 * is computed, and it compares digests in constant time.
 */
#include "webhooks/webhook_signature.hpp"

#include <openssl/crypto.h>

#include <array>
#include <charconv>
#include <optional>

#include "core/decimal.hpp"
#include "core/digest.hpp"
#include "core/hex.hpp"

namespace tavro {
namespace {

using Digest = Sha256Digest;

// HMAC-SHA-256 of the concatenated pieces; the empty key is allowed.
Digest hmac_sha256(std::string_view key, std::string_view first, std::string_view second = {}) {
  std::string message;
  message.reserve(first.size() + second.size());
  message.append(first).append(second);
  return tavro::hmac_sha256(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()),
      message);
}

std::string header_text(const Headers& headers, std::string_view name) {
  auto value = headers.first(name);
  if (!value) return {};
  for (char c : *value) {
    auto b = static_cast<unsigned char>(c);
    // A value with any control byte other than tab, or any byte above 0x7e, counts as absent; a
    // timestamp holding a line feed, for example, becomes empty.
    if (b != '\t' && (b < 0x20 || b > 0x7e)) return {};
  }
  return std::string(*value);
}

// |a - b| without overflow: the true distance of two signed 64-bit numbers always fits 64
// unsigned bits, and unsigned subtraction wraps to exactly that.
std::uint64_t distance(std::int64_t a, std::int64_t b) {
  auto ua = static_cast<std::uint64_t>(a);
  auto ub = static_cast<std::uint64_t>(b);
  return a >= b ? ua - ub : ub - ua;
}

}  // namespace

WebhookSignatureHeaders webhook_signature_headers(const Headers& headers) {
  return {header_text(headers, "x-zm-request-timestamp"), header_text(headers, "x-zm-signature")};
}

bool webhook_signature_matches(std::string_view secret, std::string_view timestamp,
                               std::string_view body, std::string_view signature,
                               std::int64_t now) {
  auto ts = parse_signed_decimal(timestamp);
  if (!ts) return false;
  // With now at 1000, a timestamp of 700 passes (distance 300) and 699 fails; future timestamps
  // are measured the same way.
  if (distance(now, *ts) > kWebhookFreshnessSeconds) return false;
  if (!signature.starts_with("v0=")) return false;
  auto given = hex_decode(signature.substr(3));
  // A SHA-256 MAC is 32 bytes, so only 64 hex digits after the prefix can match.
  if (!given || given->size() != 32) return false;
  // The timestamp goes into the message as it came, sign included, never re-formatted.
  std::string prefix = "v0:";
  prefix.append(timestamp).append(":");
  Digest computed = hmac_sha256(secret, prefix, body);
  // CRYPTO_memcmp takes the same time wherever the bytes differ, so the time of the comparison
  // does not tell how much of a signature matched.
  return CRYPTO_memcmp(computed.data(), given->data(), computed.size()) == 0;
}

Result<nlohmann::json> url_validation_answer(std::string_view secret, const nlohmann::json& event) {
  const nlohmann::json* token = nullptr;
  if (event.is_object()) {
    auto payload = event.find("payload");
    if (payload != event.end() && payload->is_object()) {
      auto plain = payload->find("plainToken");
      if (plain != payload->end() && plain->is_string()) token = &*plain;
    }
  }
  // A non-object event, a missing or non-object payload, or a non-string plainToken all end here
  // as bad input.
  if (token == nullptr) return bad_input_error("Token validasi tidak tersedia");
  const auto& plain = token->get_ref<const std::string&>();
  // The plain token is MACed on its own, without the v0 prefix used for deliveries.
  Digest mac = hmac_sha256(secret, plain);
  nlohmann::json answer = nlohmann::json::object();
  answer["encryptedToken"] = hex_encode(mac);
  answer["plainToken"] = plain;
  return answer;
}

}  // namespace tavro
