#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_http_server.hpp"

namespace tavro::test {

// The event collections of Microsoft Graph (/me/events) and Google Calendar
// (/calendars/primary/events) on a loopback stand-in, under the paths the endpoint table gives
// them when OAUTH_MOCK_BASE names that stand-in. Events live in memory: POST creates one with a
// new id, PATCH replaces a known one (404 for an unknown id), DELETE removes one (410 when gone).
// A request whose Authorization header `authorized` refuses gets 401. Every request is recorded
// by the server as it arrived.
class FakeCalendarApi {
 public:
  struct Event {
    std::string provider;  // "microsoft" or "google"
    std::string body;
  };

  // Takes "microsoft" or "google" and the Authorization header as sent.
  using Authorizer = std::function<bool(const std::string& provider, std::string_view header)>;

  explicit FakeCalendarApi(FakeHttpServer& server, Authorizer authorized = {},
                           std::string graph_base = "/graph",
                           std::string google_base = "/google/calendar");

  std::string graph_events_path() const { return graph_base_ + "/me/events"; }
  std::string google_events_path() const { return google_base_ + "/calendars/primary/events"; }

  // The events now held, by id.
  std::map<std::string, Event> events() const;
  // The user deleted the event in the calendar program.
  void forget_event(const std::string& id);
  // The next `count` requests of that method (any event path) get this status and an empty body.
  void refuse_next(const std::string& method, std::uint16_t status, int count = 1);

 private:
  struct State;
  void add_collection(const std::string& provider, const std::string& path);
  void add_event_paths(const std::string& provider, const std::string& collection,
                       const std::string& id);

  FakeHttpServer& server_;
  std::string graph_base_;
  std::string google_base_;
  std::shared_ptr<State> state_;
};

}  // namespace tavro::test
