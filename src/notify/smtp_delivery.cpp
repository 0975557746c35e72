/*
 * Turns a stored Email and the Smtp settings into one SMTP submission. deliver_email opens the
 * stored secrets, builds a MimeMessage, and checks every address and the security word. It then
 * hands the composed text to smtp_submit. Every failure returns through delivery_failure, and
 * smtp_failure_text turns a failed session into Indonesian text.
 */
#include "notify/smtp_delivery.hpp"

#include <fmt/format.h>

#include "core/unicode.hpp"
#include "notify/mime_message.hpp"
#include "notify/outbox_texts.hpp"
#include "notify/smtp_session.hpp"
#include "store/vault.hpp"

namespace tavro {
namespace {

constexpr std::size_t kMaxDescriptionChars = 160;

ApiError delivery_failure(std::string text) { return outside_service_error(std::move(text)); }

// Scans left to right and resumes after each match, so matches never overlap: replacing "aa" in
// "aaa" with "b" gives "ba".
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace

std::string smtp_failure_text(const SmtpFailure& f) {
  switch (f.kind) {
    case SmtpFailure::Kind::bad_host:
      return fmt::format("Server SMTP tidak valid: {}", f.description);
    case SmtpFailure::Kind::login_refused:
      return std::string(kLoginRefused);
    case SmtpFailure::Kind::session:
      break;
  }
  // Lower-casing first lets "AUTH", "Auth" or "authentication" in a session description all map to
  // the login text.
  if (to_lower_full(f.description).find("auth") != std::string::npos) {
    return std::string(kLoginRefused);
  }
  return fmt::format("Pengiriman gagal: {}", char_prefix(f.description, kMaxDescriptionChars));
}

Result<void> deliver_email(const AppState& state, const Smtp& smtp, const Email& email) {
  auto password = open_secret(*state.vault, smtp.password);
  if (!password) return delivery_failure(password.error().message);

  std::string body = email.body;
  if (!email.secret.empty()) {
    auto code = open_secret(*state.vault, email.secret);
    // A code that cannot be opened fails the mail, rather than sending the placeholder text to the
    // recipient.
    if (!code) return delivery_failure("Kode di email tidak dapat dibuka dengan kunci server");
    body = replace_all(email.body, kSecretPlaceholder, *code);
  }

  MimeMessage message;
  // The name is written encoded into the header, never spliced into the address text.
  if (!is_sendable_address(smtp.from_email)) return delivery_failure("Alamat pengirim tidak valid");
  message.from = Mailbox{smtp.from_name, smtp.from_email};
  // One recipient that cannot be parsed fails the whole mail; nothing is sent to the others.
  for (const auto& entry : email.to) {
    auto mailbox = parse_mailbox(entry);
    if (!mailbox) return delivery_failure(fmt::format("Alamat tujuan tidak valid: {}", entry));
    message.to.push_back(std::move(*mailbox));
  }
  message.subject = email.subject;
  // The Date header is the time of this attempt, not the time the mail was queued.
  message.date = state.clock.now_unix();
  message.text = std::move(body);
  if (email.ics) {
    // The method becomes a Content-Type parameter, so it must pass is_token. An empty stored
    // method is sent as PUBLISH.
    const std::string method = email.ics_method.empty() ? "PUBLISH" : email.ics_method;
    if (!is_token(method)) return delivery_failure("Jenis lampiran tidak valid");
    message.attachment =
        MimeAttachment{std::string(kInvitationFileName),
                       fmt::format("text/calendar; charset=utf-8; method={}", method), *email.ics};
  }
  // This can happen only when the stored recipient list is empty.
  if (message.to.empty()) {
    return delivery_failure(
        "Email tidak dapat disusun: missing destination address, invalid envelope");
  }

  auto security = parse_smtp_security(smtp.security);
  // Only the exact word "none" may send in the clear; an unknown word is not a silent downgrade.
  if (!security) return delivery_failure("Keamanan SMTP harus STARTTLS, TLS, atau tanpa enkripsi");

  SmtpSession session;
  session.host = smtp.host;
  session.port = smtp.port;
  session.security = *security;
  session.username = smtp.username;
  session.password = std::move(*password);
  session.extra_ca_file = state.extra_ca_file;

  // The envelope takes only the bare addresses; display names go only into the composed headers.
  std::vector<std::string> rcpt;
  rcpt.reserve(message.to.size());
  for (const auto& m : message.to) rcpt.push_back(m.address);
  auto sent = smtp_submit(session, message.from.address, rcpt, compose_mime(message));
  if (!sent) return delivery_failure(smtp_failure_text(sent.error()));
  return ok();
}

}  // namespace tavro
