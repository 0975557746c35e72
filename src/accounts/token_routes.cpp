/*
 * Serves the administrator's API token endpoints: listing, creating and revoking tokens stored as
 * ApiToken items. Creation validates name, scopes and lifetime before opening a write transaction,
 * and stores only the SHA-256 digest and display prefix. The full token text is returned in that
 * one response. Create and revoke write the token and its audit entry in the same transaction, so
 * neither is committed without the other.
 */
#include "accounts/token_routes.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "accounts/api_tokens.hpp"
#include "accounts/sessions.hpp"
#include "accounts/state_access.hpp"
#include "accounts/token_text.hpp"
#include "core/digest.hpp"
#include "core/uuid.hpp"
#include "http/api_errors.hpp"
#include "http/json_body.hpp"
#include "records/account_inputs.hpp"
#include "store/acting_user.hpp"
#include "store/audit.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// All three rows use the session_admin guard, and only the POST expects a JSON body.
void register_token_routes(Router& router, const AppState& state) {
  router.add({.method = "GET",
              .path = "/api/tokens",
              .guard = Guard::session_admin,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_list_tokens)});
  router.add({.method = "POST",
              .path = "/api/tokens",
              .guard = Guard::session_admin,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_create_token)});
  router.add({.method = "DELETE",
              .path = "/api/tokens/{id}",
              .guard = Guard::session_admin,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_revoke_token)});
}

Result<Response> handle_list_tokens(const AppState& state, Request&) {
  auto tokens = list_api_tokens(state_pool(state));
  if (!tokens) return tokens.error();
  // Newest first by created_at; stable_sort keeps the store's order among tokens created in the
  // same second.
  std::stable_sort(tokens->begin(), tokens->end(), [](const ApiToken& a, const ApiToken& b) {
    return a.created_at > b.created_at;
  });
  std::int64_t now = state_now(state);
  nlohmann::json list = nlohmann::json::array();
  for (const ApiToken& t : *tokens) list.push_back(api_token_view(t, now));
  return json_response(200, answer_text({{"tokens", list}}));
}

Result<Response> handle_create_token(const AppState& state, Request& request) {
  auto in = read_json_body<NewToken>(request);
  if (!in) return body_refusal_response(in.error());
  const auto& [name, scopes, days] = *in;

  auto clean_name = normalize_token_name(name);
  if (!clean_name) return clean_name.error();
  auto clean_scopes = normalize_token_scopes(scopes);
  if (!clean_scopes) return clean_scopes.error();
  std::int64_t now = state_now(state);
  auto expires = token_expiry_time(days, now);
  if (!expires) return expires.error();

  // This response is the only place the text appears. Afterwards only the hash and prefix remain,
  // so a lost token cannot be recovered.
  std::string text = new_api_token_text();
  ApiToken token;
  token.id = new_uuid();
  token.name = std::move(*clean_name);
  token.prefix = std::string(api_token_prefix(text));
  token.hash = sha256_hex(text);
  token.scopes = std::move(*clean_scopes);
  token.created_at = now;
  // 0 marks a token never used. expires_at is null when no lifetime was given.
  token.last_used_at = 0;
  token.expires_at = *expires;
  token.revoked_at = std::nullopt;

  auto tx = begin_write(state_pool(state));
  if (!tx) return tx.error();
  if (auto r = put_api_token(*tx, token); !r) return r.error();
  std::string joined;
  // Joins the normalized scopes for the audit detail, e.g. ["read","write"] gives "read, write".
  for (const std::string& s : token.scopes) joined += (joined.empty() ? "" : ", ") + s;
  if (auto r = append_audit(*tx, ActingUser::named(request.actor), "Token API dibuat",
                            token.name + " (" + joined + ")");
      !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();
  return json_response(201, answer_text({{"token", text}, {"item", api_token_view(token, now)}}));
}

Result<Response> handle_revoke_token(const AppState& state, Request& request) {
  auto tx = begin_write(state_pool(state));
  if (!tx) return tx.error();
  // A token that cannot be read ends the request with that error before anything is written.
  auto token = get_api_token(*tx, request.param);
  if (!token) return token.error();
  std::int64_t now = state_now(state);
  // Revoking again changes nothing: the first revoked_at stays, no audit entry is added, and the
  // answer is still 200 with the token as stored.
  if (!token->revoked_at) {
    token->revoked_at = now;
    if (auto r = put_api_token(*tx, *token); !r) return r.error();
    if (auto r =
            append_audit(*tx, ActingUser::named(request.actor), "Token API dicabut", token->name);
        !r) {
      return r.error();
    }
  }
  if (auto r = tx->commit(); !r) return r.error();
  return json_response(200, answer_text({{"item", api_token_view(*token, now)}}));
}

}  // namespace tavro
