/*
 * Runs one pass of the mail outbox. process_outbox reads the SMTP settings and the queued e-mails
 * and picks the due ones. handle_due sets each mail's new status, attempts, next_at and error, and
 * calls deliver_email only when the mail may still go. store_email commits that outcome at once,
 * and remove_finished deletes old finished records last.
 */
#include "notify/outbox_job.hpp"

#include "notify/smtp_delivery.hpp"
#include "notify/smtp_settings.hpp"
#include "records/email.hpp"
#include "store/decoded_items.hpp"
#include "store/email_items.hpp"
#include "store/items.hpp"
#include "store/orderings.hpp"
#include "store/write_tx.hpp"

namespace tavro {
namespace {

Result<void> store_email(const AppState& state, const Email& email) {
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  if (auto r = put_item(*tx, email.id, email); !r) return r;
  return tx->commit();
}

void handle_due(const AppState& state, const Smtp& smtp, Email& email) {
  const std::int64_t now = state.clock.now_unix();
  // Expiry is checked before the enabled flag and without sending. Attempts jumps to the maximum
  // so the record reads as used up. A mail whose expires_at equals now is still tried.
  if (email.expires_at > 0 && email.expires_at < now) {
    email.attempts = kOutboxMaxAttempts;
    email.error = "Kedaluwarsa sebelum terkirim";
    email.status = EmailStatus::failed;
  } else if (!smtp.enabled) {
    email.attempts += 1;
    email.error = "Email dinonaktifkan";
    email.status = EmailStatus::failed;
  } else {
    auto sent = deliver_email(state, smtp, email);
    email.attempts += 1;
    if (sent) {
      email.status = EmailStatus::sent;
      email.error.clear();
    } else {
      log_error_cause(sent.error());
      email.error = sent.error().message;
      // The retry delays after failures 1 to 4 are 60, 300, 1800 and 7200 seconds. The fifth
      // failure reaches kOutboxMaxAttempts and the mail is failed. On a retry the status stays
      // queued.
      if (email.attempts < kOutboxMaxAttempts) {
        email.next_at = state.clock.now_unix() + outbox_retry_delay(email.attempts);
      } else {
        email.status = EmailStatus::failed;
      }
    }
  }
  // A one-time code must not outlive the message's last chance of delivery.
  if (email.status != EmailStatus::queued) email.secret.clear();
}

Result<void> remove_finished(const AppState& state) {
  const std::int64_t cutoff = state.clock.now_unix() - kOutboxKeepSeconds;
  auto emails = decode_bodies<Email>(list_email_texts_created_before(*state.pool, cutoff));
  if (!emails) return emails.error();
  std::vector<std::string> old;
  for (const auto& e : *emails) {
    // Queued mails are kept whatever their age. The created_at test repeats the cutoff, so only
    // finished records older than 30 days are deleted.
    if (e.status != EmailStatus::queued && e.created_at < cutoff) old.push_back(e.id);
  }
  if (old.empty()) return ok();
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  for (const auto& id : old) {
    if (auto r = delete_item<Email>(*tx, id); !r) return r;
  }
  return tx->commit();
}

}  // namespace

std::int64_t outbox_retry_delay(std::int64_t attempts) {
  switch (attempts) {
    case 1:
      return 60;
    case 2:
      return 300;
    case 3:
      return 1'800;
    case 4:
      return 7'200;
    default:
      return 0;
  }
}

Result<void> process_outbox(const AppState& state) {
  auto smtp = get_smtp_settings(*state.pool);
  if (!smtp) return smtp.error();
  auto emails =
      decode_bodies<Email>(list_email_texts_by_status(*state.pool, word_text(EmailStatus::queued)));
  if (!emails) return emails.error();

  const std::int64_t now = state.clock.now_unix();
  std::vector<Email> due;
  for (auto& e : *emails) {
    if (e.status == EmailStatus::queued && e.next_at <= now) due.push_back(std::move(e));
  }
  sort_emails_by_created_at_asc(due);
  if (due.size() > kOutboxBatch) due.resize(kOutboxBatch);

  for (auto& email : due) {
    handle_due(state, *smtp, email);
    // Each outcome is committed before the next mail is sent. A store failure ends the pass, but
    // the outcomes already written are kept.
    if (auto r = store_email(state, email); !r) return r;
  }
  return remove_finished(state);
}

}  // namespace tavro
