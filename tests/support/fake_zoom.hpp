#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_http_server.hpp"

namespace tavro::test {

// Name/value pairs of an application/x-www-form-urlencoded text (a query or a form body).
std::multimap<std::string, std::string> decode_form(std::string_view text);

// A stand-in for Zoom on loopback: the OAuth token endpoint and the REST calls the service makes,
// with state (users, meetings) that tests arrange and inspect. Failures are scripted on the
// underlying server with `server().once(...)`, which answers before the standing routes.
class FakeZoom {
 public:
  FakeZoom();
  ~FakeZoom();

  FakeHttpServer& server() { return server_; }
  std::string api_base() const { return server_.base_url() + "/v2"; }
  std::string oauth_url() const { return server_.base_url() + "/oauth/token"; }

  // The credentials the token endpoint accepts.
  std::string account_id = "acc-1";
  std::string client_id = "client-1";
  std::string client_secret = "secret-1";
  // What a good token answer says; an empty value leaves the member out.
  nlohmann::json expires_in = 3600;

  // Holds the next token answers until `release_tokens` (for the one-at-a-time check).
  void hold_tokens();
  void release_tokens();
  int token_requests() const;
  int max_parallel_token_requests() const;
  // Makes every issued token invalid: the next API call is answered 401.
  void revoke_tokens();

  void add_user(nlohmann::json user, nlohmann::json settings = nlohmann::json::object());
  std::string add_meeting(const std::string& user_id, nlohmann::json meeting);
  std::optional<nlohmann::json> meeting(const std::string& id) const;
  std::vector<std::string> deleted_occurrences(const std::string& id) const;
  // Changes a meeting as a person would in Zoom itself (a JSON merge patch).
  void edit_meeting(const std::string& id, const nlohmann::json& patch);
  // Deletes a meeting in Zoom itself: it leaves the listing and answers 404.
  void remove_meeting(const std::string& id);
  // Splits a user's scheduled-meeting listing into pages of this many meetings (0: one page).
  void page_meetings(std::size_t page_size);

  // Report endpoints. The past sessions of a Zoom meeting, as /past_meetings/{id}/instances
  // lists them under `meetings`; `zoom_id` is the path segment as the client sends it.
  void set_instances(const std::string& zoom_id, nlohmann::json meetings);
  // The participants report of one session; `segment` is the session's path segment as Zoom
  // expects it (a uuid with slashes comes encoded). Rows are served in pages of the requested
  // `page_size` (or of `page_participants`) with the tokens "r{offset}".
  void set_participants(const std::string& segment, std::vector<nlohmann::json> rows);
  void page_participants(std::size_t page_size);

  // Answers every request to the path (without query) after it arrived and then waits until
  // `release_hang` or the fake is destroyed; the client sees no answer in time.
  void hang(std::string method, std::string path);
  void release_hang();

  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view path) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  FakeHttpServer server_;
  void route_meeting(const std::string& id);
  void route_user(const std::string& id);
};

}  // namespace tavro::test
