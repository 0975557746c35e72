/*
 * Handles the public sign-in routes: reporting sign-in state, first-run administrator setup,
 * password login and logout. It also registers these on a router, together with the recovery
 * handlers. Setup and login both end by creating a login session and answering with its cookie.
 * Logout deletes the stored session, keyed by the SHA-256 of the cookie token, and answers with a
 * cleared cookie. Login goes through a LoginAttempts table: each attempt is counted as a failure
 * when it begins, and the key is cleared only on success.
 */
#include "accounts/auth_routes.hpp"

#include <nlohmann/json.hpp>

#include "accounts/login_throttle.hpp"
#include "accounts/org_name.hpp"
#include "accounts/password.hpp"
#include "accounts/password_work.hpp"
#include "accounts/recovery.hpp"
#include "accounts/session_cookie.hpp"
#include "accounts/sessions.hpp"
#include "accounts/state_access.hpp"
#include "accounts/users.hpp"
#include "core/digest.hpp"
#include "core/email_address.hpp"
#include "core/unicode.hpp"
#include "core/uuid.hpp"
#include "http/api_errors.hpp"
#include "http/json_body.hpp"
#include "records/account_inputs.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

constexpr std::string_view kSetupDone = "Administrator pertama sudah dibuat. Silakan masuk";

}  // namespace

// Answers from four reads, and an error from any of them ends the request: whether any user
// exists, the user of the request's session if there is one, the offered SSO providers and the
// organisation name.
Result<Response> handle_auth_state(const AppState& state, Request& request) {
  Pool& pool = state_pool(state);
  auto any_user = any_user_stored(pool);
  if (!any_user) return any_user.error();
  auto signed_in = lookup_session_user(state, request.headers);
  if (!signed_in) return signed_in.error();
  auto sso = sso_offer(pool);
  if (!sso) return sso.error();
  auto org = organisation_name(pool);
  if (!org) return org.error();
  // setup_required is true only when no user is stored, and user is null when no signed-in user
  // was found.
  nlohmann::json body = {
      {"setup_required", !*any_user},
      {"user", *signed_in ? user_identity_json(**signed_in) : nlohmann::json(nullptr)},
      {"sso", {{"google", sso->google}, {"microsoft", sso->microsoft}}},
      {"org_name", *org},
      {"mode", state_mode_word(state)},
      {"password_reset", password_recovery_enabled(state)},
      {"version", "1.0.0"},
  };
  return json_response(200, answer_text(body));
}

// Checks for an existing user twice. The check before hashing refuses early, and the check inside
// the write transaction refuses, with the same conflict, a setup committed in between.
Result<Response> handle_setup(const AppState& state, Request& request) {
  auto in = read_json_body<SetupInput>(request);
  if (!in) return body_refusal_response(in.error());
  const auto& [name, email, password, org_name] = *in;

  Pool& pool = state_pool(state);
  auto existing = any_user_stored(pool);
  if (!existing) return existing.error();
  if (*existing) return conflict_error(std::string(kSetupDone));

  std::string normalized = normalize_email(email);
  std::string trimmed_name(trim_white_space(name));
  // The name is judged after trimming white space and the email after normalizing, so a name of
  // only spaces is refused.
  if (trimmed_name.empty() || !is_valid_email(normalized)) {
    return bad_input_error("Isi nama dan email yang valid");
  }
  if (auto r = check_password_policy(password); !r) return r.error();

  // The password is hashed before the transaction opens, so the hashing work lies outside the
  // transaction.
  auto hash = hash_password(state, password);
  if (!hash) return hash.error();
  User admin;
  admin.id = new_uuid();
  admin.email = normalized;
  admin.name = trimmed_name;
  admin.role = Role::admin;
  admin.password_hash = std::move(*hash);
  admin.active = true;
  admin.created_at = state_now(state);
  admin.last_login = 0;
  admin.provider = "local";

  {
    auto tx = begin_write(pool);
    if (!tx) return tx.error();
    auto again = any_user_stored_tx(*tx);
    if (!again) return again.error();
    if (*again) return conflict_error(std::string(kSetupDone));
    if (auto r = put_user(*tx, admin); !r) return r.error();
    std::string_view org_trimmed = trim_white_space(org_name);
    // A blank organisation name leaves the stored name as it is; otherwise the char_prefix of 120
    // of the trimmed text is saved.
    if (!org_trimmed.empty()) {
      if (auto r = rename_organisation_tx(*tx, char_prefix(org_trimmed, 120)); !r) {
        return r.error();
      }
    }
    if (auto r = insert_audit_entry(*tx, "Administrator pertama dibuat", normalized, normalized);
        !r) {
      return r.error();
    }
    if (auto r = tx->commit(); !r) return r.error();
  }

  // The session is created only after the commit. If creating it fails, the administrator stays
  // stored and the error is returned.
  auto cookie = create_login_session(state, admin.id);
  if (!cookie) return cookie.error();
  return session_cookie_header({{"user", user_view_json(admin)}}, std::move(*cookie));
}

Result<Response> handle_login(const AppState& state, LoginAttempts& attempts, Request& request) {
  auto in = read_json_body<LoginInput>(request);
  if (!in) return body_refusal_response(in.error());
  const auto& [email, password] = *in;

  // The normalized email is both the throttle key and the value matched against stored emails, so
  // spellings that normalize alike share one count.
  std::string key = normalize_email(email);
  // begin_attempt returns the minutes left while the key is blocked; otherwise it has already
  // counted this attempt as a failure.
  if (auto minutes = attempts.begin_attempt(key, state_now(state))) {
    return too_many_error("Terlalu banyak percobaan. Coba lagi dalam " + std::to_string(*minutes) +
                          " menit");
  }
  auto users = sign_in_users(state_pool(state));
  if (!users) return users.error();
  const User* found = nullptr;
  // Takes the first user whose stored email equals the normalized one exactly.
  for (const User& u : *users) {
    if (u.email == key) {
      found = &u;
      break;
    }
  }
  // Every refused path spends one verification, so the answer time tells nothing about why.
  bool success = false;
  // Unknown, inactive and password-less users all take the placeholder path and end in the same
  // refusal as a wrong password.
  if (found == nullptr || !found->active || found->password_hash.empty()) {
    verify_against_placeholder(state, password);
  } else {
    success = verify_password(state, password, found->password_hash);
  }
  // The failure was counted when the attempt began.
  if (!success) return unauthenticated_error("Email atau kata sandi salah");
  // Success is the only path that clears the count recorded at the start of the attempt.
  attempts.clear(key);
  auto cookie = create_login_session(state, found->id);
  if (!cookie) return cookie.error();
  return session_cookie_header({{"user", user_view_json(*found)}}, std::move(*cookie));
}

Result<Response> handle_logout(const AppState& state, Request& request) {
  // Without a session token there is nothing to delete, but the cleared cookie is still sent. If
  // the delete or the commit fails, the error is returned and no cleared cookie is sent.
  if (auto token = session_token_from_request(request.headers)) {
    auto tx = begin_write(state_pool(state));
    if (!tx) return tx.error();
    if (auto r = delete_item(*tx, kLoginKind, sha256_hex(*token)); !r) return r.error();
    if (auto r = tx->commit(); !r) return r.error();
  }
  return session_cookie_header({{"ok", true}}, cleared_session_cookie(state_cookie_secure(state)));
}

void register_auth_routes(Router& router, const AppState& state) {
  // Every call makes a new failed-login table, shared only by the login and reset rows of that
  // router.
  register_auth_routes(router, state, std::make_shared<LoginAttempts>());
}

void register_auth_routes(Router& router, const AppState& state, std::shared_ptr<LoginAttempts> a) {
  router.add({.method = "GET",
              .path = "/api/auth/state",
              .guard = Guard::public_,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_auth_state)});
  router.add({.method = "POST",
              .path = "/api/auth/setup",
              .guard = Guard::public_,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_setup)});
  router.add({.method = "POST",
              .path = "/api/auth/login",
              .guard = Guard::public_,
              .body = BodyKind::json,
              .handler = [&state, a](Request& r) { return handle_login(state, *a, r); }});
  router.add({.method = "POST",
              .path = "/api/auth/logout",
              .guard = Guard::public_,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_logout)});
  router.add({.method = "POST",
              .path = "/api/auth/forgot",
              .guard = Guard::public_,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_forgot_password)});
  router.add({.method = "POST",
              .path = "/api/auth/reset",
              .guard = Guard::public_,
              .body = BodyKind::json,
              .handler = [&state, a](Request& r) { return handle_reset_password(state, *a, r); }});
}

}  // namespace tavro
