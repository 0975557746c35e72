/*
 * Serves the signed-in user's password change and the administrator's user list, creation and
 * update. Each write handler hashes any new password before taking the write transaction. It then
 * rereads the user rows inside that transaction so its checks see the stored state, and writes the
 * user and an audit entry together. Rows that fail to decode are carried alongside readable users:
 * the list names them, creation refuses an address one of them may hold, and update returns their
 * decode error.
 */
#include "accounts/user_routes.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "accounts/password.hpp"
#include "accounts/password_work.hpp"
#include "accounts/sessions.hpp"
#include "accounts/state_access.hpp"
#include "accounts/users.hpp"
#include "core/email_address.hpp"
#include "core/unicode.hpp"
#include "core/uuid.hpp"
#include "http/api_errors.hpp"
#include "http/json_body.hpp"
#include "records/account_inputs.hpp"
#include "store/acting_user.hpp"
#include "store/audit.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

ActingUser actor_of(const Request& request) { return ActingUser::named(request.actor); }

// Counts active admins other than the changed user, whose new state the caller adds on its own. If
// the only active admin sets active to false, this gives 0 and the update is refused.
std::size_t count_active_admins(const std::vector<User>& users, const User& changed) {
  return static_cast<std::size_t>(std::count_if(users.begin(), users.end(), [&](const User& u) {
    return u.active && u.role == Role::admin && u.id != changed.id;
  }));
}

// No second account for an address that a user row which does not read may hold.
Result<void> refuse_address_of_unreadable(const std::vector<UnreadableUser>& unreadable,
                                          std::string_view email) {
  // shown is true when the row's readable part holds this address. Otherwise the row shows no
  // address at all, and the conflict says the check could not be made.
  const auto held = unreadable_row_holding(unreadable, email);
  if (!held) return ok();
  if (held->shown) {
    return conflict_error(fmt::format(
        "Email ini sudah terdaftar pada data pengguna yang tidak terbaca (id {}); minta IT "
        "memperbaiki data itu",
        held->row->id));
  }
  return conflict_error(fmt::format(
      "Pengguna belum dapat ditambahkan: data pengguna {} tidak terbaca, sehingga email yang "
      "sudah terdaftar tidak dapat diperiksa. Minta IT memperbaiki data itu",
      held->row->id));
}

}  // namespace

Result<Response> handle_change_password(const AppState& state, Request& request) {
  auto in = read_json_body<PasswordInput>(request);
  if (!in) return body_refusal_response(in.error());
  const auto& [current, fresh] = *in;
  if (auto r = check_password_policy(fresh); !r) return r.error();

  // Both Argon2 runs happen before the write lock is taken, so other writers never wait on them.
  auto before = get_user(state_pool(state), request.current_user->id);
  if (!before) return before.error();
  // An account with no stored hash skips the current-password check, so a user without a password
  // can set one.
  if (!before->password_hash.empty() && !verify_password(state, current, before->password_hash)) {
    return bad_input_error("Kata sandi saat ini salah");
  }
  auto hash = hash_password(state, fresh);
  if (!hash) return hash.error();

  auto tx = begin_write(state_pool(state));
  if (!tx) return tx.error();
  auto user = get_user_tx(*tx, request.current_user->id);
  if (!user) return user.error();
  // The password checked above is no longer the account's: it was changed meanwhile.
  if (user->password_hash != before->password_hash) {
    return bad_input_error("Kata sandi saat ini salah");
  }
  user->password_hash = std::move(*hash);
  if (auto r = put_user(*tx, *user); !r) return r.error();
  if (auto r = append_audit(*tx, actor_of(request), "Kata sandi diubah", user->email); !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();
  return json_response(200, answer_text({{"ok", true}}));
}

Result<Response> handle_list_users(const AppState& state, Request&) {
  auto rows = read_user_rows(state_pool(state));
  if (!rows) return rows.error();
  std::vector<std::pair<std::string, const User*>> keyed;
  // Sorted by the lowercased name, with stable_sort keeping store order for equal names. The
  // pointers stay valid because rows lives until the answer is built.
  for (const User& u : rows->users) keyed.emplace_back(to_lower_full(u.name), &u);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [key, user] : keyed) list.push_back(user_view_json(*user));
  // A row that does not read is named rather than hidden, so that no account is kept from the
  // administrator, who can have it mended.
  nlohmann::json unreadable = nlohmann::json::array();
  for (const UnreadableUser& u : rows->unreadable) unreadable.push_back({{"id", u.id}});
  return json_response(200, answer_text({{"users", list}, {"unreadable", unreadable}}));
}

Result<Response> handle_create_user(const AppState& state, Request& request) {
  auto in = read_json_body<NewUser>(request);
  if (!in) return body_refusal_response(in.error());
  const auto& [name, email, role, password] = *in;

  // The normalized address is the one stored and compared, so duplicates are matched in normalized
  // form.
  std::string normalized = normalize_email(email);
  std::string trimmed_name(trim_white_space(name));
  if (trimmed_name.empty() || !is_valid_email(normalized) || !is_known_role(role)) {
    return bad_input_error("Isi nama, email, dan peran yang valid");
  }
  std::string hash;
  // An empty password creates an account without one, which user_view_json reports as has_password
  // false.
  if (!password.empty()) {
    if (auto r = check_password_policy(password); !r) return r.error();
    auto h = hash_password(state, password);
    if (!h) return h.error();
    hash = std::move(*h);
  }
  User user;
  user.id = new_uuid();
  user.email = normalized;
  user.name = trimmed_name;
  user.role = role;
  user.password_hash = std::move(hash);
  user.active = true;
  user.created_at = state_now(state);
  user.last_login = 0;
  user.provider = "local";

  auto tx = begin_write(state_pool(state));
  if (!tx) return tx.error();
  // The duplicate-address check runs inside the write transaction, against rows read in it.
  auto rows = read_user_rows_tx(*tx);
  if (!rows) return rows.error();
  for (const User& u : rows->users) {
    if (u.email == normalized) return conflict_error("Email ini sudah terdaftar");
  }
  if (auto r = refuse_address_of_unreadable(rows->unreadable, normalized); !r) return r.error();
  if (auto r = put_user(*tx, user); !r) return r.error();
  if (auto r = append_audit(*tx, actor_of(request), "Pengguna ditambahkan",
                            user.email + " (" + std::string(user.role.text()) + ")");
      !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();
  return json_response(200, answer_text({{"user", user_view_json(user)}}));
}

Result<Response> handle_update_user(const AppState& state, Request& request) {
  auto in = read_json_body<UserPatch>(request);
  if (!in) return body_refusal_response(in.error());
  const auto& [name, role, active, password] = *in;

  // Hashed before the write lock is taken; a password the rule refuses is refused below, in
  // the order of the checks.
  std::optional<std::string> new_hash;
  // Hashed only when the policy passes. A refused password leaves new_hash empty and is refused at
  // the later policy check, after the role check.
  if (password && !password->empty() && check_password_policy(*password)) {
    auto h = hash_password(state, *password);
    if (!h) return h.error();
    new_hash = std::move(*h);
  }

  auto tx = begin_write(state_pool(state));
  if (!tx) return tx.error();
  auto rows = read_user_rows_tx(*tx);
  if (!rows) return rows.error();
  const std::vector<User>& users = rows->users;
  auto it = std::find_if(users.begin(), users.end(),
                         [&](const User& u) { return u.id == request.param; });
  if (it == users.end()) {
    // The damaged row itself stays as it is until it is mended.
    for (const UnreadableUser& u : rows->unreadable) {
      // A row that exists but fails to decode answers with its decode error, not with not found.
      if (u.id == request.param) return u.error;
    }
    return not_found_error("Pengguna tidak ditemukan");
  }
  User user = *it;
  if (name) {
    std::string_view trimmed = trim_white_space(*name);
    // A name that trims to empty leaves the stored name as it is; a longer one is cut to its first
    // 100 characters.
    if (!trimmed.empty()) user.name = std::string(char_prefix(trimmed, 100));
  }
  if (role) {
    if (!is_known_role(*role)) return bad_input_error("Peran tidak valid");
    user.role = *role;
  }
  if (active) user.active = *active;
  if (password && !password->empty()) {
    // This check passes only when the hash above was made, so new_hash holds a value whenever it
    // is moved.
    if (auto r = check_password_policy(*password); !r) return r.error();
    user.password_hash = std::move(*new_hash);
  }
  // Refused when no other active admin remains and the edited user is not an active admin after
  // the patch, e.g. demoting the only admin to operator.
  if (count_active_admins(users, user) == 0 && !(user.active && user.role == Role::admin)) {
    return conflict_error("Minimal harus ada satu administrator aktif");
  }
  // Checked after the admin rule, so an only admin deactivating themself gets the administrator
  // refusal.
  if (user.id == request.current_user->id && !user.active) {
    return conflict_error("Anda tidak dapat menonaktifkan akun sendiri");
  }
  if (auto r = put_user(*tx, user); !r) return r.error();
  if (!user.active) {
    // Deactivation also deletes the user's login sessions in the same transaction, so the user's
    // open sessions end with it.
    if (auto r = delete_user_sessions(*tx, user.id); !r) return r.error();
  }
  std::string detail = user.email + " (" + std::string(user.role.text()) + ", " +
                       (user.active ? "aktif" : "nonaktif") + ")";
  if (auto r = append_audit(*tx, actor_of(request), "Pengguna diperbarui", detail); !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();
  return json_response(200, answer_text({{"user", user_view_json(user)}}));
}

// The password route needs any session; the user routes need an administrator session.
void register_user_routes(Router& router, const AppState& state) {
  router.add({.method = "POST",
              .path = "/api/me/password",
              .guard = Guard::session_any,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_change_password)});
  router.add({.method = "GET",
              .path = "/api/users",
              .guard = Guard::session_admin,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_list_users)});
  router.add({.method = "POST",
              .path = "/api/users",
              .guard = Guard::session_admin,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_create_user)});
  router.add({.method = "PATCH",
              .path = "/api/users/{id}",
              .guard = Guard::session_admin,
              .body = BodyKind::json,
              .handler = bind_state(state, handle_update_user)});
}

}  // namespace tavro
