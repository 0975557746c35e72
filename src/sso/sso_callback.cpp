/*
 * Completes a provider's redirect back to the app. The pending exchange stored under the state
 * value is looked up, tied to this browser and consumed once, and then its authorization code is
 * redeemed at the provider's token endpoint. The returned ID token goes through check_id_token.
 * The exchange's purpose then decides the end: a calendar linking stores the refresh token, while
 * a login resolves the user and issues a session cookie. Each redirect answer passes through
 * finish, so the binding cookie is cleared. Store errors are returned as errors, not as failure
 * redirects.
 */
#include "sso/sso_callback.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "accounts/sessions.hpp"
#include "core/log.hpp"
#include "core/unicode.hpp"
#include "http/http_client.hpp"
#include "http/json_body.hpp"
#include "records/json_members.hpp"
#include "sso/id_token.hpp"
#include "sso/sso_identity.hpp"
#include "sso/sso_redirect.hpp"
#include "sso/sso_settings.hpp"
#include "sso/sso_texts.hpp"
#include "state/oauth_endpoints.hpp"
#include "store/items.hpp"
#include "store/vault.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

// Upper bound for the whole token endpoint request.
constexpr std::chrono::seconds kTokenTimeout{20};

std::optional<std::string> optional_text(const nlohmann::json& value, const char* name) {
  return json_text(json_member(value, name));
}

// Parses without exceptions. A body that is not JSON becomes null, so the status check below still
// runs on a non-JSON error page.
nlohmann::json json_or_null(std::string_view body) {
  auto value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  return value.is_discarded() ? nlohmann::json(nullptr) : value;
}

// Removes the exchange; true only when this call removed it, so of two callbacks presenting
// one state only one goes on.
Result<bool> consume_state(Pool& pool, std::string_view state_value) {
  // The removal's result is returned only after the commit succeeds, so a failed commit is an
  // error and never counts as a consumed state.
  auto tx = begin_write(pool);
  if (!tx) return tx.error();
  auto removed = remove_item(*tx, kOauthStateKind, state_value);
  if (!removed) return removed.error();
  if (auto r = tx->commit(); !r) return r.error();
  return *removed;
}

}  // namespace

Result<Response> finish_sso_callback(const AppState& state, std::string_view provider_word,
                                     const SsoCallbackQuery& query, const Headers& headers) {
  const bool secure = state.cookie_secure;
  // Every answer ends the browser's binding to the exchange.
  auto finish = [secure](Response r) {
    r.headers.add("Set-Cookie", cleared_sso_binding_cookie(secure));
    return r;
  };
  auto fail = [&](std::string_view message, SsoPurpose purpose) {
    return finish(sso_failure_redirect(message, purpose));
  };

  // Without a state there is no stored purpose yet, so the failure goes to the login page.
  if (!query.state) return fail(kSsoIncomplete, SsoPurpose::login);
  const std::string& state_value = *query.state;
  auto item = get_json_item(*state.pool, kOauthStateKind, state_value);
  // Any lookup failure, e.g. a state already consumed or never issued, is shown as expired.
  if (!item) return fail(kSsoExpired, SsoPurpose::login);
  std::string purpose_text = optional_text(*item, "purpose").value_or("login");
  SsoPurpose purpose = purpose_of(purpose_text);
  // A state from someone else's browser (a forged or leaked link) is left alone.
  if (!sso_binding_matches(headers, state_value)) return fail(kSsoOtherBrowser, purpose);
  // The binding is checked before removal, so a request from another browser does not use up the
  // real exchange. If another callback removed the state between the read and this point, this one
  // stops as expired.
  auto consumed = consume_state(*state.pool, state_value);
  if (!consumed) return consumed.error();
  if (!*consumed) return fail(kSsoExpired, SsoPurpose::login);

  const std::int64_t now = state.clock.now_unix();
  // The stored provider must be text and equal the path's provider word, and the exchange must be
  // young enough. Created at 1000, it passes at now 1600 (1000 < 1000 is false) and fails at 1601.
  // A missing created_at reads as 0.
  if (json_text_or_empty(*item, "provider") != provider_word || !optional_text(*item, "provider") ||
      json_i64(json_member(*item, "created_at")).value_or(0) < now - kSsoStateLifetimeSeconds) {
    return fail(kSsoExpired, purpose);
  }
  if (query.error) {
    // The provider's description is preferred over the bare error code, and char_prefix caps what
    // is appended at 120.
    std::string_view detail = query.error_description ? *query.error_description : *query.error;
    return fail(std::string(kSsoCancelled) + std::string(char_prefix(detail, 120)), purpose);
  }
  std::string user_id = json_text_or_empty(*item, "user_id");
  if (purpose == SsoPurpose::calendar) {
    // Only the person who asked for the linking, still signed in here, may finish it.
    auto user = lookup_session_user(state, headers);
    if (!user) return user.error();
    if (!*user || (*user)->id != user_id) return fail(kSsoOtherUser, purpose);
  }

  auto settings = get_sso_settings(*state.pool);
  if (!settings) return settings.error();
  auto provider = word_from_text<SsoProvider>(provider_word);
  if (!provider) return fail(kSsoUnknownProvider, purpose);
  const Provider& entry = provider_entry(*settings, *provider);
  // A Microsoft tenant that effective_tenant turns into something invalid leaves no usable
  // endpoint, so the failure is shown as unreachable and no request is sent.
  if (*provider == SsoProvider::microsoft && !is_valid_tenant(effective_tenant(entry.tenant))) {
    return fail(kSsoUnreachable, purpose);
  }
  // A secret the current key cannot open is sent empty; the provider then refuses the client.
  auto opened = open_secret(*state.vault, entry.client_secret);
  std::string secret = opened ? std::move(*opened) : std::string();

  HttpRequest token_request;
  token_request.method = "POST";
  // The URL comes from the endpoints table, which lets a simulated service answer in the
  // provider's place.
  token_request.url = provider_token_url(*state.oauth_endpoints, provider_word, entry.tenant);
  token_request.timeout = kTokenTimeout;
  // redirect_uri and code_verifier are the values saved when the exchange started. Under OAuth the
  // provider matches these against the original authorization request. A missing code is sent
  // empty for the provider to refuse.
  form_body(token_request, {{"grant_type", "authorization_code"},
                            {"code", query.code.value_or("")},
                            {"redirect_uri", json_text_or_empty(*item, "redirect_uri")},
                            {"client_id", entry.client_id},
                            {"client_secret", secret},
                            {"code_verifier", json_text_or_empty(*item, "verifier")}});
  HttpClientOptions options;
  options.extra_ca_file = state.extra_ca_file;
  HttpResponse answer = HttpClient(std::move(options)).send(token_request);
  if (!answer.answered()) {
    // The person only learns that the provider was unreachable; the cause is for the log.
    log_event(LogLevel::warn, "tavro_meeting::oauth", "token request failed",
              {{"provider", std::string(provider_word)}, {"error", answer.error}});
    return fail(kSsoUnreachable, purpose);
  }
  nlohmann::json tokens = json_or_null(answer.body);
  // Any status outside 200 to 299 is a refusal. The reason prefers error_description, then error,
  // then a fixed word, and is cut at 120.
  if (answer.status < 200 || answer.status > 299) {
    std::string reason = json_text_or_empty(tokens, "error_description");
    if (!optional_text(tokens, "error_description")) {
      reason = optional_text(tokens, "error").value_or("ditolak");
    }
    return fail(std::string(kSsoRefused) + std::string(char_prefix(reason, 120)), purpose);
  }

  // id_token_claims gives null for unreadable text, so a token that cannot be decoded ends here.
  nlohmann::json claims = id_token_claims(json_text_or_empty(tokens, "id_token"));
  if (claims.is_null()) return fail(kSsoBadIdToken, purpose);
  // The nonce comes from the stored exchange; the provider, purpose, client id and tenant come
  // from the settings and the path, never from the token.
  IdTokenExpectation expect;
  expect.provider = *provider;
  expect.purpose = purpose;
  expect.client_id = entry.client_id;
  expect.nonce = json_text_or_empty(*item, "nonce");
  expect.tenant = entry.tenant;
  expect.now = now;
  expect.simulated = state.oauth_endpoints->simulated;
  IdTokenOutcome checked = check_id_token(claims, expect);
  if (!checked.ok()) return fail(checked.failure, purpose);

  // Calendar linking keeps the refresh token, so a token response without one fails here and
  // nothing is stored.
  if (purpose == SsoPurpose::calendar) {
    auto refresh = optional_text(tokens, "refresh_token");
    if (!refresh) return fail(kSsoNoRefreshToken, purpose);
    auto link = store_calendar_link(state, *provider, checked.identity.email, *refresh, user_id);
    if (!link) return link.error();
    return finish(redirect_response("/settings/calendar?connected=1"));
  }

  // Only logins reach this point. A failure from resolve_sso_user carries its own message, while a
  // session-store error is returned as an error.
  SsoUserOutcome signed_in = resolve_sso_user(state, *provider, checked.identity, *settings);
  if (!signed_in.ok()) return fail(signed_in.failure, purpose);
  auto cookie = create_login_session(state, signed_in.user.id);
  if (!cookie) return cookie.error();
  // The session cookie and the cleared binding cookie go out as separate Set-Cookie headers.
  Response done = redirect_response("/");
  done.headers.add("Set-Cookie", std::move(*cookie));
  return finish(std::move(done));
}

// A query that fails to decode gets the body refusal response directly, without the binding cookie
// being cleared.
Result<Response> handle_sso_callback(const AppState& state, Request& request) {
  auto query = decode_sso_callback_query(request.query);
  if (!query) return body_refusal_response(query.error());
  return finish_sso_callback(state, request.param, *query, request.headers);
}

}  // namespace tavro
