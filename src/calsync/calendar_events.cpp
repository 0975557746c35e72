/*
 * Turns confirmed meetings into calendar events for a link's provider and sends them.
 * calendar_sync_window picks the meetings a link should hold, and calendar_event_body writes each
 * one in Google Calendar or Microsoft Graph form. calendar_put_event and calendar_delete_event
 * then send it with the caller's access token. Provider answers become CalendarFailure texts, and
 * a 401 also drops the link's cached token.
 */
#include "calsync/calendar_events.hpp"

#include <fmt/format.h>

#include "calsync/calendar_tokens.hpp"
#include "core/unicode.hpp"
#include "core/utc_time.hpp"
#include "http/http_client.hpp"
#include "http/path_segment.hpp"
#include "meetings/icalendar.hpp"
#include "records/json.hpp"

namespace tavro {
namespace {

constexpr std::string_view kUnreachable = "Kalender tidak dapat dijangkau";
constexpr std::string_view kExpired = "Izin kalender kedaluwarsa; hubungkan ulang";
constexpr std::string_view kInvalidAnswer = "Respons kalender tidak valid";
constexpr std::string_view kNoId = "Respons kalender tanpa ID";

// Any provider text that does not parse as google is treated as Microsoft Graph by the callers
// below.
bool is_google(const Link& link) {
  return word_from_text<CalendarProvider>(link.provider) == CalendarProvider::google;
}

// The first host whose id matches the meeting's host_id names the account; with no match the name
// stays empty. Trimming drops the leading blank lines an empty agenda would leave.
std::string event_text(const Meeting& meeting, const std::vector<Host>& hosts) {
  std::string host_name;
  for (const auto& host : hosts) {
    if (host.id == meeting.input.host_id) {
      host_name = host.name;
      break;
    }
  }
  std::string text = meeting.input.agenda + "\n\nAkun Zoom: " + host_name +
                     "\nPIC: " + meeting.input.pic + "\n\n" + ics_description(meeting);
  return std::string(trim_white_space(text));
}

// Without a join URL the location is just the word Zoom, which is_web_address then rejects as a
// source.
std::string location_text(const Meeting& meeting) {
  return meeting.join_url ? *meeting.join_url : std::string("Zoom");
}

// Google refuses an event whose source is not a web address, and the link would then stop at
// that meeting on every pass.
bool is_web_address(std::string_view text) {
  auto lower_prefix = [&](std::string_view prefix) {
    if (text.size() <= prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return lower_prefix("http://") || lower_prefix("https://");
}

CalendarFailure failure(std::string_view text) { return {std::string(text)}; }

// Every provider call carries the bearer token and the shared call timeout.
HttpRequest provider_request(std::string method, std::string url, const std::string& token) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.timeout = kCalendarCallTimeout;
  request.headers.add("Authorization", "Bearer " + token);
  return request;
}

// A new client per call, configured from the environment each time.
HttpResponse send(const HttpRequest& request) {
  HttpClient client(http_client_options_from_env());
  return client.send(request);
}

}  // namespace

// Worked example: 90061 is one day plus 3661 seconds, giving 1970-01-02T01:01:01.
std::string calendar_utc_time(std::int64_t unix_seconds) {
  // A time without a date shows as the epoch.
  const LocalMoment m = utc_moment(unix_seconds).value_or(LocalMoment{});
  const std::int64_t second = m.second_of_day;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", m.date.year, m.date.month, m.date.day,
                     second / 3600, (second % 3600) / 60, second % 60);
}

std::vector<const Meeting*> calendar_sync_window(const std::vector<Meeting>& meetings,
                                                 const Link& link, std::int64_t now) {
  const bool by_host = word_from_text<LinkScope>(link.scope) == LinkScope::hosts;
  std::vector<const Meeting*> out;
  for (const auto& m : meetings) {
    // Bounds are strict: a meeting ending exactly a day before now, or starting exactly 180 days
    // after now, is left out.
    if (!(m.status == MeetingStatus::confirmed)) continue;
    if (m.input.end_at <= now - kCalendarPastWindow) continue;
    if (m.input.start_at >= now + kCalendarFutureWindow) continue;
    // With host scope, a meeting shows only if its host is in link.host_ids; an empty list shows
    // none.
    if (by_host) {
      bool listed = false;
      for (const auto& id : link.host_ids) listed = listed || id == m.input.host_id;
      if (!listed) continue;
    }
    out.push_back(&m);
  }
  return out;
}

nlohmann::json calendar_event_body(const Link& link, const Meeting& meeting,
                                   const std::vector<Host>& hosts) {
  const std::string text = event_text(meeting, hosts);
  const std::string location = location_text(meeting);
  const std::string start = calendar_utc_time(meeting.input.start_at);
  const std::string end = calendar_utc_time(meeting.input.end_at);
  nlohmann::json body = nlohmann::json::object();
  if (is_google(link)) {
    body["summary"] = meeting.input.topic;
    body["description"] = text;
    body["location"] = location;
    // Google takes the UTC time with a Z suffix, while Graph takes the bare time plus a timeZone
    // member.
    body["start"] = {{"dateTime", start + "Z"}};
    body["end"] = {{"dateTime", end + "Z"}};
    if (is_web_address(location)) body["source"] = {{"title", "Tavro Meeting"}, {"url", location}};
  } else {
    body["subject"] = meeting.input.topic;
    body["body"] = {{"contentType", "text"}, {"content", text}};
    body["location"] = {{"displayName", location}};
    body["start"] = {{"dateTime", start}, {"timeZone", "UTC"}};
    body["end"] = {{"dateTime", end}, {"timeZone", "UTC"}};
  }
  return body;
}

// Expects state.oauth_endpoints to be set. Google events go to the primary calendar, and Graph
// ones go to the signed-in account's events.
std::string calendar_events_url(const AppState& state, const Link& link) {
  const auto& endpoints = *state.oauth_endpoints;
  if (is_google(link)) return endpoints.google_calendar + "/calendars/primary/events";
  return endpoints.graph + "/me/events";
}

std::string calendar_event_url(const AppState& state, const Link& link, std::string_view event_id) {
  // The id is encoded as one path segment, so a character such as a slash stays part of the id.
  return calendar_events_url(state, link) + "/" + encode_path_segment(event_id);
}

CalendarResult<std::string> calendar_put_event(const AppState& state, const Link& link,
                                               const std::string& access_token,
                                               const std::optional<std::string>& event_id,
                                               const std::string& body_text) {
  HttpRequest request =
      event_id ? provider_request("PATCH", calendar_event_url(state, link, *event_id), access_token)
               : provider_request("POST", calendar_events_url(state, link), access_token);
  json_body(request, body_text);
  HttpResponse answer = send(request);
  if (!answer.answered()) return failure(kUnreachable);
  // A 401 means the token no longer works: the cached one is dropped before failing.
  if (answer.status == 401) {
    forget_calendar_token(state, link.id);
    return failure(kExpired);
  }
  // Only a PATCH retries, and it retries as a POST with no id, so at most one extra request is
  // made. The new event's id comes back in place of the old one.
  if (event_id && (answer.status == 404 || answer.status == 410)) {
    return calendar_put_event(state, link, access_token, std::nullopt, body_text);
  }
  if (answer.status < 200 || answer.status > 299) {
    return failure(fmt::format("Kalender menolak perubahan ({})", answer.status));
  }
  // The answer must be a JSON object with a string id; anything else fails with the invalid-answer
  // or no-id text.
  auto value = parse_json(answer.body);
  if (!value) return failure(kInvalidAnswer);
  if (!value->is_object()) return failure(kNoId);
  auto id = value->find("id");
  if (id == value->end() || !id->is_string()) return failure(kNoId);
  return calendar_text(id->get<std::string>());
}

CalendarResult<void> calendar_delete_event(const AppState& state, const Link& link,
                                           const std::string& access_token,
                                           const std::string& event_id) {
  HttpResponse answer =
      send(provider_request("DELETE", calendar_event_url(state, link, event_id), access_token));
  if (!answer.answered()) return failure(kUnreachable);
  // 404 and 410 count as done, so deleting an event already removed elsewhere does not leave the
  // link failing.
  if ((answer.status >= 200 && answer.status <= 299) || answer.status == 404 ||
      answer.status == 410) {
    return {};
  }
  return failure(fmt::format("Kalender menolak penghapusan ({})", answer.status));
}

}  // namespace tavro
