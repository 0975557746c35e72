/*
 * Creates and resolves cookie-based login sessions kept in the store as login items. The cookie
 * carries a random token, while the item is keyed by the token's SHA-256 hex digest, so creation
 * and lookup meet only through that hash. Lookup checks expiry and idle time, loads the user, and
 * rewrites last_seen at most once per refresh interval in its own write transaction. Store
 * failures stay errors, while missing or damaged data means no session.
 */
#include "accounts/sessions.hpp"

#include <vector>

#include "accounts/session_cookie.hpp"
#include "accounts/state_access.hpp"
#include "accounts/users.hpp"
#include "core/digest.hpp"
#include "records/json.hpp"
#include "records/json_members.hpp"
#include "store/items.hpp"
#include "store/store_errors.hpp"
#include "store/write_tx.hpp"

namespace tavro {
std::string answer_text(const nlohmann::json& body) { return dump_json(body); }

Result<std::string> create_login_session(const AppState& state, std::string_view user_id) {
  std::string token = random_token_text();
  auto tx = begin_write(state_pool(state));
  if (!tx) return tx.error();
  std::int64_t now = state_now(state);
  nlohmann::json body = {{"user_id", user_id},
                         {"created_at", now},
                         {"last_seen", now},
                         {"expires_at", now + kSessionLifetimeSeconds}};
  // Only the digest of the token is stored; the raw token goes out in the cookie alone.
  if (auto r = put_json_item(*tx, kLoginKind, sha256_hex(token), body); !r) return r.error();
  auto user = get_user_tx(*tx, user_id);
  // A failure here returns before the commit, so neither the session nor the new last_login is
  // committed.
  if (!user) return user.error();
  user->last_login = now;
  if (auto r = put_user(*tx, *user); !r) return r.error();
  if (auto r = tx->commit(); !r) return r.error();
  return format_session_cookie(state_cookie_secure(state), token, kSessionLifetimeSeconds);
}

std::optional<std::string> session_token_from_request(const Headers& headers) {
  std::vector<std::string_view> values;
  for (const HeaderField& f : headers.fields()) {
    // Every Cookie header field is gathered, not just the first, and the token is picked from all
    // of them together.
    if (header_name_equals(f.name, "cookie")) values.push_back(f.value);
  }
  return session_token_from_cookie_values(values);
}

namespace {

// The stored text of an item, or nothing when it is missing. Any other failure to read it is the
// store's error: an outage must reach the caller as one, never as a missing session.
Result<std::optional<std::string>> stored_text(Pool& pool, std::string_view kind,
                                               std::string_view id) {
  auto text = get_item_text(pool, kind, id);
  if (text) return std::optional<std::string>{std::move(*text)};
  if (is_not_found(text.error())) return std::optional<std::string>{};
  return text.error();
}

}  // namespace

Result<std::optional<User>> lookup_session_user(const AppState& state, const Headers& headers) {
  auto token = session_token_from_request(headers);
  if (!token) return std::optional<User>{};
  std::string session_id = sha256_hex(*token);
  Pool& pool = state_pool(state);
  auto login_text = stored_text(pool, kLoginKind, session_id);
  if (!login_text) return login_text.error();
  if (!*login_text) return std::optional<User>{};
  // An unreadable login body or user record is no session: the store itself answered.
  auto body = decode_json_body(**login_text);
  if (!body || !body->is_object()) return std::optional<User>{};
  // A missing or non-integer member reads as 0. A body without expires_at therefore counts as
  // expired against any positive clock, and one without last_seen counts as idle.
  std::int64_t expires_at = json_i64(json_member(*body, "expires_at")).value_or(0);
  std::int64_t last_seen = json_i64(json_member(*body, "last_seen")).value_or(0);
  std::int64_t now = state_now(state);
  if (expires_at < now || last_seen < now - kSessionIdleSeconds) return std::optional<User>{};
  std::string user_id;
  // Without a string user_id the id stays empty, and the lookup below goes on with it.
  if (auto it = body->find("user_id"); it != body->end() && it->is_string()) {
    user_id = it->get<std::string>();
  }
  auto user_text = stored_text(pool, kKindOf<User>, user_id);
  if (!user_text) return user_text.error();
  if (!*user_text) return std::optional<User>{};
  auto user = read_text<User>(**user_text);
  if (!user || !user->active) return std::optional<User>{};
  // At most one write per refresh interval: a request that comes within the interval after the
  // last write leaves the row untouched.
  if (now - last_seen >= kSessionRefreshSeconds) {
    nlohmann::json refreshed = *body;
    refreshed["last_seen"] = now;
    auto tx = begin_write(pool);
    if (!tx) return tx.error();
    // A logout or a purge may have removed the session since it was read; never revive it.
    auto still_there = get_item_text(*tx, kLoginKind, session_id);
    if (still_there) {
      if (auto r = put_json_item(*tx, kLoginKind, session_id, refreshed); !r) return r.error();
    } else if (!is_not_found(still_there.error())) {
      return still_there.error();
    }
    // The commit runs even when the row was gone, in which case it writes nothing.
    if (auto r = tx->commit(); !r) return r.error();
  }
  return std::optional<User>{std::move(*user)};
}

Response session_cookie_header(const nlohmann::json& body, std::string cookie) {
  Response response = json_response(200, answer_text(body));
  response.headers.set("Set-Cookie", std::move(cookie));
  return response;
}

}  // namespace tavro
