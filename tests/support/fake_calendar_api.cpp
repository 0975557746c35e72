/*
 * Serves a fake calendar event store over a FakeHttpServer. The constructor registers one POST
 * route per provider collection, and each created event then gets its own PATCH and DELETE routes
 * on the same server. All event data and scripted refusals live in a State guarded by its mutex.
 * The per-event handlers hold that State by shared_ptr, and every handler calls State::refusal
 * before it touches the events.
 */
#include "support/fake_calendar_api.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "http/path_segment.hpp"

namespace tavro::test {

struct FakeCalendarApi::State {
  Authorizer authorized;
  std::mutex mu;
  std::map<std::string, Event> events;
  // Keyed by HTTP method. The int is how many more requests of that method get refused, counted
  // across both providers and every path this class serves.
  std::map<std::string, std::pair<std::uint16_t, int>> refusals;  // method -> status, count
  // One counter serves both providers, so a Google POST followed by a Microsoft POST gets ids
  // ending in 1 and 2.
  int next_id = 1;

  // An unknown access token first, then a refusal the test asked for.
  std::optional<Response> refusal(const std::string& provider, const RecordedRequest& request) {
    // The authorizer check runs before the scripted refusals and uses up none of them. An empty
    // authorizer lets every request through, and a missing header is passed on as an empty string.
    if (authorized && !authorized(provider, request.headers.first("authorization").value_or(""))) {
      return json_response(401, R"({"error":{"code":"InvalidAuthenticationToken"}})");
    }
    const std::string& method = request.method;
    std::lock_guard lock(mu);
    auto it = refusals.find(method);
    // A count of zero or below means no refusal. After refuse_next("PATCH", 503, 2), the next two
    // PATCH requests get 503 and the third reaches the handler.
    if (it == refusals.end() || it->second.second <= 0) return std::nullopt;
    --it->second.second;
    return empty_response(it->second.first);
  }
};

namespace {

Response json_answer(std::uint16_t status, const nlohmann::json& value) {
  Response r = json_response(status, value.dump());
  return r;
}

}  // namespace

FakeCalendarApi::FakeCalendarApi(FakeHttpServer& server, Authorizer authorized,
                                 std::string graph_base, std::string google_base)
    : server_(server),
      graph_base_(std::move(graph_base)),
      google_base_(std::move(google_base)),
      state_(std::make_shared<State>()) {
  state_->authorized = std::move(authorized);
  add_collection("microsoft", graph_events_path());
  add_collection("google", google_events_path());
}

void FakeCalendarApi::add_collection(const std::string& provider, const std::string& path) {
  server_.on("POST", path, [this, provider, path](const RecordedRequest& request) {
    if (auto refused = state_->refusal(provider, request)) return *refused;
    std::string id;
    {
      std::lock_guard lock(state_->mu);
      // Ids with characters that must be escaped in a path, as the providers' ids may hold.
      id = (provider == "google" ? "g/evt=" : "AAMk=") + std::to_string(state_->next_id++);
      state_->events[id] = {provider, request.body};
    }
    // Registers the new id's PATCH and DELETE routes before the 201 is returned, so they exist by
    // the time the client sees the id.
    add_event_paths(provider, path, id);
    return json_answer(201, {{"id", id}, {"status", "confirmed"}});
  });
}

void FakeCalendarApi::add_event_paths(const std::string& provider, const std::string& collection,
                                      const std::string& id) {
  // The route is registered under the escaped form of the id, since the ids hold '/' and '='.
  const std::string path = collection + "/" + encode_path_segment(id);
  server_.on("PATCH", path, [state = state_, provider, id](const RecordedRequest& request) {
    if (auto refused = state->refusal(provider, request)) return *refused;
    std::lock_guard lock(state->mu);
    auto it = state->events.find(id);
    // Routes stay registered after forget_event or a DELETE, so whether the event is gone is read
    // from the map here.
    if (it == state->events.end()) return empty_response(404);
    it->second.body = request.body;
    return json_answer(200, {{"id", id}});
  });
  server_.on("DELETE", path, [state = state_, provider, id](const RecordedRequest& request) {
    if (auto refused = state->refusal(provider, request)) return *refused;
    std::lock_guard lock(state->mu);
    // A second DELETE of the same id, or one after forget_event, gets 410.
    if (state->events.erase(id) == 0) return empty_response(410);
    return empty_response(204);
  });
}

std::map<std::string, FakeCalendarApi::Event> FakeCalendarApi::events() const {
  std::lock_guard lock(state_->mu);
  // Returns a copy, so callers can inspect it without holding the lock.
  return state_->events;
}

void FakeCalendarApi::forget_event(const std::string& id) {
  std::lock_guard lock(state_->mu);
  state_->events.erase(id);
}

void FakeCalendarApi::refuse_next(const std::string& method, std::uint16_t status, int count) {
  std::lock_guard lock(state_->mu);
  // Replaces any earlier script for that method, including its remaining count.
  state_->refusals[method] = {status, count};
}

}  // namespace tavro::test
