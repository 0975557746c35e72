/*
 * Builds a VAPID JSON Web Token. The fixed ES256 header and the claims are each base64url-encoded
 * and joined by a dot, then es256_sign signs that text and its base64url signature is appended as
 * the third part.
 */
#include "push/vapid_token.hpp"

#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "push/p256.hpp"
#include "records/json.hpp"

namespace tavro {
namespace {

std::string encode_text(std::string_view text) {
  return base64url_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

std::optional<std::string> vapid_token(const EVP_PKEY* key, std::string_view audience,
                                       std::string_view subject, std::int64_t expires_at) {
  // nlohmann::json keeps object keys sorted by default, so the claims serialize as aud, exp, sub.
  nlohmann::json claims = {
      {"aud", std::string(audience)}, {"exp", expires_at}, {"sub", std::string(subject)}};
  std::string signing_input =
      encode_text(R"({"typ":"JWT","alg":"ES256"})") + "." + encode_text(dump_json(claims));
  auto signature = es256_sign(key, signing_input);
  // A signing failure yields nullopt rather than an unsigned token.
  if (!signature) return std::nullopt;
  return signing_input + "." + base64url_encode(*signature);
}

}  // namespace tavro
