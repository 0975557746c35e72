/*
 * Starts a sign-in or calendar-link exchange with Google or Microsoft and sends the browser to the
 * provider. The handler reads the purpose, checks the provider's stored settings and, for a
 * calendar link, the signed-in user. It then draws a state, a nonce and a PKCE verifier, and
 * commits them with the redirect address as one item keyed by the state. Only after that commit
 * does it build the provider's authorization URL. The redirect carries the state in a cookie,
 * which binds the stored exchange to this browser.
 */
#include "sso/sso_start.hpp"

#include <nlohmann/json.hpp>

#include "accounts/sessions.hpp"
#include "core/base64.hpp"
#include "core/digest.hpp"
#include "http/base_url.hpp"
#include "http/http_client.hpp"
#include "http/json_body.hpp"
#include "records/sso_queries.hpp"
#include "sso/sso_redirect.hpp"
#include "sso/sso_settings.hpp"
#include "sso/sso_texts.hpp"
#include "state/oauth_endpoints.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

// The calendar scopes extend the sign-in scopes. Microsoft's includes offline_access; Google
// instead gets access_type=offline and prompt=consent below.
constexpr std::string_view kGoogleCalendarScope =
    "openid email profile https://www.googleapis.com/auth/calendar.events";
constexpr std::string_view kMicrosoftCalendarScope =
    "openid email profile offline_access Calendars.ReadWrite";
constexpr std::string_view kSignInScope = "openid email profile";

// An absolute http(s) URL with a host: what a browser can be sent to.
bool is_usable_url(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else {
    return false;
  }
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (host.empty()) return false;
  // Every byte of the whole URL is checked, not just the host: space, control bytes, DEL and any
  // non-ASCII byte all reject it.
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

}  // namespace

std::string pkce_challenge(std::string_view verifier) { return base64url_encode(sha256(verifier)); }

Result<Response> handle_sso_start(const AppState& state, Request& request) {
  auto query = decode_sso_start_query(request.query);
  if (!query) return body_refusal_response(query.error());
  // Without a purpose the exchange is a login. An unknown purpose text is stored as typed, but
  // purpose_of treats it as login.
  std::string purpose_text = query->purpose.value_or("login");
  SsoPurpose purpose = purpose_of(purpose_text);

  auto settings = get_sso_settings(*state.pool);
  if (!settings) return settings.error();
  // An unknown provider word gets the same failure redirect as a disabled provider.
  auto provider = word_from_text<SsoProvider>(request.param);
  if (!provider) return sso_failure_redirect(kSsoNotEnabled, purpose);
  const Provider& entry = provider_entry(*settings, *provider);
  if (!entry.enabled || entry.client_id.empty()) {
    return sso_failure_redirect(kSsoNotEnabled, purpose);
  }
  // Only Microsoft checks the tenant, because it goes unescaped into the authorization URL path.
  // Google never uses it.
  std::string tenant = effective_tenant(entry.tenant);
  if (*provider == SsoProvider::microsoft && !is_valid_tenant(tenant)) {
    return bad_input_error(std::string(kSsoBadProviderAddress));
  }

  // This stays JSON null for a login; only a calendar exchange records the user who started it.
  nlohmann::json user_id = nullptr;
  if (purpose == SsoPurpose::calendar) {
    auto user = lookup_session_user(state, request.headers);
    if (!user) return user.error();
    // Having no session and having the requester role both answer as unauthenticated.
    if (!*user || (*user)->role == Role::requester) {
      return unauthenticated_error(std::string(kSsoSignInFirst));
    }
    user_id = (*user)->id;
  }

  // There are three independent random values. The state becomes the item's id and the cookie
  // value, while the nonce and the verifier stay stored for the callback; only the verifier's
  // challenge leaves the server.
  std::string state_value = random_token_text();
  std::string nonce = random_token_text();
  std::string verifier = random_token_text();
  std::string challenge = pkce_challenge(verifier);
  std::string word(word_text(*provider));
  // The same redirect address is sent to the provider and stored in the item, so the later
  // exchange can repeat it exactly.
  std::string redirect_uri =
      request_base_url(state.cookie_secure, state.trusted_proxy, request.headers) +
      "/api/auth/sso/" + word + "/callback";

  {
    // The exchange is committed before any redirect is made: if the put or the commit fails, the
    // browser is never sent to the provider. The inner block ends the transaction's scope.
    auto tx = begin_write(*state.pool);
    if (!tx) return tx.error();
    nlohmann::json item = {{"provider", word},
                           {"purpose", purpose_text},
                           {"nonce", nonce},
                           {"verifier", verifier},
                           {"redirect_uri", redirect_uri},
                           {"user_id", user_id},
                           {"created_at", state.clock.now_unix()}};
    if (auto r = put_json_item(*tx, kOauthStateKind, state_value, item); !r) return r.error();
    if (auto r = tx->commit(); !r) return r.error();
  }

  std::string base = *provider == SsoProvider::google
                         ? state.oauth_endpoints->google_auth
                         : microsoft_authorize_url(*state.oauth_endpoints, tenant);
  // Under OAUTH_MOCK_BASE, the base comes from the environment, so it is checked here before any
  // browser is sent to it.
  if (!is_usable_url(base)) return bad_input_error(std::string(kSsoBadProviderAddress));

  std::string_view scope = kSignInScope;
  if (purpose == SsoPurpose::calendar) {
    scope = *provider == SsoProvider::google ? kGoogleCalendarScope : kMicrosoftCalendarScope;
  }
  FormPairs params = {{"client_id", entry.client_id}, {"response_type", "code"},
                      {"redirect_uri", redirect_uri}, {"scope", std::string(scope)},
                      {"state", state_value},         {"nonce", nonce},
                      {"code_challenge", challenge},  {"code_challenge_method", "S256"}};
  // A Microsoft calendar link adds nothing further, since its scope already asks for offline
  // access; a login asks the provider to offer an account choice.
  if (purpose == SsoPurpose::calendar) {
    if (*provider == SsoProvider::google) {
      params.emplace_back("access_type", "offline");
      params.emplace_back("prompt", "consent");
    }
  } else {
    params.emplace_back("prompt", "select_account");
  }
  std::string url = base;
  url += base.find('?') == std::string::npos ? '?' : '&';
  url += form_encode(params);

  Response answer = redirect_response(std::move(url));
  // The cookie carries the state value, which ties the stored exchange to this browser.
  answer.headers.add("Set-Cookie", sso_binding_cookie(state.cookie_secure, state_value));
  return answer;
}

}  // namespace tavro
