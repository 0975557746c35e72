/*
 * Runs password recovery by e-mailed code. A forgot request first passes a per-address rate rule
 * committed in its own transaction. Then, for an active account only, it stores an HMAC of a fresh
 * eight-digit code with its expiry and queues a mail carrying the sealed code. Every outcome
 * except a refusal gives the same neutral answer. A reset request checks the typed code against
 * the stored digest and counts wrong tries; on a match it replaces the password, drops the pending
 * code and the user's sessions, and signs the user in afresh.
 */
#include "accounts/recovery.hpp"

#include <fmt/format.h>

#include "accounts/auth_routes.hpp"
#include "accounts/login_throttle.hpp"
#include "accounts/org_name.hpp"
#include "accounts/password.hpp"
#include "accounts/password_work.hpp"
#include "accounts/recovery_mail.hpp"
#include "accounts/reset_code.hpp"
#include "accounts/reset_rate.hpp"
#include "accounts/sessions.hpp"
#include "accounts/state_access.hpp"
#include "accounts/users.hpp"
#include "core/digest.hpp"
#include "core/email_address.hpp"
#include "core/unicode.hpp"
#include "http/api_errors.hpp"
#include "http/json_body.hpp"
#include "notify/outbox.hpp"
#include "notify/smtp_settings.hpp"
#include "records/account_inputs.hpp"
#include "records/json.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"
#include "store/store_errors.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

constexpr std::int64_t kCodeLifetimeSeconds = 1800;
constexpr std::int64_t kMaxCodeTries = 5;

// Emails compare byte for byte, so callers pass the normalized address; the first active match
// wins.
const User* find_active(const std::vector<User>& users, const std::string& email) {
  for (const User& u : users) {
    if (u.email == email && u.active) return &u;
  }
  return nullptr;
}

// A read error, a non-array body or any non-integer element yields an empty list, which the rate
// rule treats as no earlier requests.
std::vector<std::int64_t> read_times(const Result<nlohmann::json>& body) {
  std::vector<std::int64_t> times;
  if (!body || !body->is_array()) return times;
  for (const auto& v : *body) {
    if (!v.is_number_integer()) return {};
    times.push_back(v.get<std::int64_t>());
  }
  return times;
}

// Request-time lists whose newest entry has left the window no longer limit anything; drop them
// so that forgot requests for ever-new addresses cannot grow the store without bound.
Result<void> prune_rate_items(WriteTx& tx, std::int64_t now) {
  auto rows = tx.run("SELECT id, body FROM items WHERE kind=$1", {kPwresetRateKind});
  if (!rows) return storage_error(rows.error());
  for (const DbRow& row : rows->rows) {
    auto id = row.text(0);
    auto body = row.text(1);
    if (!id || !body) continue;
    auto parsed = nlohmann::json::parse(*body, nullptr, false);
    std::vector<std::int64_t> times =
        read_times(parsed.is_discarded() ? Result<nlohmann::json>(ApiError{})
                                         : Result<nlohmann::json>(parsed));
    // With the 3600-second window, a list whose newest time is now-3600 or older is deleted, and
    // so is an unreadable one.
    if (times.empty() || times.back() <= now - kResetRateWindowSeconds) {
      if (auto r = delete_item(tx, kPwresetRateKind, *id); !r) return r;
    }
  }
  return ok();
}

// The hash goes through the JSON library's dump so it comes out quoted and escaped; the numbers
// print as plain integers.
std::string pending_text(std::string_view code_hash, std::int64_t expires_at, std::int64_t tries) {
  // Members in this order: code_hash, expires_at, tries.
  return fmt::format("{{\"code_hash\":{},\"expires_at\":{},\"tries\":{}}}",
                     nlohmann::json(code_hash).dump(), expires_at, tries);
}

struct Pending {
  std::string code_hash;
  std::int64_t expires_at = 0;
  std::int64_t tries = 0;
};

// Any missing member, wrong type or unparsable text gives none, which the reset handler treats as
// no pending code.
std::optional<Pending> read_pending(const Result<std::string>& text) {
  if (!text) return std::nullopt;
  auto v = nlohmann::json::parse(*text, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return std::nullopt;
  auto h = v.find("code_hash");
  auto e = v.find("expires_at");
  auto t = v.find("tries");
  if (h == v.end() || !h->is_string() || e == v.end() || !e->is_number_integer() || t == v.end() ||
      !t->is_number_integer()) {
    return std::nullopt;
  }
  return Pending{h->get<std::string>(), e->get<std::int64_t>(), t->get<std::int64_t>()};
}

}  // namespace

ApiError reset_code_rejected() {
  return bad_input_error("Kode salah atau sudah kedaluwarsa. Minta kode baru");
}

bool password_recovery_enabled(const AppState& state) {
  auto smtp = get_smtp_settings(state_pool(state));
  if (!smtp) return false;
  return smtp->enabled && !trim_white_space(smtp->host).empty() && is_valid_email(smtp->from_email);
}

Result<nlohmann::json> send_reset_code(const AppState& state, std::string_view email) {
  if (!password_recovery_enabled(state)) {
    return conflict_error(
        "Pemulihan lewat email belum aktif. Minta administrator mengatur ulang kata sandi Anda");
  }
  std::string address = normalize_email(email);
  if (!is_valid_email(address)) return bad_input_error("Isi email yang valid");
  Pool& pool = state_pool(state);
  const nlohmann::json neutral = {{"message", kForgotReply}, {"ok", true}};

  {
    auto tx = begin_write(pool);
    if (!tx) return tx.error();
    // The rate item is keyed by the SHA-256 of the normalized address. It is counted before the
    // account is looked up, so known and unknown addresses are limited alike.
    std::string rate_id = sha256_hex(address);
    std::int64_t now = state_now(state);
    auto rate = check_reset_rate(read_times(get_json_item(*tx, kPwresetRateKind, rate_id)), now);
    // The request returns before any write, so the refused time is not added to the list.
    if (rate.wait_seconds) {
      return too_many_error(
          fmt::format("Tunggu {} detik sebelum meminta kode lagi", *rate.wait_seconds));
    }
    if (auto r = prune_rate_items(*tx, now); !r) return r.error();
    if (auto r = put_json_item(*tx, kPwresetRateKind, rate_id, nlohmann::json(rate.times)); !r) {
      return r.error();
    }
    if (auto r = tx->commit(); !r) return r.error();
  }

  auto users = sign_in_users(pool);
  if (!users) return users.error();
  const User* user = find_active(*users, address);
  // An unknown or inactive address gets the same answer as one that was sent a code.
  if (user == nullptr) return neutral;

  std::string code = random_reset_code();
  auto org = organisation_name(pool);
  if (!org) return org.error();

  auto tx = begin_write(pool);
  if (!tx) return tx.error();
  std::int64_t now = state_now(state);
  const Vault& vault = state_vault(state);
  // Only the keyed digest is stored with the pending code. The displayed form of the code goes
  // into the outbox sealed under the vault, with the same expiry.
  std::string digest = reset_code_digest(vault.key(), code);
  // A new request overwrites any earlier pending code of the user and resets its tries to 0.
  if (auto r = put_item_text(*tx, kPwresetKind, user->id,
                             pending_text(digest, now + kCodeLifetimeSeconds, 0));
      !r) {
    return r.error();
  }
  if (auto r = insert_outbox_email(
          *tx, {user->email}, std::string(kResetMailSubject), reset_mail_body(user->name, *org),
          seal_secret(vault, reset_code_display(code)), std::nullopt, now + kCodeLifetimeSeconds);
      !r) {
    return r.error();
  }
  if (auto r =
          insert_audit_entry(*tx, "Kode pemulihan kata sandi dikirim", user->email, user->email);
      !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();
  return neutral;
}

Result<Response> handle_forgot_password(const AppState& state, Request& request) {
  auto in = read_json_body<ForgotInput>(request);
  if (!in) return body_refusal_response(in.error());
  auto answer = send_reset_code(state, in->email);
  if (!answer) return answer.error();
  return json_response(200, answer_text(*answer));
}

Result<Response> handle_reset_password(const AppState& state, LoginAttempts& attempts,
                                       Request& request) {
  auto in = read_json_body<ResetInput>(request);
  if (!in) return body_refusal_response(in.error());
  const auto& [email, code, password] = *in;

  std::string address = normalize_email(email);
  std::string digits = reset_code_digits(code);
  Pool& pool = state_pool(state);
  auto users = sign_in_users(pool);
  if (!users) return users.error();
  const User* found = find_active(*users, address);
  // An unknown or inactive address gets the same rejection as a wrong code.
  if (found == nullptr) return reset_code_rejected();
  User user = *found;

  // Hashed before the write lock is taken; a password the rule refuses is refused inside, once
  // the code has been checked.
  std::optional<std::string> new_hash;
  // Argon2 runs here, outside the write transaction, and only when the password passes the rule.
  if (check_password_policy(password)) {
    auto hash = hash_password(state, password);
    if (!hash) return hash.error();
    new_hash = std::move(*hash);
  }

  {
    auto tx = begin_write(pool);
    if (!tx) return tx.error();
    auto pending = read_pending(get_item_text(*tx, kPwresetKind, user.id));
    if (!pending) return reset_code_rejected();
    std::int64_t now = state_now(state);
    // A code is still good at exactly expires_at. An expired or exhausted code is deleted and the
    // deletion committed before the rejection.
    if (pending->expires_at < now || pending->tries >= kMaxCodeTries) {
      if (auto r = delete_item(*tx, kPwresetKind, user.id); !r) return r.error();
      if (auto r = tx->commit(); !r) return r.error();
      return reset_code_rejected();
    }
    // A typed "1234-5678" reduces to eight digits. Any other length fails without computing the
    // HMAC, and the comparison takes constant time.
    bool right = digits.size() == 8 &&
                 constant_time_equals(reset_code_digest(state_vault(state).key(), digits),
                                      pending->code_hash);
    if (!right) {
      // The wrong try is committed before rejecting. For example, a pending code at tries 4
      // reaches 5 here and is deleted, so it cannot be tried again.
      std::int64_t tries = pending->tries + 1;
      Result<void> r =
          tries >= kMaxCodeTries
              ? delete_item(*tx, kPwresetKind, user.id)
              : put_item_text(*tx, kPwresetKind, user.id,
                              pending_text(pending->code_hash, pending->expires_at, tries));
      if (!r) return r.error();
      if (auto c = tx->commit(); !c) return c.error();
      return reset_code_rejected();
    }
    // A policy refusal comes only after a right code, leaving the pending code and its tries
    // untouched. Getting past this check means new_hash was set above.
    if (auto r = check_password_policy(password); !r) return r.error();
    // The account as it is now: a deactivation or role change committed since the read above
    // stays, and only the password changes.
    auto current = get_user_tx(*tx, user.id);
    if (!current) return current.error();
    if (!current->active) return reset_code_rejected();
    user = std::move(*current);
    user.password_hash = std::move(*new_hash);
    if (auto r = put_user(*tx, user); !r) return r.error();
    if (auto r = delete_item(*tx, kPwresetKind, user.id); !r) return r.error();
    // Every session of the user ends, so anyone signed in with the old password is logged out.
    if (auto r = delete_user_sessions(*tx, user.id); !r) return r.error();
    if (auto r =
            insert_audit_entry(*tx, "Kata sandi diatur ulang lewat email", user.email, user.email);
        !r) {
      return r.error();
    }
    if (auto r = tx->commit(); !r) return r.error();
  }

  // Login failures counted under this email are forgotten, as after a successful login.
  attempts.clear(user.email);
  auto cookie = create_login_session(state, user.id);
  if (!cookie) return cookie.error();
  return session_cookie_header({{"user", user_view_json(user)}}, std::move(*cookie));
}

}  // namespace tavro
