/*
 * Builds an Email record in the queued state and stores it through the caller's WriteTx, so the
 * mail exists only if that transaction commits. The outbox job later finds it by its status and
 * next_at. queue_email is the shorter entry point for mails without a secret or expiry.
 */
#include "notify/outbox.hpp"

#include <algorithm>

#include "core/uuid.hpp"
#include "notify/smtp_settings.hpp"
#include "records/email.hpp"
#include "records/json.hpp"
#include "store/items.hpp"

namespace tavro {

Result<void> insert_outbox_email(WriteTx& tx, std::vector<std::string> recipients,
                                 std::string subject, std::string body, std::string secret,
                                 std::optional<CalendarPart> calendar, std::int64_t expires_at) {
  auto smtp = get_smtp_settings_tx(tx);
  // A missing or unreadable setting must not fail the change that wanted to send mail.
  if (!smtp || !smtp->enabled) return ok();
  // Sort followed by unique drops only adjacent exact repeats: {"b@x", "a@x", "b@x"} becomes
  // {"a@x", "b@x"}, while "A@x" and "a@x" both stay.
  std::sort(recipients.begin(), recipients.end());
  recipients.erase(std::unique(recipients.begin(), recipients.end()), recipients.end());
  if (recipients.empty()) return ok();

  std::int64_t now = tx.clock().now_unix();
  Email email;
  email.id = new_uuid();
  email.to = std::move(recipients);
  email.subject = std::move(subject);
  email.body = std::move(body);
  if (calendar) {
    email.ics = std::move(calendar->ics);
    email.ics_method = std::move(calendar->method);
  } else {
    email.ics = std::nullopt;
    email.ics_method = "";
  }
  email.status = EmailStatus::queued;
  email.attempts = 0;
  // Setting next_at to the creation time makes the mail due on the very next outbox pass.
  email.next_at = now;
  email.error = "";
  email.created_at = now;
  email.secret = std::move(secret);
  email.expires_at = expires_at;
  return put_item(tx, email.id, email);
}

Result<void> queue_email(WriteTx& tx, std::vector<std::string> recipients, std::string subject,
                         std::string body, std::optional<CalendarPart> calendar) {
  return insert_outbox_email(tx, std::move(recipients), std::move(subject), std::move(body), "",
                             std::move(calendar), 0);
}

}  // namespace tavro
