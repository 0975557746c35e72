/*
 * Creates and changes meetings for the public API on top of the booking core. A create that names
 * a host tries only that host. Otherwise it first retries the host an earlier create under the
 * same idempotency key booked. It then asks availability for the free hosts and tries them one at
 * a time, moving to the next only on a conflict. An update lays the patch over the stored input
 * and submits it as a change to that meeting with the caller's revision.
 */
#include "portal/public_meetings.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "meetings/availability.hpp"
#include "meetings/booking_core.hpp"
#include "meetings/idempotency.hpp"
#include "meetings/meeting_store.hpp"
#include "portal/public_inputs.hpp"

namespace tavro {

namespace {

constexpr std::string_view kNoHostFree = "Tidak ada akun Zoom yang tersedia pada waktu ini";

enum class Attempt { booked, next, stop };

struct Outcome {
  Attempt attempt = Attempt::next;
  Result<nlohmann::json> answer = ApiError{};
};

// One host tried: its success is the answer, its 409 lets the next host try, anything else stops.
Outcome try_host(AppState& state, BookingSubmission submission, const std::string& host_id,
                 std::string_view actor) {
  // The submission is a copy, so the host set here never carries into the next host's try.
  submission.input.host_id = host_id;
  auto booked = submit_booking(booking_place_of(state), submission, actor);
  if (!booked) {
    const ApiError& e = booked.error();
    return {e.kind == ErrorKind::conflict ? Attempt::next : Attempt::stop, e};
  }
  nlohmann::json answer = *booked;
  answer["host_id"] = host_id;
  // The answer names the host that took the booking and reports pending, overwriting any status
  // submit_booking put there.
  answer["status"] = "pending";
  return {Attempt::booked, std::move(answer)};
}

// The free hosts in the order availability recommends.
Result<std::vector<std::string>> free_hosts(AppState& state, const NewMeeting& body) {
  SlotQuery query{body.start_at, body.end_at, body.participants, std::nullopt};
  auto entries = compute_availability(*state.pool, query, state.sync);
  if (!entries) return entries.error();
  std::vector<std::string> out;
  for (const HostAvailability& e : *entries) {
    if (e.available) out.push_back(e.host.id);
  }
  return out;
}

}  // namespace

MeetingInput new_meeting_input(const NewMeeting& body) {
  MeetingInput in;
  copy_public_booking_fields(in, body);
  in.recording = body.recording.value_or("none");
  in.mute_on_entry = body.mute_on_entry.value_or(true);
  in.custom_passcode = body.custom_passcode;
  return in;
}

Result<nlohmann::json> create_public_meeting(AppState& state, const NewMeeting& body,
                                             std::string_view actor) {
  BookingSubmission submission;
  submission.input = new_meeting_input(body);
  submission.idempotency_key = body.idempotency_key;
  submission.recurrence = body.recurrence;

  if (body.host_id && !body.host_id->empty()) {
    // A named host is tried alone: its conflict is returned as is, with no fallback to other
    // hosts.
    return try_host(state, submission, *body.host_id, actor).answer;
  }

  // The host a first create took is no longer free, so a repeat would never reach it through the
  // availability list and would be refused instead of answered as the first time.
  std::optional<std::string> earlier_host;
  {
    auto known = idempotency_host(*state.pool, body.idempotency_key);
    if (!known) return known.error();
    if (*known && !(*known)->empty()) earlier_host = std::move(*known);
  }
  ApiError remembered = conflict_error(std::string(kNoHostFree));
  if (earlier_host) {
    Outcome first = try_host(state, submission, *earlier_host, actor);
    if (first.attempt != Attempt::next) return std::move(first.answer);
    remembered = first.answer.error();
  }

  auto hosts = free_hosts(state, body);
  if (!hosts) return hosts.error();
  // The earlier host was already tried, so it is dropped here to avoid a second attempt on it.
  std::erase_if(*hosts, [&](const std::string& id) { return earlier_host && id == *earlier_host; });
  // When the earlier host conflicted and no other host is free, the fall-through below returns
  // that host's conflict instead of this message.
  if (hosts->empty() && !earlier_host) {
    return conflict_error(std::string(kNoHostFree));
  }
  for (const std::string& id : *hosts) {
    Outcome outcome = try_host(state, submission, id, actor);
    if (outcome.attempt != Attempt::next) return std::move(outcome.answer);
    remembered = outcome.answer.error();
  }
  // Each conflict overwrites the last one, so with hosts A then B both refusing, B's conflict is
  // the answer.
  return remembered;
}

Result<nlohmann::json> update_public_meeting(AppState& state, std::string_view meeting_id,
                                             const MeetingPatch& patch, std::string_view actor) {
  auto stored = get_meeting(*state.pool, meeting_id);
  if (!stored) return stored.error();
  BookingSubmission submission;
  submission.input = apply_meeting_patch(stored->input, patch);
  submission.idempotency_key = patch.idempotency_key;
  // The caller's revision reaches the booking core unchanged, and the meeting id is set as the
  // existing meeting the change applies to.
  submission.revision = patch.revision;
  submission.existing = std::string(meeting_id);
  auto changed = submit_booking(booking_place_of(state), submission, actor);
  if (!changed) return changed.error();
  return nlohmann::json{{"meeting_id", std::string(meeting_id)},
                        {"operation_id", changed->operation_id},
                        {"status", "updating"}};
}

}  // namespace tavro
