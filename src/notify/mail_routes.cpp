/*
 * HTTP handlers for the administrators' mail page: reading the SMTP settings with the newest
 * outbox entries, replacing the settings together with an audit entry in one transaction, and
 * sending a test message with the stored settings. The password is sealed with the vault before it
 * is stored and carried over when the input leaves it empty.
 */
#include "notify/mail_routes.hpp"

#include "core/email_address.hpp"
#include "core/unicode.hpp"
#include "http/json_body.hpp"
#include "notify/smtp_delivery.hpp"
#include "notify/smtp_session.hpp"
#include "notify/smtp_settings.hpp"
#include "records/email.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"
#include "store/orderings.hpp"
#include "store/vault.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

// The outbox listing shows at most this many of the newest entries.
constexpr std::size_t kOutboxShown = 20;
constexpr std::string_view kDefaultFromName = "Tavro Meeting";

// Only summary fields go out; the status is sent as its text word.
nlohmann::json outbox_entry(const Email& e) {
  nlohmann::json v = nlohmann::json::object();
  v["id"] = e.id;
  v["to"] = e.to;
  v["subject"] = e.subject;
  v["status"] = std::string(e.status.text());
  v["error"] = e.error;
  v["created_at"] = e.created_at;
  v["attempts"] = e.attempts;
  return v;
}

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

}  // namespace

Result<Response> handle_get_mail_settings(AppState& state, Request&) {
  auto smtp = get_smtp_settings(*state.pool);
  if (!smtp) return smtp.error();
  auto emails = list_items<Email>(*state.pool);
  if (!emails) return emails.error();
  // Sorting newest first before the cut gives the 20 most recent entries.
  sort_emails_by_created_at_desc(*emails);
  nlohmann::json outbox = nlohmann::json::array();
  for (std::size_t i = 0; i < emails->size() && i < kOutboxShown; ++i) {
    outbox.push_back(outbox_entry((*emails)[i]));
  }
  nlohmann::json answer = nlohmann::json::object();
  answer["smtp"] = smtp_view(*smtp);
  answer["outbox"] = std::move(outbox);
  return json_of(answer);
}

Result<Response> handle_update_mail_settings(AppState& state, Request& request, SmtpInput input) {
  // The security word is checked even when mail is disabled; host, port and sender are required
  // only when enabling.
  if (!parse_smtp_security(input.security)) {
    return bad_input_error("Keamanan SMTP harus STARTTLS, TLS, atau tanpa enkripsi");
  }
  if (input.enabled &&
      (is_blank(input.host) || input.port == 0 || !is_valid_email(input.from_email))) {
    return bad_input_error("Isi server SMTP, port, dan alamat pengirim yang valid");
  }

  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  auto current = get_smtp_settings_tx(*tx);
  // An unreadable record must not block repairing it.
  Smtp previous = current ? *current : default_smtp();

  Smtp next;
  next.enabled = input.enabled;
  next.host = trimmed(input.host);
  next.port = input.port;
  next.security = input.security;
  next.username = trimmed(input.username);
  // An absent and an empty password both keep the previous sealed value; any other text is sealed
  // anew.
  const std::string password = input.password.value_or("");
  next.password = password.empty() ? previous.password : seal_secret(*state.vault, password);
  // The sender address is normalized and text fields trimmed; a blank sender name becomes
  // kDefaultFromName.
  next.from_email = normalize_email(input.from_email);
  next.from_name = trimmed(input.from_name);
  if (next.from_name.empty()) next.from_name = kDefaultFromName;

  // Settings go under the fixed key "smtp"; the audit entry shares the transaction, so both commit
  // or neither does.
  if (auto r = put_item(*tx, "smtp", next); !r) return r.error();
  if (auto r = insert_audit_entry(*tx, "Pengaturan email diubah",
                                  next.enabled ? "Aktif" : "Nonaktif", request.actor);
      !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();

  nlohmann::json answer = nlohmann::json::object();
  // The answer is built from what was stored, through smtp_view.
  answer["smtp"] = smtp_view(next);
  return json_of(answer);
}

// Reads the settings from the pool; only a stored host is required before delivery is tried.
Result<Response> handle_test_mail(AppState& state, Request&, TestInput input) {
  if (!is_valid_email(input.to)) return bad_input_error("Alamat tujuan tidak valid");
  auto smtp = get_smtp_settings(*state.pool);
  if (!smtp) return smtp.error();
  if (smtp->host.empty()) return bad_input_error("Simpan pengaturan SMTP terlebih dahulu");

  Email email;
  // One recipient, normalized as stored addresses are.
  email.to = {normalize_email(input.to)};
  email.subject = "Uji email Tavro Meeting";
  email.body =
      "Pengaturan email Tavro Meeting berhasil. Undangan meeting akan dikirim dari alamat ini.";
  // A delivery failure is returned as the request's error.
  if (auto sent = deliver_email(state, *smtp, email); !sent) return sent.error();
  nlohmann::json answer = nlohmann::json::object();
  answer["sent"] = true;
  return json_of(answer);
}

// PATCH and test decode their JSON bodies through bind_json_body into the handler's input type.
void register_mail_routes(Router& router, AppState& state) {
  router.add({.method = "GET",
              .path = "/api/mail",
              .guard = Guard::session_admin,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_get_mail_settings)});
  router.add({.method = "PATCH",
              .path = "/api/mail",
              .guard = Guard::session_admin,
              .body = BodyKind::json,
              .handler = bind_json_body(state, handle_update_mail_settings)});
  router.add({.method = "POST",
              .path = "/api/mail/test",
              .guard = Guard::session_admin,
              .body = BodyKind::json,
              .handler = bind_json_body(state, handle_test_mail)});
}

}  // namespace tavro
