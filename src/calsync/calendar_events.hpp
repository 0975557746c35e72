#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "calsync/calendar_failure.hpp"
#include "records/calendar.hpp"
#include "records/host.hpp"
#include "records/meeting.hpp"
#include "state/app_state.hpp"

namespace tavro {

// A link's calendar holds the confirmed meetings from a day back to 180 days ahead.
inline constexpr std::int64_t kCalendarPastWindow = 86'400;
inline constexpr std::int64_t kCalendarFutureWindow = 15'552'000;

// "%Y-%m-%dT%H:%M:%S" in UTC, no offset; outside years 1..9999 the text of Unix time 0.
std::string calendar_utc_time(std::int64_t unix_seconds);

// The meetings of the list that belong in the link's calendar, in list order.
std::vector<const Meeting*> calendar_sync_window(const std::vector<Meeting>& meetings,
                                                 const Link& link, std::int64_t now);

// The event as the link's provider takes it (Google Calendar or Microsoft Graph).
nlohmann::json calendar_event_body(const Link& link, const Meeting& meeting,
                                   const std::vector<Host>& hosts);

// The collection address of the link's provider, and one event under it.
std::string calendar_events_url(const AppState& state, const Link& link);
std::string calendar_event_url(const AppState& state, const Link& link, std::string_view event_id);

// Writes the event (PATCH with an id, POST without; a PATCH that finds the event gone creates it
// anew) and gives the provider's event id. A 401 drops the link's cached token.
CalendarResult<std::string> calendar_put_event(const AppState& state, const Link& link,
                                               const std::string& access_token,
                                               const std::optional<std::string>& event_id,
                                               const std::string& body_text);

// Deletes the event; one already gone counts as deleted.
CalendarResult<void> calendar_delete_event(const AppState& state, const Link& link,
                                           const std::string& access_token,
                                           const std::string& event_id);

}  // namespace tavro
