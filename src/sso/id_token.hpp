#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sso/sso_words.hpp"

namespace tavro {

// What the ID token's claims are held against.
struct IdTokenExpectation {
  SsoProvider provider = SsoProvider::google;
  SsoPurpose purpose = SsoPurpose::login;
  std::string client_id;
  std::string nonce;
  // The configured Microsoft directory, as the addresses carry it.
  std::string tenant;
  std::int64_t now = 0;
  // A simulated provider service stands in for both providers (OAUTH_MOCK_BASE): its issuers
  // are accepted besides the providers' own.
  bool simulated = false;
};

// The person the provider vouches for.
struct VerifiedIdentity {
  std::string email;  // lower-cased
  std::string name;
  std::string subject;  // the provider's stable id of the account; empty when not given
};

// Either the identity or the message of the first check that failed.
struct IdTokenOutcome {
  VerifiedIdentity identity;
  std::string_view failure;
  bool ok() const { return failure.empty(); }
};

// The claims of a JWT (its second part, unpadded base64url JSON); null when unreadable. The
// signature is not examined: the token comes straight from the provider's token endpoint over
// a verified TLS connection, as the authorization code was redeemed there.
nlohmann::json id_token_claims(std::string_view id_token);

// Audience, nonce, expiry (60 s of leeway), issuer and e-mail, in this order. For a Microsoft
// sign-in the account must also belong to the configured directory (a GUID tenant equal to the
// token's `tid`) unless the token asserts that its e-mail address is verified: any directory can
// claim any address, so that alone must never let an outsider in.
IdTokenOutcome check_id_token(const nlohmann::json& claims, const IdTokenExpectation& expect);

}  // namespace tavro
