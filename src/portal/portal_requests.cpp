/*
 * Turns a signed-in user's portal request into a stored meeting request and lets the owner
 * withdraw it. submit_portal_request builds the booking from the body and checks it against the
 * policy rules. It then expands any recurrence and checks every date against work hours, all
 * before opening a write transaction. The record, its audit entry and a queued e-mail are then
 * written in that one transaction and committed together. withdraw_portal_request reads, checks
 * and updates the record inside a single transaction too.
 */
#include "portal/portal_requests.hpp"

#include <string>
#include <vector>

#include "core/unicode.hpp"
#include "core/uuid.hpp"
#include "meetings/meeting_mail.hpp"
#include "meetings/meeting_rules.hpp"
#include "meetings/meeting_store.hpp"
#include "meetings/recurrence.hpp"
#include "org/org_settings.hpp"
#include "org/policy.hpp"
#include "org/work_hours.hpp"
#include "records/request.hpp"
#include "records/status_words.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"

namespace tavro {

MeetingInput portal_meeting_input(const PortalRequest& body, const CurrentUser& user) {
  // Starting from the defaults keeps every field the portal does not set at its default value.
  MeetingInput in = default_meeting_input();
  in.topic = std::string(trim_white_space(body.topic));
  in.division = std::string(trim_white_space(body.division));
  in.requester = user.name;
  const std::string contact(trim_white_space(body.contact));
  // A contact of only spaces trims to empty and falls back to the user's e-mail.
  in.contact = contact.empty() ? user.email : contact;
  in.pic = std::string(trim_white_space(body.pic));
  in.agenda = body.agenda;
  in.host_id.clear();
  in.start_at = body.start_at;
  in.end_at = body.end_at;
  in.participants = body.participants;
  // Left out by the body, these become: started by IT, waiting room on, recording "none".
  in.start_method = body.start_method.value_or(StartMethod::it);
  in.waiting_room = body.waiting_room.value_or(true);
  in.alternative_host.clear();
  in.recording = body.recording.value_or("none");
  in.mute_on_entry = true;
  in.custom_passcode.clear();
  return in;
}

Result<nlohmann::json> submit_portal_request(AppState& state, const PortalRequest& body,
                                             const CurrentUser& user, std::string_view actor) {
  Pool& pool = *state.pool;
  const MeetingInput input = portal_meeting_input(body, user);
  // Whom the meeting is started by is IT Support's call, so this refusal outranks every rule.
  if (input.start_method == StartMethod::alternative) {
    return bad_input_error("Alternative host diatur oleh IT Support");
  }
  // All checks run before the transaction opens, so a refused request writes nothing.
  auto policy = load_policy(pool);
  if (!policy) return policy.error();
  if (auto rules =
          validate_meeting_input(input, policy->before_minutes, policy->horizon_days, pool.clock());
      !rules) {
    return rules.error();
  }
  auto org = get_org_settings(pool);
  if (!org) return org.error();
  // Without a recurrence the only occurrence is the requested slot; with one, the expanded dates
  // replace it, and an expansion error becomes a bad-input error carrying its message.
  std::vector<Occurrence> dates{{input.start_at, input.end_at}};
  if (body.recurrence) {
    auto expanded =
        expand_recurrence(*body.recurrence, input.start_at, input.end_at, org->timezone);
    if (!expanded) return bad_input_error(expanded.error().message);
    dates = std::move(*expanded);
  }
  // The first date outside work hours refuses the whole request.
  for (const Occurrence& date : dates) {
    if (auto refusal = check_work_hours(*org, date.start_at, date.end_at)) {
      return bad_input_error(*refusal);
    }
  }

  RequestRecord record;
  record.id = new_uuid();
  record.data = input;
  record.status = RequestStatus::submitted;
  record.created_at = pool.clock().now_unix();
  // withdraw_portal_request compares this owner id with the signed-in user's id.
  record.owner_id = user.id;
  record.recurrence = body.recurrence;

  auto tx = begin_write(pool);
  if (!tx) return tx.error();
  if (auto put = put_request(*tx, record); !put) return put.error();
  if (auto audit = insert_audit_entry(*tx, "Permintaan diterima dari portal", input.topic, actor);
      !audit) {
    return audit.error();
  }
  if (auto mail = queue_templated_mail(*tx, record, RequestStatus::submitted, user.email); !mail) {
    return mail.error();
  }
  if (auto done = tx->commit(); !done) return done.error();
  return nlohmann::json{{"id", record.id}, {"status", word_text(RequestStatus::submitted)}};
}

Result<nlohmann::json> withdraw_portal_request(AppState& state, std::string_view request_id,
                                               const CurrentUser& user, std::string_view actor) {
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  // The record is read inside the write transaction, so the ownership check, the status check and
  // the update all see the same record.
  auto record = get_request_tx(*tx, request_id);
  if (!record) return record.error();
  // Someone else's request answers like a missing one, so ids of others cannot be probed by
  // their status.
  if (!record->owner_id || *record->owner_id != user.id) {
    return not_found_error("Permintaan tidak ditemukan");
  }
  // Only a request still in submitted may be withdrawn; any other status is a conflict.
  if (record->status != RequestStatus::submitted) {
    return conflict_error(
        "Permintaan sudah diproses; hubungi IT Support untuk membatalkan meeting");
  }
  record->status = RequestStatus::withdrawn;
  if (auto put = put_request(*tx, *record); !put) return put.error();
  if (auto audit = insert_audit_entry(*tx, "Permintaan ditarik pemohon", record->data.topic, actor);
      !audit) {
    return audit.error();
  }
  if (auto done = tx->commit(); !done) return done.error();
  return nlohmann::json{{"id", std::string(request_id)}, {"status", "withdrawn"}};
}

}  // namespace tavro
