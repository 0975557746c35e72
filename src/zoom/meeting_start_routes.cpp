#include "zoom/meeting_start_routes.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "http/json_body.hpp"
#include "meetings/meeting_store.hpp"
#include "records/host.hpp"
#include "records/json_members.hpp"
#include "records/meeting.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"
#include "zoom/zoom_calls.hpp"

namespace tavro {

Result<Response> handle_start_meeting(AppState& state, Request& request) {
  // Both switches are looked at before anything is read, so they answer even for unknown ids.
  if (!state.host_actions)
    return bad_input_error("Tindakan host dinonaktifkan oleh pengelola server");
  if (state.practice()) return bad_input_error("Mode latihan tidak membuka meeting Zoom asli");

  auto meeting = get_meeting(*state.pool, request.param);
  if (!meeting) return meeting.error();
  if (meeting->status != MeetingStatus::confirmed)
    return bad_input_error("Meeting belum terkonfirmasi di Zoom");
  if (state.clock.now_unix() < meeting->input.start_at - kHostLinkWindowSeconds) {
    return bad_input_error("Akses host tersedia mulai 60 menit sebelum jadwal");
  }
  // A meeting that runs over keeps its link for as long as it runs.
  if (state.clock.now_unix() > meeting->input.end_at + kHostLinkWindowSeconds &&
      meeting->execution != MeetingExecution::live) {
    return bad_input_error("Jadwal meeting sudah lewat");
  }
  auto host = get_item<Host>(*state.pool, meeting->input.host_id);
  if (!host) return host.error();
  // An empty id names no Zoom meeting: asking Zoom for "/meetings/" would be a different call.
  if (!meeting->zoom_id || meeting->zoom_id->empty()) {
    return bad_input_error("ID Zoom belum tersedia");
  }

  // The Zoom call comes before the write transaction; Zoom's own text is not passed on.
  auto zoom_meeting = zoom_get_meeting(state, *host, *meeting->zoom_id);
  if (!zoom_meeting) return bad_input_error("Tidak dapat mengambil akses host dari Zoom");
  auto url = json_text(json_member(*zoom_meeting, "start_url"));
  if (!url) return bad_input_error("Zoom tidak mengembalikan akses host");

  // The link is withheld unless the entry that records its handing out is committed; the link
  // itself is a credential and goes neither into the store nor into the entry.
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  if (auto r = insert_audit_entry(*tx, "Akses host dibuka", meeting->input.topic, request.actor);
      !r) {
    return r.error();
  }
  if (auto r = tx->commit(); !r) return r.error();
  return json_of(nlohmann::json{{"url", std::move(*url)}});
}

void register_meeting_start_routes(Router& router, AppState& state) {
  router.add({.method = "POST",
              .path = "/api/meetings/{id}/start",
              .guard = Guard::session_staff,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_start_meeting)});
}

}  // namespace tavro
