/*
 * Stores API tokens as items and checks bearer tokens on public-API requests. The guard hashes the
 * presented token with SHA-256 and scans the stored tokens for an equal hash. It refuses revoked
 * or expired tokens, and tokens without a write scope on a write request, each with a Bearer
 * challenge. A token that passes fills the request's caller and actor. The last-use time is
 * written back in its own transaction only after a gap has passed, and failures of that write are
 * logged, never answered.
 */
#include "accounts/api_tokens.hpp"

#include <algorithm>

#include "accounts/sessions.hpp"
#include "accounts/state_access.hpp"
#include "accounts/token_text.hpp"
#include "core/digest.hpp"
#include "core/uuid.hpp"
#include "http/api_errors.hpp"
#include "http/json_body.hpp"
#include "records/account_inputs.hpp"
#include "records/json.hpp"
#include "store/acting_user.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"
#include "store/store_errors.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// Reads the stored text by id and decodes it as the ApiToken kind; any error from the read is
// passed on unchanged.
Result<ApiToken> get_api_token(WriteTx& tx, std::string_view id) {
  auto text = get_item_text<ApiToken>(tx, id);
  if (!text) return text.error();
  return decode_item<ApiToken>(kKindOf<ApiToken>, id, *text);
}

Result<void> put_api_token(WriteTx& tx, const ApiToken& token) {
  return put_item(tx, token.id, token);
}

Result<std::vector<ApiToken>> list_api_tokens(Pool& pool) { return list_items<ApiToken>(pool); }

namespace {

void record_last_use(Pool& pool, const std::string& id, std::int64_t now) {
  // Re-read inside the transaction and change only last_used_at, so a revocation committed since
  // the lookup survives. Failures leave the old time and never touch the request; no error is
  // answered, so their causes are logged here.
  auto tx = begin_write(pool);
  if (!tx) return log_error_cause(tx.error());
  auto token = get_api_token(*tx, id);
  if (!token) return log_error_cause(token.error());
  token->last_used_at = now;
  if (auto put = put_api_token(*tx, *token); !put) return log_error_cause(put.error());
  if (auto done = tx->commit(); !done) log_error_cause(done.error());
}

}  // namespace

Response bearer_error_response(std::uint16_t status, std::string_view message) {
  Response response = json_response(status, answer_text({{"error", message}}));
  response.headers.set("WWW-Authenticate", std::string(kBearerChallenge));
  return response;
}

std::optional<Response> api_token_guard(const AppState& state, Request& request) {
  auto presented = bearer_token(request.headers.first("authorization"));
  if (!presented) return bearer_error_response(401, kBearerMissing);
  // Tokens are matched by digest, so the presented text is hashed before the comparison.
  std::string digest = sha256_hex(*presented);
  Pool& pool = state_pool(state);
  auto tokens = list_api_tokens(pool);
  if (!tokens) return api_error_response(tokens.error());
  // Each hash comparison takes constant time, and the scan stops at the first match.
  auto it = std::find_if(tokens->begin(), tokens->end(),
                         [&](const ApiToken& t) { return constant_time_equals(t.hash, digest); });
  if (it == tokens->end()) return bearer_error_response(401, kBearerUnknown);
  std::int64_t now = state_now(state);
  ApiTokenStatus status = api_token_status(*it, now);
  // Revocation is tested before expiry, so a token that is both is reported as revoked.
  if (status == ApiTokenStatus::revoked) return bearer_error_response(401, kBearerRevoked);
  if (status == ApiTokenStatus::expired) return bearer_error_response(401, kBearerExpired);
  // Only GET and HEAD pass without a write scope; any other method gets 403, not 401, because the
  // token itself was accepted.
  if (request.method != "GET" && request.method != "HEAD" && !scopes_allow_write(it->scopes)) {
    return bearer_error_response(403, kBearerReadOnly);
  }
  // The write happens only when now is at least 61 ahead of the stored last use. For example, with
  // a last use of 1000, now 1060 skips the write and now 1061 writes, so frequent requests do not
  // each open a write transaction.
  if (now - it->last_used_at >= 61) record_last_use(pool, it->id, now);
  request.caller = Caller{it->name};
  request.actor = "Token API: " + it->name;
  return std::nullopt;
}

}  // namespace tavro
