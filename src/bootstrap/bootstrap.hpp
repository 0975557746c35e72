#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "state/app_state.hpp"

namespace tavro {

class UnreadableRecords;

// How many of the newest audit entries and operations the document carries.
inline constexpr std::size_t kBootstrapTail = 100;

// The document as the store gives it, without the members that belong to one answer: `text`
// holds the rest, and the signed-in user's `me` goes in at `me_at`, the `server_time` at
// `server_time_at` (the members stay in byte order: "me" comes before "server_time").
struct BootstrapDocument {
  std::string text;
  std::size_t me_at = 0;
  std::size_t server_time_at = 0;
};

// Whether the Zoom calls go to a stand-in rather than Zoom itself (`zoom_simulated`).
bool bootstrap_zoom_simulated(const AppState& state);

// The staff UI's whole data store: every meeting, host, request and connection view, the newest
// audit entries and operations, policy, profile, update status and the service's flags, as
// compact JSON text with members in byte order of their names; the answer's own `me` and
// `server_time` go in at the marked places. Only reads; the first read that fails ends it, but
// an attendance row that does not read is left out and reported through `unreadable`.
Result<BootstrapDocument> build_bootstrap_document(AppState& state, UnreadableRecords& unreadable);

// The whole document for one answer, in pieces sent one after another: the document's text
// (kept alive by `doc`) with the user's `me` and `now` as `server_time` between them.
std::vector<BodyPiece> bootstrap_answer_pieces(std::shared_ptr<const BootstrapDocument> doc,
                                               const CurrentUser& user, std::int64_t now);

}  // namespace tavro
