/*
 * Gets OAuth access tokens for calendar links and keeps them in the in-memory cache held by
 * AppState, guarded by its mutex. refresh_calendar_token tries the cache first; otherwise it opens
 * the link's sealed refresh token and the provider's client secret from the vault, posts a
 * refresh-token grant to the provider's token URL and caches the access token that comes back. A
 * refresh token the provider returns is sealed onto the stored link in its own transaction.
 * forget_calendar_token removes a link's entry, as disconnecting does after its commit.
 */
#include "calsync/calendar_tokens.hpp"

#include <mutex>
#include <optional>

#include "calsync/calendar_store.hpp"
#include "http/http_client.hpp"
#include "records/json.hpp"
#include "sso/sso_settings.hpp"
#include "state/oauth_endpoints.hpp"
#include "store/vault.hpp"

namespace tavro {
namespace {

constexpr std::string_view kUnknownProvider = "Penyedia tidak dikenal";
constexpr std::string_view kUnreachable = "Penyedia kalender tidak dapat dijangkau";
constexpr std::string_view kRevoked =
    "Izin kalender dicabut atau kedaluwarsa; hubungkan ulang kalender";
constexpr std::string_view kBadTokenAnswer = "Respons token tidak valid";

CalendarFailure failure(std::string_view text) { return {std::string(text)}; }

std::optional<std::string> cached_token(const AppState& state, const std::string& link_id,
                                        std::int64_t now) {
  auto& cache = *state.calendar_tokens;
  std::lock_guard lock(cache.mutex);
  auto it = cache.tokens.find(link_id);
  // A token is used while its expiry is more than the margin away: cached at 1000 with a lifetime
  // of 3000 it expires at 4000 and is refused from 3940 on.
  if (it == cache.tokens.end() || it->second.expires_at <= now + kCalendarTokenMargin) {
    return std::nullopt;
  }
  return it->second.access_token;
}

// Stores a rotated refresh token on the link as it is now. The link may have been removed or
// changed meanwhile: a failure here leaves the old token, which the provider may still honour,
// and is no failure of the refresh. No error is answered, so a cause is logged here.
void store_rotated_token(const AppState& state, const std::string& link_id,
                         const std::string& refresh_token) {
  auto tx = begin_write(*state.pool);
  if (!tx) return log_error_cause(tx.error());
  auto link = get_cal_link_tx(*tx, link_id);
  if (!link) return log_error_cause(link.error());
  // Only the sealed form of the new refresh token is written to the link.
  link->refresh_token = seal_secret(*state.vault, refresh_token);
  if (auto put = put_cal_link(*tx, *link); !put) return log_error_cause(put.error());
  if (auto done = tx->commit(); !done) log_error_cause(done.error());
}

}  // namespace

CalendarResult<std::string> refresh_calendar_token(const AppState& state, const Link& link) {
  if (auto token = cached_token(state, link.id, state.clock.now_unix()))
    return calendar_text(*token);

  // The cache lock is held only for the lookup above; everything from here on, the provider call
  // included, runs without it.
  auto refresh_token = open_secret(*state.vault, link.refresh_token);
  if (!refresh_token) return failure(refresh_token.error().message);
  auto settings = get_sso_settings(*state.pool);
  if (!settings) return failure(settings.error().message);
  auto provider = word_from_text<CalendarProvider>(link.provider);
  if (!provider) return failure(kUnknownProvider);
  // Any provider other than google takes the microsoft settings; unknown words were already
  // refused just above.
  const Provider& entry =
      *provider == CalendarProvider::google ? settings->google : settings->microsoft;
  auto client_secret = open_secret(*state.vault, entry.client_secret);
  if (!client_secret) return failure(client_secret.error().message);

  FormPairs form = {{"grant_type", "refresh_token"},
                    {"refresh_token", *refresh_token},
                    {"client_id", entry.client_id},
                    {"client_secret", *client_secret}};
  // Only the microsoft grant sends a scope.
  if (*provider == CalendarProvider::microsoft) {
    form.emplace_back("scope", "offline_access Calendars.ReadWrite");
  }
  HttpRequest request;
  request.method = "POST";
  request.url = provider_token_url(*state.oauth_endpoints, word_text(*provider), entry.tenant);
  request.timeout = kCalendarCallTimeout;
  form_body(request, form);
  HttpClient client(http_client_options_from_env());
  HttpResponse answer = client.send(request);
  // No answer at all is reported as unreachable; any answer outside 200 to 299 is reported as
  // revoked or expired permission.
  if (!answer.answered()) return failure(kUnreachable);
  if (answer.status < 200 || answer.status > 299) return failure(kRevoked);
  auto body = parse_json(answer.body);
  if (!body || !body->is_object()) return failure(kBadTokenAnswer);
  auto access = body->find("access_token");
  if (access == body->end() || !access->is_string()) return failure(kBadTokenAnswer);
  std::string access_token = access->get<std::string>();
  // A failure to store the rotated token is only logged, and the access token is still cached and
  // returned.
  if (auto rotated = body->find("refresh_token"); rotated != body->end() && rotated->is_string()) {
    store_rotated_token(state, link.id, rotated->get<std::string>());
  }

  auto& cache = *state.calendar_tokens;
  std::lock_guard lock(cache.mutex);
  // The expiry is counted from after the provider answered, and it replaces any earlier entry for
  // the link.
  cache.tokens[link.id] = {access_token, state.clock.now_unix() + kCalendarTokenLifetime};
  return calendar_text(access_token);
}

void forget_calendar_token(const AppState& state, std::string_view link_id) {
  auto& cache = *state.calendar_tokens;
  std::lock_guard lock(cache.mutex);
  // An id that is not cached leaves the cache unchanged.
  if (auto it = cache.tokens.find(std::string(link_id)); it != cache.tokens.end()) {
    cache.tokens.erase(it);
  }
}

}  // namespace tavro
