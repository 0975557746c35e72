#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bootstrap/bootstrap_parts.hpp"
#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "state/app_state.hpp"

namespace tavro {

// What the document says of the running service itself; fixed by the start.
struct BootstrapFlags {
  bool practice = false;
  bool host_actions = false;
  bool zoom_simulated = false;
  // How long after its last sync a host's schedule counts as read (`host_fresh_seconds`), for
  // the host badges to judge as the booking check does.
  std::int64_t host_fresh_seconds = SyncPeriod{}.host_fresh_seconds;
  bool operator==(const BootstrapFlags&) const = default;
};

// Whether the Zoom calls go to a stand-in rather than Zoom itself (`zoom_simulated`).
bool bootstrap_zoom_simulated(const AppState& state);
BootstrapFlags bootstrap_flags(const AppState& state);

// The document without the members that belong to one answer, as pieces that follow one
// another: the signed-in user's `me` goes in before the piece numbered `me_at`, the
// `server_time` before `server_time_at` (the members stay in byte order: "me" comes before
// "server_time"). Each piece keeps its own bytes alive.
struct BootstrapDocument {
  std::vector<BodyPiece> pieces;
  std::size_t me_at = 0;
  std::size_t server_time_at = 0;
};

// The staff UI's whole data store: every meeting, host, request and connection view, the newest
// audit entries and operations, policy, profile, update status and the service's flags, as
// compact JSON text with members in byte order of their names, written from `parts`.
BootstrapDocument bootstrap_document(const BootstrapParts& parts, const BootstrapFlags& flags);

// The document read whole from the store. Only reads; the first read that fails ends it, but an
// attendance row that does not read is left out and reported.
Result<BootstrapDocument> build_bootstrap_document(AppState& state);

// The whole document for one answer, in pieces sent one after another: the document's pieces
// with the user's `me` and `now` as `server_time` between them.
std::vector<BodyPiece> bootstrap_answer_pieces(const BootstrapDocument& doc,
                                               const CurrentUser& user, std::int64_t now);

}  // namespace tavro
