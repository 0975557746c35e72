/*
 * Decodes an ID token's payload into JSON claims and checks those claims against what one sign-in
 * expects, giving either a verified identity or the first failure message. id_token_claims only
 * base64url-decodes and parses the middle segment. check_id_token then runs the audience, nonce,
 * expiry, issuer and address checks in turn through the local helpers, and stops at the first one
 * that fails. Which issuer passes depends on the provider and on the simulated flag. Microsoft
 * logins add a directory rule that uses the token's tid.
 */
#include "sso/id_token.hpp"

#include "core/base64.hpp"
#include "core/email_address.hpp"
#include "core/unicode.hpp"
#include "records/json_members.hpp"
#include "sso/sso_texts.hpp"
#include "state/oauth_endpoints.hpp"

namespace tavro {
namespace {

constexpr std::string_view kGoogleIssuer = "https://accounts.google.com";
constexpr std::string_view kGoogleIssuerBare = "accounts.google.com";
constexpr std::string_view kMicrosoftIssuerPrefix = "https://login.microsoftonline.com/";

// Presence check for a text claim: true when json_text yields a value for the member.
bool has_json_text_or_empty(const nlohmann::json& claims, const char* name) {
  return json_text(json_member(claims, name)).has_value();
}

// Compares the optional result with true, so an empty optional counts as false.
bool true_claim(const nlohmann::json& claims, const char* name) {
  return json_bool(json_member(claims, name)) == true;
}

// aud may be one string or an array of them; the client id must equal it or one string element
// exactly. Non-string elements are skipped, and claims that are not an object fail.
bool audience_matches(const nlohmann::json& claims, std::string_view client_id) {
  if (!claims.is_object()) return false;
  auto it = claims.find("aud");
  if (it == claims.end()) return false;
  if (it->is_string()) return it->get_ref<const std::string&>() == client_id;
  if (it->is_array()) {
    for (const auto& v : *it) {
      if (v.is_string() && v.get_ref<const std::string&>() == client_id) return true;
    }
  }
  return false;
}

// Lengths must agree first, then only ASCII letter case is ignored: "AbC" matches "abc".
bool same_guid(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Google passes with either spelling of its issuer. For Microsoft the expected issuer is rebuilt
// from the token's own tid, e.g. tid t gives prefix + t + "/v2.0", and that tid must first pass
// is_tenant_guid. With simulated set, an issuer that merely contains "/google" or "/microsoft" is
// also taken.
bool issuer_accepted(const nlohmann::json& claims, const IdTokenExpectation& expect) {
  std::string iss = json_text_or_empty(claims, "iss");
  if (expect.provider == SsoProvider::google) {
    if (iss == kGoogleIssuer || iss == kGoogleIssuerBare) return true;
    return expect.simulated && iss.find("/google") != std::string::npos;
  }
  // Microsoft names the account's directory in its issuer: exactly prefix, tid, "/v2.0".
  std::string tid = json_text_or_empty(claims, "tid");
  if (is_tenant_guid(tid) && iss == std::string(kMicrosoftIssuerPrefix) + tid + "/v2.0") {
    return true;
  }
  return expect.simulated && iss.find("/microsoft") != std::string::npos;
}

}  // namespace

// Takes the text between the first and second dots, or up to the end when there is no second dot.
// It strips trailing '=' padding, then decodes and parses without exceptions. A missing dot, bad
// base64url or bad JSON each give null.
nlohmann::json id_token_claims(std::string_view id_token) {
  auto first = id_token.find('.');
  if (first == std::string_view::npos) return nullptr;
  std::string_view payload = id_token.substr(first + 1);
  payload = payload.substr(0, payload.find('.'));
  while (!payload.empty() && payload.back() == '=') payload.remove_suffix(1);
  auto bytes = base64url_decode(payload);
  if (!bytes) return nullptr;
  auto value = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (value.is_discarded()) return nullptr;
  return value;
}

// Every check returns through fail, which stores the message and returns the outcome with its
// identity still empty.
IdTokenOutcome check_id_token(const nlohmann::json& claims, const IdTokenExpectation& expect) {
  IdTokenOutcome out;
  auto fail = [&out](std::string_view message) {
    out.failure = message;
    return out;
  };
  if (!audience_matches(claims, expect.client_id)) return fail(kSsoWrongAudience);
  if (!has_json_text_or_empty(claims, "nonce") ||
      json_text_or_empty(claims, "nonce") != expect.nonce) {
    return fail(kSsoNonceMismatch);
  }
  // An absent or unreadable exp reads as 0 and fails. With the 60 s leeway, exp 1000 passes at now
  // 1060 (1000 < 1000 is false) and fails at now 1061.
  if (json_i64(json_member(claims, "exp")).value_or(0) < expect.now - 60)
    return fail(kSsoTokenExpired);
  if (!issuer_accepted(claims, expect)) return fail(kSsoUnknownIssuer);

  std::string email;
  bool verified_address = false;
  // Google must vouch for the address itself. Microsoft prefers the email claim and falls back to
  // preferred_username, which never counts as a verified address.
  if (expect.provider == SsoProvider::google) {
    if (!true_claim(claims, "email_verified")) return fail(kSsoGoogleUnverified);
    if (!has_json_text_or_empty(claims, "email")) return fail(kSsoNoEmail);
    email = json_text_or_empty(claims, "email");
  } else if (has_json_text_or_empty(claims, "email")) {
    email = json_text_or_empty(claims, "email");
    verified_address = true_claim(claims, "email_verified") || true_claim(claims, "xms_edov");
  } else if (has_json_text_or_empty(claims, "preferred_username")) {
    email = json_text_or_empty(claims, "preferred_username");
  } else {
    return fail(kSsoNoEmail);
  }
  if (!is_valid_email(email)) return fail(kSsoNoEmail);

  // Only Microsoft logins: the account passes when the configured tenant is a GUID equal to tid,
  // or when the address was marked verified above. Calendar linking skips this rule.
  if (expect.provider == SsoProvider::microsoft && expect.purpose == SsoPurpose::login) {
    std::string tenant = effective_tenant(expect.tenant);
    bool own_directory =
        is_tenant_guid(tenant) && same_guid(json_text_or_empty(claims, "tid"), tenant);
    if (!own_directory && !verified_address) return fail(kSsoForeignTenant);
  }

  // The identity is filled only once every check has passed, with the address lower-cased.
  out.identity.email = to_lower_full(email);
  out.identity.name = json_text_or_empty(claims, "name");
  out.identity.subject = json_text_or_empty(claims, "sub");
  return out;
}

}  // namespace tavro
