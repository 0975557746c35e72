/*
 * Serves GET /api/availability to staff sessions. It decodes the query into a SlotQuery, runs
 * compute_availability on the application's pool and sync period, and answers 200 with the JSON
 * array.
 */
#include "meetings/availability_routes.hpp"

#include "http/json_body.hpp"
#include "meetings/availability.hpp"
#include "records/booking.hpp"

namespace tavro {

Result<Response> handle_availability(AppState& state, Request& request) {
  auto query = decode_availability_query(request.query);
  // A decoding failure is answered as plain text with the decoder's own status, not returned as an
  // error.
  if (!query) return text_response(query.error().status, query.error().text);
  SlotQuery q{query->start_at, query->end_at, query->participants, query->exclude};
  auto entries = compute_availability(*state.pool, q, state.sync);
  if (!entries) return entries.error();
  return json_response(200, availability_json(*entries));
}

void register_availability_routes(Router& router, AppState& state) {
  router.add({.method = "GET",
              .path = "/api/availability",
              .guard = Guard::session_staff,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_availability)});
}

}  // namespace tavro
