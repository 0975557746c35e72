/*
 * Acts as a fake authorization-code server with PKCE for Google and Microsoft, served on its own
 * FakeHttpServer. All data sits in a State shared by shared_ptr with the route lambdas and guarded
 * by one mutex. An authorize request is checked and stored as a single-use code bound to its
 * client, redirect URI, PKCE challenge, nonce and the identity set by sign_in_as, then the browser
 * is redirected with the code and state. The token route authenticates the client, redeems codes
 * or refresh tokens, issues random tokens and signs an RS256 id_token. Setters let a test deny
 * consent, change refresh rotation, set the clock or revoke tokens.
 */
#include "support/fake_oauth.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <map>
#include <mutex>
#include <stdexcept>

#include "core/base64.hpp"
#include "http/http_client.hpp"
#include "platform/clock.hpp"
#include "platform/random.hpp"
#include "support/fake_zoom.hpp"

namespace tavro::test {
namespace {

std::string b64url(std::string_view text) {
  return base64url_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// 24 random bytes encode to exactly 32 base64url characters.
std::string random_text() { return base64url_encode(random_bytes(24)); }

// Computes the PKCE S256 form of a verifier: the SHA-256 digest, base64url encoded.
std::string s256(std::string_view verifier) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url_encode(digest);
}

Response json_answer(std::uint16_t status, const nlohmann::json& body) {
  Response r = json_response(status, body.dump());
  // Token responses carry no-store, as OAuth token endpoints send.
  r.headers.set("Cache-Control", "no-store");
  return r;
}

Response oauth_error(std::uint16_t status, std::string_view error, std::string_view description) {
  return json_answer(status, {{"error", error}, {"error_description", description}});
}

// Returns the first value for the key. A missing key and an empty value both give an empty string.
std::string form_value(const std::multimap<std::string, std::string>& form, const char* key) {
  auto it = form.find(key);
  return it == form.end() ? std::string() : it->second;
}

// Used to reject parameters that are missing or repeated.
std::size_t form_count(const std::multimap<std::string, std::string>& form, const char* key) {
  return form.count(key);
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

}  // namespace

struct FakeOAuth::State {
  mutable std::mutex mu;
  std::string base;
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key;
  std::function<std::int64_t()> now = system_now_unix;
  struct Client {
    std::string id;
    std::string secret;
  };
  std::map<std::string, Client> clients;
  std::map<std::string, FakeIdentity> identities;
  struct Code {
    std::string provider;
    std::string tenant;
    std::string client_id;
    std::string redirect_uri;
    std::string challenge;
    std::string nonce;
    std::string scope;
    bool offline = false;
    bool used = false;
    FakeIdentity identity;
  };
  std::map<std::string, Code> codes;
  struct Refresh {
    std::string provider;
    std::string sub;
    bool valid = true;
  };
  std::map<std::string, Refresh> refresh_tokens;
  std::map<std::string, std::string> access_tokens;  // token -> provider
  std::vector<FakeGrant> grants;
  bool deny = false;
  // Whether a refresh grant hands out a new refresh token. By default Microsoft rotates and Google
  // does not.
  std::map<std::string, bool> rotate = {{"google", false}, {"microsoft", true}};

  // Builds header.claims in base64url and signs it with the RSA key over SHA-256. The first
  // EVP_DigestSign call, given a null buffer, reports the maximum length, the second fills the
  // buffer, and the resize trims to the written length. If any step fails, the signature part is
  // left empty.
  std::string sign(const nlohmann::json& claims) const {
    nlohmann::json header = {{"alg", "RS256"}, {"kid", "fake-key-1"}, {"typ", "JWT"}};
    std::string input = b64url(header.dump()) + "." + b64url(claims.dump());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t len = 0;
    std::string sig;
    if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
        EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(input.data()),
                       input.size()) == 1) {
      sig.resize(len);
      if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                         reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1) {
        len = 0;
      }
      sig.resize(len);
    }
    EVP_MD_CTX_free(ctx);
    return input + "." + b64url(sig);
  }

  // Sets aud, sub, iat, exp one hour on and the nonce from the authorize request, then adds the
  // claims each provider puts in its id_token.
  nlohmann::json id_claims(const Code& code) const {
    const FakeIdentity& who = code.identity;
    std::int64_t t = now();
    nlohmann::json c = {{"aud", code.client_id},
                        {"sub", who.sub},
                        {"iat", t},
                        {"exp", t + 3600},
                        {"nonce", code.nonce}};
    if (code.provider == "google") {
      c["iss"] = base + "/google";
      c["azp"] = code.client_id;
      c["email"] = who.email;
      c["email_verified"] = true;
      c["name"] = who.name;
    } else {
      // A Microsoft identity with no tid falls back to kFakeTenantId, and the issuer embeds that
      // tenant.
      std::string tid = who.tid.empty() ? std::string(kFakeTenantId) : who.tid;
      c["iss"] = base + "/microsoft/" + tid + "/v2.0";
      c["tid"] = tid;
      c["oid"] = who.sub + "-oid";
      c["ver"] = "2.0";
      c["nbf"] = t;
      if (!who.email.empty()) c["email"] = who.email;
      if (!who.preferred_username.empty()) c["preferred_username"] = who.preferred_username;
      if (!who.name.empty()) c["name"] = who.name;
    }
    // Extra claims are applied last, so they win. For example, {"email": null} removes email and
    // {"aud": "x"} replaces the audience.
    for (const auto& [k, v] : who.extra_claims.items()) {
      if (v.is_null()) {
        c.erase(k);
      } else {
        c[k] = v;
      }
    }
    return c;
  }

  // Registers the access token with its provider so access_token_valid accepts it. A refresh token
  // is made only when with_refresh is set. Any refresh token presented earlier stays as it was.
  FakeGrant issue(const std::string& provider, bool with_refresh, const std::string& sub) {
    FakeGrant g;
    g.provider = provider;
    g.access_token = "at-" + random_text();
    access_tokens[g.access_token] = provider;
    if (with_refresh) {
      g.refresh_token = "rt-" + random_text();
      refresh_tokens[g.refresh_token] = Refresh{provider, sub, true};
    }
    return g;
  }
};

FakeOAuth::FakeOAuth() : state_(std::make_shared<State>()) {
  // The server URL becomes the issuer prefix in id_tokens.
  state_->base = server_.base_url();
  state_->key.reset(EVP_RSA_gen(2048));
  if (!state_->key) throw std::runtime_error("fake OAuth key generation failed");
  // The route lambdas capture this shared State rather than this.
  std::shared_ptr<State> st = state_;

  // provider, tenant (Microsoft) and the route's last part, from a path of either provider.
  auto authorize = [st](const std::string& provider, const std::string& tenant,
                        const RecordedRequest& r) -> Response {
    auto q = decode_form(r.query);
    std::string redirect_uri = form_value(q, "redirect_uri");
    std::string state_value = form_value(q, "state");
    // Every redirect back to the client echoes the state value, when one was sent.
    auto back = [&](const FormPairs& pairs) {
      Response out = empty_response(302);
      FormPairs all = pairs;
      if (!state_value.empty()) all.emplace_back("state", state_value);
      out.headers.set("Location", redirect_uri + "?" + form_encode(all));
      return out;
    };
    std::lock_guard lock(st->mu);
    auto client = st->clients.find(provider);
    // An unknown client gets a plain 400 instead of a redirect, as does a missing redirect_uri.
    if (client == st->clients.end() || form_value(q, "client_id") != client->second.id) {
      return text_response(400, "unknown client_id");
    }
    if (redirect_uri.empty()) return text_response(400, "redirect_uri missing");
    for (const char* key : {"client_id", "response_type", "redirect_uri", "scope", "state", "nonce",
                            "code_challenge", "code_challenge_method"}) {
      // Each of these eight parameters must appear exactly once. Otherwise the error description
      // names the first one that fails.
      if (form_count(q, key) != 1) {
        return back({{"error", "invalid_request"}, {"error_description", key}});
      }
    }
    if (form_value(q, "response_type") != "code" ||
        form_value(q, "code_challenge_method") != "S256" ||
        form_value(q, "code_challenge").size() != 43) {
      return back({{"error", "invalid_request"}, {"error_description", "bad parameters"}});
    }
    if (st->deny) {
      return back({{"error", "access_denied"}, {"error_description", "The user said no"}});
    }
    State::Code code;
    code.provider = provider;
    code.tenant = tenant;
    code.client_id = client->second.id;
    code.redirect_uri = redirect_uri;
    code.challenge = form_value(q, "code_challenge");
    code.nonce = form_value(q, "nonce");
    code.scope = form_value(q, "scope");
    code.offline = provider == "google"
                       ? form_value(q, "access_type") == "offline"
                       : (" " + code.scope + " ").find(" offline_access ") != std::string::npos;
    // operator[] yields a default identity when the test never called sign_in_as for this
    // provider.
    code.identity = st->identities[provider];
    std::string value = "code-" + random_text();
    st->codes[value] = std::move(code);
    return back({{"code", value}});
  };

  auto token = [st](const std::string& provider, const std::string& tenant,
                    const RecordedRequest& r) -> Response {
    auto form = decode_form(r.body);
    std::lock_guard lock(st->mu);
    auto client = st->clients.find(provider);
    if (client == st->clients.end() || form_value(form, "client_id") != client->second.id ||
        form_value(form, "client_secret") != client->second.secret) {
      return oauth_error(401, "invalid_client", "Client authentication failed");
    }
    std::string grant = form_value(form, "grant_type");
    if (grant == "authorization_code") {
      auto it = st->codes.find(form_value(form, "code"));
      if (it == st->codes.end() || it->second.used || it->second.provider != provider ||
          it->second.tenant != tenant) {
        return oauth_error(400, "invalid_grant", "Bad authorization code");
      }
      State::Code& code = it->second;
      // The code is burned before the redirect_uri and PKCE checks, so a redemption that fails on
      // either check cannot be retried with the same code.
      code.used = true;
      if (form_value(form, "redirect_uri") != code.redirect_uri) {
        return oauth_error(400, "invalid_grant", "redirect_uri mismatch");
      }
      if (s256(form_value(form, "code_verifier")) != code.challenge) {
        return oauth_error(400, "invalid_grant", "PKCE verification failed");
      }
      // A refresh token is issued only when the authorize request asked for offline access.
      FakeGrant g = st->issue(provider, code.offline, code.identity.sub);
      g.grant_type = grant;
      st->grants.push_back(g);
      nlohmann::json body = {{"access_token", g.access_token},
                             {"token_type", "Bearer"},
                             {"expires_in", 3599},
                             {"scope", code.scope},
                             {"id_token", st->sign(st->id_claims(code))}};
      if (!g.refresh_token.empty()) body["refresh_token"] = g.refresh_token;
      return json_answer(200, body);
    }
    if (grant == "refresh_token") {
      auto it = st->refresh_tokens.find(form_value(form, "refresh_token"));
      // Revoked tokens, or tokens issued for the other provider, get invalid_grant.
      if (it == st->refresh_tokens.end() || !it->second.valid || it->second.provider != provider) {
        return oauth_error(400, "invalid_grant", "Token has been expired or revoked.");
      }
      // Keeps the original subject, so a rotated token refreshes for the same user.
      FakeGrant g = st->issue(provider, st->rotate[provider], it->second.sub);
      g.grant_type = grant;
      st->grants.push_back(g);
      // Refresh answers carry no id_token or scope.
      nlohmann::json body = {
          {"access_token", g.access_token}, {"token_type", "Bearer"}, {"expires_in", 3599}};
      if (!g.refresh_token.empty()) body["refresh_token"] = g.refresh_token;
      return json_answer(200, body);
    }
    return oauth_error(400, "unsupported_grant_type", "Unsupported grant type");
  };

  server_.on("GET", "/google/auth",
             [authorize](const RecordedRequest& r) { return authorize("google", "", r); });
  server_.on("POST", "/google/token",
             [token](const RecordedRequest& r) { return token("google", "", r); });
  // /microsoft/{tenant}/oauth2/v2.0/{authorize|token}
  auto microsoft = [authorize, token](const RecordedRequest& r) -> Response {
    // Only requests whose path starts with /microsoft/ reach here, so the substr is within range.
    // For example, /microsoft/common/oauth2/v2.0/token gives the tenant "common" and the tail
    // /oauth2/v2.0/token.
    std::string_view rest = std::string_view(r.path).substr(std::string_view("/microsoft/").size());
    auto slash = rest.find('/');
    // A path with no slash after the tenant matches no route.
    if (slash == std::string_view::npos) return empty_response(404);
    std::string tenant(rest.substr(0, slash));
    std::string_view tail = rest.substr(slash);
    if (r.method == "GET" && tail == "/oauth2/v2.0/authorize") {
      return authorize("microsoft", tenant, r);
    }
    if (r.method == "POST" && tail == "/oauth2/v2.0/token") return token("microsoft", tenant, r);
    return empty_response(404);
  };
  server_.on_prefix("GET", "/microsoft/", microsoft);
  server_.on_prefix("POST", "/microsoft/", microsoft);

  // Default credentials; tests may replace them with set_client.
  set_client("google", "google-client", "google-secret");
  set_client("microsoft", "microsoft-client", "microsoft-secret");
}

FakeOAuth::~FakeOAuth() = default;

OAuthEndpoints FakeOAuth::endpoints() const {
  OAuthEndpoints e;
  std::string b = base_url();
  e.google_auth = b + "/google/auth";
  e.google_token = b + "/google/token";
  e.google_calendar = b + "/google/calendar";
  // Microsoft login takes the tenant and /oauth2/v2.0/... after this base, as parsed by the prefix
  // route.
  e.microsoft_login = b + "/microsoft";
  e.graph = b + "/graph";
  e.simulated = true;
  return e;
}

void FakeOAuth::set_client(const std::string& provider, std::string client_id,
                           std::string client_secret) {
  std::lock_guard lock(state_->mu);
  state_->clients[provider] = {std::move(client_id), std::move(client_secret)};
}

void FakeOAuth::sign_in_as(const std::string& provider, FakeIdentity identity) {
  std::lock_guard lock(state_->mu);
  state_->identities[provider] = std::move(identity);
}

void FakeOAuth::set_deny(bool deny) {
  std::lock_guard lock(state_->mu);
  state_->deny = deny;
}

void FakeOAuth::set_rotation(const std::string& provider, bool rotate) {
  std::lock_guard lock(state_->mu);
  state_->rotate[provider] = rotate;
}

void FakeOAuth::set_clock(std::function<std::int64_t()> now) {
  std::lock_guard lock(state_->mu);
  state_->now = std::move(now);
}

// Seeds a valid refresh token without running the authorize flow. It does not appear in grants().
std::string FakeOAuth::issue_refresh_token(const std::string& provider, const std::string& sub) {
  std::lock_guard lock(state_->mu);
  std::string token = "rt-" + random_text();
  state_->refresh_tokens[token] = State::Refresh{provider, sub, true};
  return token;
}

bool FakeOAuth::access_token_valid(const std::string& provider, std::string_view token) const {
  // Strips "Bearer " so the raw Authorization header can be passed, as FakeCalendarApi's
  // Authorizer receives it.
  if (token.starts_with("Bearer ")) token.remove_prefix(7);
  std::lock_guard lock(state_->mu);
  auto it = state_->access_tokens.find(std::string(token));
  return it != state_->access_tokens.end() && it->second == provider;
}

void FakeOAuth::revoke_access_tokens() {
  std::lock_guard lock(state_->mu);
  // Only tokens issued after this call pass access_token_valid.
  state_->access_tokens.clear();
}

void FakeOAuth::revoke_refresh_tokens() {
  std::lock_guard lock(state_->mu);
  // Marks every existing refresh token invalid, so later refresh grants get invalid_grant. Tokens
  // issued afterwards are valid.
  for (auto& [token, r] : state_->refresh_tokens) r.valid = false;
}

std::vector<FakeGrant> FakeOAuth::grants() const {
  std::lock_guard lock(state_->mu);
  return state_->grants;
}

std::vector<RecordedRequest> FakeOAuth::requests_to(std::string_view method,
                                                    std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : server_.requests()) {
    // Matches the path exactly, with the query excluded.
    if (r.method == method && r.path == path) out.push_back(std::move(r));
  }
  return out;
}

// Writes the public half of the signing key as a PEM public key into a memory BIO and copies it
// out, so tests can verify id_token signatures.
std::string FakeOAuth::public_key_pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, state_->key.get());
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

// Decodes the middle segment of a compact JWT without checking the signature. With no second dot,
// everything after the first dot is taken.
nlohmann::json jwt_payload(std::string_view jwt) {
  auto first = jwt.find('.');
  if (first == std::string_view::npos) return nullptr;
  auto second = jwt.find('.', first + 1);
  auto bytes = base64url_decode(jwt.substr(first + 1, second - first - 1));
  if (!bytes) return nullptr;
  // With exceptions disabled, text that is not valid JSON yields a discarded value instead of
  // throwing. A missing dot or bad base64 gives null.
  return nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
}

}  // namespace tavro::test
