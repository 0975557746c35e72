/*
 * Handles meeting requests from staff: submission stores a request as submitted, and a decision
 * either rejects the request or passes it to the booking core. Submission and rejection each write
 * the record, an audit entry and a queued mail in one write transaction, which commits only after
 * all three succeed. Their input checks run before that transaction is opened. Approval reads the
 * request from the pool and hands a BookingSubmission to submit_booking, whose answer is returned
 * as JSON.
 */
#include "requests/requests.hpp"

#include "accounts/users.hpp"
#include "core/unicode.hpp"
#include "core/uuid.hpp"
#include "meetings/booking_core.hpp"
#include "meetings/meeting_mail.hpp"
#include "meetings/meeting_rules.hpp"
#include "org/org_settings.hpp"
#include "org/policy.hpp"
#include "org/work_hours.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"

namespace tavro {

namespace {

constexpr std::size_t kReasonLimit = 500;

Result<nlohmann::json> reject_request(AppState& state, std::string_view request_id,
                                      const std::optional<std::string>& note,
                                      std::string_view actor) {
  // An absent note becomes an empty reason, so it fails the blank check and gets the same
  // bad-input message as a blank note.
  const std::string reason = note.value_or("");
  if (is_blank(reason) || reason.size() > kReasonLimit) {
    return bad_input_error("Isi alasan penolakan (maks. 500 karakter)");
  }
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  auto request = get_item<RequestRecord>(*tx, request_id);
  if (!request) return request.error();
  // Only a submitted request can be rejected. Any other status, including one already rejected,
  // gives a conflict error.
  if (request->status != RequestStatus::submitted)
    return conflict_error("Permintaan sudah diproses");
  request->status = RequestStatus::rejected;
  request->note = reason;
  if (auto put = put_item(*tx, request_id, *request); !put) return put.error();
  if (auto audit = insert_audit_entry(*tx, "Permintaan ditolak", request->data.topic, actor);
      !audit) {
    return audit.error();
  }
  // A removed or unreadable owner only loses the copy of the notice.
  std::optional<std::string> owner_email;
  if (request->owner_id) {
    auto owner = get_user_tx(*tx, *request->owner_id);
    if (owner) owner_email = owner->email;
  }
  // The mail is queued inside the transaction, so a queueing failure returns before the commit and
  // the rejection is not committed.
  if (auto mail = queue_templated_mail(*tx, *request, RequestStatus::rejected, owner_email);
      !mail) {
    return mail.error();
  }
  if (auto done = tx->commit(); !done) return done.error();
  return nlohmann::json{{"status", "rejected"}};
}

Result<nlohmann::json> approve_request(AppState& state, std::string_view request_id,
                                       const Decision& decision, std::string_view actor) {
  // The request is read straight from the pool and checked before the host and the key, so an
  // unknown id is reported ahead of a missing host.
  auto request = get_item<RequestRecord>(*state.pool, request_id);
  if (!request) return request.error();
  if (!decision.host_id) return bad_input_error("Pilih host");
  auto key = require_booking_key(decision.idempotency_key);
  if (!key) return key.error();
  BookingSubmission submission;
  // The booking takes the request's own meeting data and recurrence, replaces only the host with
  // the chosen one, and is tied back to the request through submission.request.
  submission.input = request->data;
  submission.input.host_id = *decision.host_id;
  submission.recurrence = request->recurrence;
  submission.idempotency_key = std::move(*key);
  submission.request = std::string(request_id);
  auto answer = submit_booking(booking_place_of(state), submission, actor);
  if (!answer) return answer.error();
  return nlohmann::json(*answer);
}

}  // namespace

Result<RequestRecord> submit_booking_request(const MeetingInput& input, AppState& state,
                                             std::string_view actor) {
  Pool& pool = *state.pool;
  auto policy = load_policy(pool);
  if (!policy) return policy.error();
  // The meeting rules are checked against the policy's before_minutes and horizon_days and the
  // pool's clock, before any write is opened.
  if (auto rules = validate_meeting_input(input, policy->before_minutes, policy->horizon_days,
                                          state.pool->clock());
      !rules) {
    return rules.error();
  }
  auto org = get_org_settings(pool);
  if (!org) return org.error();
  // check_work_hours returns either a refusal message or nothing. A message is returned as a
  // bad-input error with that text.
  if (auto refusal = check_work_hours(*org, input.start_at, input.end_at)) {
    return bad_input_error(*refusal);
  }
  RequestRecord record;
  record.id = new_uuid();
  record.data = input;
  record.status = RequestStatus::submitted;
  record.created_at = state.pool->clock().now_unix();
  auto tx = begin_write(pool);
  if (!tx) return tx.error();
  if (auto put = put_item(*tx, record.id, record); !put) return put.error();
  if (auto audit = insert_audit_entry(*tx, "Permintaan diterima", input.topic, actor); !audit) {
    return audit.error();
  }
  // The acknowledgement mail is queued with no owner address, unlike on the rejection path.
  if (auto mail = queue_templated_mail(*tx, record, RequestStatus::submitted, std::nullopt);
      !mail) {
    return mail.error();
  }
  if (auto done = tx->commit(); !done) return done.error();
  return record;
}

Result<std::string> require_booking_key(const std::optional<std::string>& key) {
  if (!key) return bad_input_error("Kunci pemesanan diperlukan");
  return *key;
}

Result<nlohmann::json> decide_request(AppState& state, std::string_view request_id,
                                      const Decision& decision, std::string_view actor) {
  // On approval the note is not used. On rejection only the note is used, so host_id and
  // idempotency_key are ignored.
  if (decision.approve) return approve_request(state, request_id, decision, actor);
  return reject_request(state, request_id, decision.note, actor);
}

}  // namespace tavro
