#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/oauth_endpoints.hpp"
#include "support/fake_http_server.hpp"

namespace tavro::test {

// The directory id the stand-in's Microsoft accounts belong to unless a test names another.
inline constexpr std::string_view kFakeTenantId = "7f1c2d3e-4b5a-4c6d-8e9f-0a1b2c3d4e5f";

// The person who agrees at the stand-in's authorization page.
struct FakeIdentity {
  std::string sub = "subject-1";
  std::string email;
  std::string name;
  // Microsoft only: the directory of the account (kFakeTenantId when empty) and the sign-in name.
  std::string tid;
  std::string preferred_username;
  // Merged into the ID token's claims last; a null member removes that claim. Google's
  // `email_verified` is true unless given here.
  nlohmann::json extra_claims = nlohmann::json::object();
};

// The usual person: a subject, an e-mail address and a name.
inline FakeIdentity fake_identity(std::string sub, std::string email, std::string name = {}) {
  FakeIdentity who;
  who.sub = std::move(sub);
  who.email = std::move(email);
  who.name = std::move(name);
  return who;
}

// One grant the token endpoint answered with success.
struct FakeGrant {
  std::string provider;
  std::string grant_type;  // authorization_code, refresh_token
  std::string access_token;
  std::string refresh_token;  // the one issued with this answer, empty when none
};

// A loopback stand-in for both sign-in providers, reached through OAUTH_MOCK_BASE = base_url():
//   GET  /google/auth                                   authorization page (Google)
//   POST /google/token                                  token endpoint (Google)
//   GET  /microsoft/{tenant}/oauth2/v2.0/authorize      authorization page (Microsoft)
//   POST /microsoft/{tenant}/oauth2/v2.0/token          token endpoint (Microsoft)
// The authorization page checks client_id, response_type "code", redirect_uri, state, nonce and
// an S256 code challenge, and answers 302 to the redirect_uri with `code` and `state` (or with
// `error` = access_denied after `set_deny`). The token endpoint takes the client secret in the
// form body and serves the authorization_code grant (code once only, same redirect_uri and
// tenant, PKCE verifier checked) and the refresh_token grant. ID tokens are RS256 JWTs signed
// with a key of the stand-in, with the nonce of the authorization, `aud` = client id, and the
// issuers base + "/google" and base + "/microsoft/{tid}/v2.0". Refresh tokens come with the
// authorization_code grant when offline access was asked for (Google: access_type=offline;
// Microsoft: the offline_access scope); the refresh_token grant rotates them as `set_rotation`
// says. Every request is recorded with its raw target, headers and body.
class FakeOAuth {
 public:
  FakeOAuth();
  ~FakeOAuth();
  FakeOAuth(const FakeOAuth&) = delete;
  FakeOAuth& operator=(const FakeOAuth&) = delete;

  // The value for OAUTH_MOCK_BASE (no trailing "/").
  std::string base_url() const { return server_.base_url(); }
  // The endpoint table that the program builds from that base.
  OAuthEndpoints endpoints() const;

  // The client the endpoints accept for "google" or "microsoft".
  void set_client(const std::string& provider, std::string client_id, std::string client_secret);
  // Who agrees at the next authorizations of the provider.
  void sign_in_as(const std::string& provider, FakeIdentity identity);
  // The time put into ID tokens (iat, exp); the system clock unless set.
  void set_clock(std::function<std::int64_t()> now);

  // The person refuses at the next authorizations (until set back).
  void set_deny(bool deny);
  // Whether the refresh_token grant hands out a new refresh token; at first Microsoft does and
  // Google does not, as the providers do.
  void set_rotation(const std::string& provider, bool rotate);

  // A refresh token valid at the token endpoint, as if issued by an earlier authorization (for
  // tests that store calendar links directly).
  std::string issue_refresh_token(const std::string& provider,
                                  const std::string& sub = "subject-1");
  // True for an access token the provider issued and has not revoked; `token` may carry the
  // "Bearer " prefix of an Authorization header.
  bool access_token_valid(const std::string& provider, std::string_view token) const;
  // Every access token issued so far stops working (calendar calls then get 401).
  void revoke_access_tokens();
  // Every refresh token issued so far stops working (the refresh grant then gets 400).
  void revoke_refresh_tokens();
  // The successful token answers, in order.
  std::vector<FakeGrant> grants() const;

  // Routes of the caller's own on the same server (the calendar APIs, under "/graph" and
  // "/google/calendar").
  void on(std::string method, std::string path, FakeHttpServer::Handler handler) {
    server_.on(std::move(method), std::move(path), std::move(handler));
  }
  void on_prefix(std::string method, std::string prefix, FakeHttpServer::Handler handler) {
    server_.on_prefix(std::move(method), std::move(prefix), std::move(handler));
  }
  FakeHttpServer& server() { return server_; }
  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;

  // The public key of the ID-token signatures as PEM text.
  std::string public_key_pem() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  FakeHttpServer server_;
};

// The JSON payload of a JWT (its second part), or null when it cannot be read.
nlohmann::json jwt_payload(std::string_view jwt);

}  // namespace tavro::test
