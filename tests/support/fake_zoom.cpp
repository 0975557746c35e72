/*
 * Serves a loopback imitation of the Zoom REST API for tests: an account-credentials token
 * endpoint, user listing and settings, meeting create, list, get, update and delete, past-meeting
 * instances and participant reports. All handlers share one State through a shared_ptr and touch
 * its fields under its mutex, so tests can read and change meetings while the server answers
 * requests. Per-user routes are registered by add_user, and each meeting's routes when it is
 * created or added. Every API route here except the token endpoint and hung routes first checks
 * for an issued, unrevoked bearer token and answers 401 otherwise.
 */
#include "support/fake_zoom.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "http/path_segment.hpp"
#include "http/router.hpp"

namespace tavro::test {
namespace {

// The buffer holds the encoded size plus one byte because EVP_EncodeBlock writes a closing NUL;
// the returned length excludes it, and the resize drops it. E.g. 5 input bytes: 4*((5+2)/3)+1 = 9
// bytes allocated, n = 8.
std::string base64(std::string_view text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

Response json(std::uint16_t status, const nlohmann::json& value) {
  return json_response(status, value.dump());
}

// Turns '+' into a space before percent-decoding, so a literal plus survives only as %2B. When
// percent_decode gives no value, the plus-replaced text is returned as it is.
std::string form_decode_one(std::string_view text) {
  std::string plus;
  for (char c : text) plus += c == '+' ? ' ' : c;
  return percent_decode(plus).value_or(plus);
}

// Accepts only YYYY-MM-DDTHH:MM:SSZ; offsets or fractional seconds leave something other than 'Z'
// in `zone` and give nullopt. E.g. 1970-01-02T01:00:00Z is day 1, so 86400 + 3600 = 90000.
std::optional<std::int64_t> utc_seconds(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char zone = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &zone) !=
          7 ||
      zone != 'Z') {
    return std::nullopt;
  }
  using namespace std::chrono;
  sys_days day{year{y} / month{static_cast<unsigned>(mo)} / static_cast<unsigned>(d)};
  return day.time_since_epoch().count() * 86400 + h * 3600 + mi * 60 + s;
}

// Formats whole seconds back into the same Z-suffixed text, e.g. 90000 gives 1970-01-02T01:00:00Z.
std::string utc_text(std::int64_t seconds) {
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}",
                     std::chrono::sys_seconds{std::chrono::seconds{seconds}});
}

// The dates Zoom gives a recurring meeting with fixed times (type 8): the first start, then
// every `repeat_interval` days, weeks (on the `weekly_days`, 1 = Sunday) or months, until
// `end_times` dates. Times are taken in UTC, which is enough for daytime meetings in Indonesia.
nlohmann::json occurrences_of(const nlohmann::json& body) {
  nlohmann::json out = nlohmann::json::array();
  const auto& rule = body.value("recurrence", nlohmann::json::object());
  auto first = utc_seconds(body.value("start_time", std::string()));
  const std::int64_t times = rule.value("end_times", 0);
  // An interval below 1 is raised to 1 so each loop moves forward.
  const std::int64_t every = std::max<std::int64_t>(1, rule.value("repeat_interval", 1));
  // Without a readable start_time or a positive end_times the array stays empty; a missing
  // recurrence object has end_times 0 and so gives none.
  if (!first || times <= 0) return out;
  // Floor division, so starts before 1970 still land on the right day and time_of_day stays within
  // 0..86399. E.g. 90000 gives day 1 and time_of_day 3600.
  const std::int64_t first_day = *first / 86400 - (*first % 86400 < 0 ? 1 : 0);
  const std::int64_t time_of_day = *first - first_day * 86400;
  auto add = [&](std::int64_t day) {
    std::int64_t start = day * 86400 + time_of_day;
    // The occurrence id is the start in milliseconds as text, e.g. start 90000 gives "90000000".
    out.push_back({{"occurrence_id", std::to_string(start * 1000)},
                   {"start_time", utc_text(start)},
                   {"duration", body.value("duration", 60)},
                   {"status", "available"}});
  };
  const int type = rule.value("type", 1);
  if (type == 1) {
    // Daily: one date every `every` days, end_times dates in all.
    for (std::int64_t i = 0; i < times; ++i) add(first_day + i * every);
  } else if (type == 2) {
    std::string days = rule.value("weekly_days", std::string());
    // Weekly: walks day by day from the first start, keeping days whose 7-day block, counted from
    // the first day rather than by calendar week, is a multiple of the interval and whose weekday
    // digit is listed, until end_times dates are found.
    for (std::int64_t day = first_day; static_cast<std::int64_t>(out.size()) < times; ++day) {
      if (((day - first_day) / 7) % every != 0) continue;
      // 1970-01-01 was a Thursday, Zoom's day 5.
      const char zoom_day = static_cast<char>('1' + (day % 7 + 4) % 7);
      if (days.find(zoom_day) != std::string::npos) add(day);
    }
  } else {
    using namespace std::chrono;
    // Monthly: adds i*interval whole months to the first date and keeps the first start's time of
    // day.
    year_month_day date{sys_days{days{first_day}}};
    for (std::int64_t i = 0; i < times; ++i) {
      year_month_day next = date + months{i * every};
      add(sys_days{next}.time_since_epoch().count());
    }
  }
  return out;
}

}  // namespace

// Splits on '&', then on the first '=' of each pair. A pair without '=' gets an empty value,
// repeated names are all kept, and an empty segment adds an entry with an empty key. E.g. "a=1&&b"
// gives a:1, "":"" and b:"".
std::multimap<std::string, std::string> decode_form(std::string_view text) {
  std::multimap<std::string, std::string> out;
  while (!text.empty()) {
    auto amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    auto eq = pair.find('=');
    out.emplace(form_decode_one(pair.substr(0, eq)), eq == std::string_view::npos
                                                         ? std::string()
                                                         : form_decode_one(pair.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return out;
}

// Shared by FakeZoom and every route handler; its fields are read and written under mu, and cv
// wakes requests stalled by hold_tokens or hang.
struct FakeZoom::State {
  mutable std::mutex mu;
  std::condition_variable cv;
  bool holding_tokens = false;
  bool hang_released = false;
  // Counts every token request, rejected ones included, and also numbers the issued tokens.
  int token_count = 0;
  // Token requests currently inside the handler's wait; max_in_flight keeps the highest count
  // seen.
  int in_flight = 0;
  int max_in_flight = 0;
  std::vector<std::string> valid_tokens;
  std::vector<nlohmann::json> users;
  std::map<std::string, nlohmann::json> settings;
  std::map<std::string, nlohmann::json> meetings;
  std::map<std::string, std::vector<std::string>> deleted_occurrences;
  // Ids are handed out in increasing order, shared by created and added meetings.
  std::int64_t next_meeting = 85000000001;
  // Zero means no paging for meeting lists; for participants it means the request's page_size, or
  // 30, applies.
  std::size_t meeting_page_size = 0;
  std::size_t participant_page_size = 0;

  // The header must start with "Bearer " and the rest, after the 7-character prefix, must equal an
  // issued token exactly.
  bool authorized(const RecordedRequest& r) {
    auto header = r.headers.first("authorization");
    if (!header || !header->starts_with("Bearer ")) return false;
    std::lock_guard lock(mu);
    for (const auto& t : valid_tokens) {
      if (header->substr(7) == t) return true;
    }
    return false;
  }
};

FakeZoom::FakeZoom() : state_(std::make_shared<State>()) {
  auto st = state_;
  // The wait releases mu while blocked, so several requests can be held at once and in_flight
  // counts them. The request is counted before any check. hang_released also ends the wait, so
  // release_hang frees held token requests too.
  server_.on("POST", "/oauth/token", [this, st](const RecordedRequest& r) {
    std::unique_lock lock(st->mu);
    ++st->token_count;
    st->max_in_flight = std::max(st->max_in_flight, ++st->in_flight);
    st->cv.wait(lock, [&] { return !st->holding_tokens || st->hang_released; });
    --st->in_flight;
    auto form = decode_form(r.body);
    auto grant = form.find("grant_type");
    auto account = form.find("account_id");
    // Expects HTTP Basic credentials of client_id:client_secret. Checks run as client, then grant
    // type, then account, so the first failure decides the error.
    if (r.headers.first("authorization") != "Basic " + base64(client_id + ":" + client_secret)) {
      return json(400,
                  {{"reason", "Invalid client_id or client_secret"}, {"error", "invalid_client"}});
    }
    if (grant == form.end() || grant->second != "account_credentials") {
      return json(400, {{"reason", "unsupported grant type"}, {"error", "unsupported_grant_type"}});
    }
    if (account == form.end() || account->second != account_id) {
      return json(400, {{"reason", "Invalid account_id"}, {"error", "invalid_request"}});
    }
    // Token names follow token_count; e.g. a valid third request yields token-3, which works until
    // revoke_tokens.
    std::string token = "token-" + std::to_string(st->token_count);
    st->valid_tokens.push_back(token);
    nlohmann::json answer = {{"access_token", token}, {"token_type", "bearer"}};
    // expires_in is sent only when set to a non-null value.
    if (!expires_in.is_null()) answer["expires_in"] = expires_in;
    return json(200, answer);
  });

  // Pages users in insertion order; next_page_token is "p" plus the next offset, and reading drops
  // its first character. E.g. 5 users, page_size 2: offsets 0, 2, 4 with tokens p2, p4, then
  // empty.
  server_.on("GET", "/v2/users", [st](const RecordedRequest& r) {
    if (!st->authorized(r)) return json(401, {{"code", 124}, {"message", "Invalid access token."}});
    auto query = decode_form(r.query);
    std::size_t page_size = 30;
    if (auto it = query.find("page_size"); it != query.end()) page_size = std::stoul(it->second);
    std::size_t offset = 0;
    if (auto it = query.find("next_page_token"); it != query.end() && !it->second.empty()) {
      offset = std::stoul(it->second.substr(1));
    }
    std::lock_guard lock(st->mu);
    nlohmann::json page = nlohmann::json::array();
    for (std::size_t i = offset; i < st->users.size() && i < offset + page_size; ++i) {
      page.push_back(st->users[i]);
    }
    std::string next = offset + page_size < st->users.size()
                           ? "p" + std::to_string(offset + page_size)
                           : std::string();
    return json(200, {{"page_size", page_size},
                      {"total_records", st->users.size()},
                      {"next_page_token", next},
                      {"users", page}});
  });
}

// Sets hang_released so requests stalled by hang or hold_tokens are woken rather than left
// waiting.
FakeZoom::~FakeZoom() { release_hang(); }

void FakeZoom::hold_tokens() {
  std::lock_guard lock(state_->mu);
  state_->holding_tokens = true;
}

void FakeZoom::release_tokens() {
  {
    std::lock_guard lock(state_->mu);
    state_->holding_tokens = false;
  }
  // Notifies after the lock is dropped, and wakes every waiter; hung routes recheck and keep
  // waiting.
  state_->cv.notify_all();
}

int FakeZoom::token_requests() const {
  std::lock_guard lock(state_->mu);
  return state_->token_count;
}

int FakeZoom::max_parallel_token_requests() const {
  std::lock_guard lock(state_->mu);
  return state_->max_in_flight;
}

// Later requests with an earlier token get 401 until a new one is fetched; token numbering
// continues.
void FakeZoom::revoke_tokens() {
  std::lock_guard lock(state_->mu);
  state_->valid_tokens.clear();
}

// Settings are keyed by the user's "id" member, empty when absent. Adding the same user twice
// lists it twice in /v2/users.
void FakeZoom::add_user(nlohmann::json user, nlohmann::json settings) {
  std::string id = user.value("id", std::string());
  {
    std::lock_guard lock(state_->mu);
    state_->users.push_back(std::move(user));
    state_->settings[id] = std::move(settings);
  }
  route_user(id);
}

void FakeZoom::route_user(const std::string& id) {
  auto st = state_;
  std::string base = "/v2/users/" + id;
  server_.on("GET", base + "/settings", [st, id](const RecordedRequest& r) {
    if (!st->authorized(r)) return json(401, {{"code", 124}, {"message", "Invalid access token."}});
    std::lock_guard lock(st->mu);
    return json(200, st->settings[id]);
  });
  // Captures `this` so the new meeting's routes can be registered from within the handler. The id
  // is reserved under the lock and the body filled outside it; server-set fields overwrite any the
  // body sent, and type 8 meetings get computed occurrences unless the body gave its own.
  server_.on("POST", base + "/meetings", [this, st, id](const RecordedRequest& r) {
    if (!st->authorized(r)) return json(401, {{"code", 124}, {"message", "Invalid access token."}});
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (!body.is_object()) return json(400, {{"code", 300}, {"message", "Invalid request body."}});
    std::string mid;
    {
      std::lock_guard lock(st->mu);
      mid = std::to_string(st->next_meeting++);
    }
    body["id"] = std::stoll(mid);
    body["uuid"] = "uuid-" + mid;
    body["host_id"] = id;
    body["join_url"] = "https://zoom.example/j/" + mid;
    if (body.value("type", 0) == 8 && !body.contains("occurrences")) {
      body["occurrences"] = occurrences_of(body);
    }
    body["start_url"] = "https://zoom.example/s/" + mid + "?zak=host-" + id;
    {
      std::lock_guard lock(st->mu);
      st->meetings[mid] = body;
    }
    route_meeting(mid);
    return json(201, body);
  });
  // Lists the host's meetings in map key order, which for ids of equal digit count is numeric
  // order. The request's page_size is ignored; page_meetings sets the size. E.g. 3 meetings, size
  // 2: two meetings with token m2, then one with an empty token.
  server_.on("GET", base + "/meetings", [st, id](const RecordedRequest& r) {
    if (!st->authorized(r)) return json(401, {{"code", 124}, {"message", "Invalid access token."}});
    auto query = decode_form(r.query);
    std::size_t offset = 0;
    if (auto it = query.find("next_page_token"); it != query.end() && !it->second.empty()) {
      offset = std::stoul(it->second.substr(1));
    }
    std::lock_guard lock(st->mu);
    nlohmann::json all = nlohmann::json::array();
    for (const auto& [mid, m] : st->meetings) {
      if (m.value("host_id", std::string()) == id) all.push_back(m);
    }
    std::size_t size = st->meeting_page_size == 0 ? all.size() : st->meeting_page_size;
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = offset; i < all.size() && i < offset + size; ++i) list.push_back(all[i]);
    std::string next = offset + size < all.size() ? "m" + std::to_string(offset + size) : "";
    return json(200,
                {{"total_records", all.size()}, {"next_page_token", next}, {"meetings", list}});
  });
}

// Stores the meeting as given plus id and host_id only, without join URLs or occurrences; the host
// need not have been added.
std::string FakeZoom::add_meeting(const std::string& user_id, nlohmann::json meeting) {
  std::string mid;
  {
    std::lock_guard lock(state_->mu);
    mid = std::to_string(state_->next_meeting++);
    meeting["id"] = std::stoll(mid);
    meeting["host_id"] = user_id;
    state_->meetings[mid] = std::move(meeting);
  }
  route_meeting(mid);
  return mid;
}

// Routes stay registered after removal; each handler looks the meeting up again and answers 404
// once it is gone.
void FakeZoom::route_meeting(const std::string& id) {
  auto st = state_;
  std::string path = "/v2/meetings/" + id;
  auto missing = [id] {
    return json(404, {{"code", 3001}, {"message", "Meeting does not exist: " + id + "."}});
  };
  server_.on("GET", path, [st, id, missing](const RecordedRequest& r) {
    if (!st->authorized(r)) return json(401, {{"code", 124}, {"message", "Invalid access token."}});
    std::lock_guard lock(st->mu);
    auto it = st->meetings.find(id);
    return it == st->meetings.end() ? missing() : json(200, it->second);
  });
  server_.on("PATCH", path, [st, id, missing](const RecordedRequest& r) {
    if (!st->authorized(r)) return json(401, {{"code", 124}, {"message", "Invalid access token."}});
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (!body.is_object()) return json(400, {{"code", 300}, {"message", "Invalid request body."}});
    std::lock_guard lock(st->mu);
    auto it = st->meetings.find(id);
    if (it == st->meetings.end()) return missing();
    // JSON merge patch: null members delete fields and nested objects merge member by member.
    it->second.merge_patch(body);
    return empty_response(204);
  });
  server_.on("DELETE", path, [st, id, missing](const RecordedRequest& r) {
    if (!st->authorized(r)) return json(401, {{"code", 124}, {"message", "Invalid access token."}});
    auto query = decode_form(r.query);
    std::lock_guard lock(st->mu);
    auto it = st->meetings.find(id);
    if (it == st->meetings.end()) return missing();
    // With occurrence_id only the id is recorded, unchecked against the occurrences, and the
    // meeting stays; without it the whole meeting is erased.
    if (auto occ = query.find("occurrence_id"); occ != query.end()) {
      st->deleted_occurrences[id].push_back(occ->second);
    } else {
      st->meetings.erase(it);
    }
    return empty_response(204);
  });
}

std::optional<nlohmann::json> FakeZoom::meeting(const std::string& id) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->meetings.find(id);
  if (it == state_->meetings.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> FakeZoom::deleted_occurrences(const std::string& id) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->deleted_occurrences.find(id);
  return it == state_->deleted_occurrences.end() ? std::vector<std::string>{} : it->second;
}

// at() throws std::out_of_range for an id that is not stored.
void FakeZoom::edit_meeting(const std::string& id, const nlohmann::json& patch) {
  std::lock_guard lock(state_->mu);
  state_->meetings.at(id).merge_patch(patch);
}

void FakeZoom::remove_meeting(const std::string& id) {
  std::lock_guard lock(state_->mu);
  state_->meetings.erase(id);
}

void FakeZoom::page_meetings(std::size_t page_size) {
  std::lock_guard lock(state_->mu);
  state_->meeting_page_size = page_size;
}

// The instances list is answered as given, without paging.
void FakeZoom::set_instances(const std::string& zoom_id, nlohmann::json meetings) {
  auto st = state_;
  server_.on("GET", "/v2/past_meetings/" + zoom_id + "/instances",
             [st, meetings = std::move(meetings)](const RecordedRequest& r) {
               if (!st->authorized(r)) {
                 return json(401, {{"code", 124}, {"message", "Invalid access token."}});
               }
               return json(200, {{"meetings", meetings}});
             });
}

// A size set by page_participants overrides the request's page_size; the next-page token is "r"
// plus the next offset.
void FakeZoom::set_participants(const std::string& segment, std::vector<nlohmann::json> rows) {
  auto st = state_;
  server_.on(
      "GET", "/v2/report/meetings/" + segment + "/participants",
      [st, rows = std::move(rows)](const RecordedRequest& r) {
        if (!st->authorized(r)) {
          return json(401, {{"code", 124}, {"message", "Invalid access token."}});
        }
        auto query = decode_form(r.query);
        std::size_t size = 30;
        if (auto it = query.find("page_size"); it != query.end()) size = std::stoul(it->second);
        std::size_t offset = 0;
        if (auto it = query.find("next_page_token"); it != query.end() && !it->second.empty()) {
          offset = std::stoul(it->second.substr(1));
        }
        {
          std::lock_guard lock(st->mu);
          if (st->participant_page_size != 0) size = st->participant_page_size;
        }
        nlohmann::json page = nlohmann::json::array();
        for (std::size_t i = offset; i < rows.size() && i < offset + size; ++i) {
          page.push_back(rows[i]);
        }
        std::string next = offset + size < rows.size() ? "r" + std::to_string(offset + size) : "";
        return json(200, {{"page_size", size},
                          {"total_records", rows.size()},
                          {"next_page_token", next},
                          {"participants", page}});
      });
}

void FakeZoom::page_participants(std::size_t page_size) {
  std::lock_guard lock(state_->mu);
  state_->participant_page_size = page_size;
}

// The route answers 200 with an empty body only after release_hang. Release is never undone, so a
// route hung afterwards answers at once.
void FakeZoom::hang(std::string method, std::string path) {
  auto st = state_;
  server_.on(std::move(method), std::move(path), [st](const RecordedRequest&) {
    std::unique_lock lock(st->mu);
    st->cv.wait(lock, [&] { return st->hang_released; });
    return empty_response(200);
  });
}

void FakeZoom::release_hang() {
  {
    std::lock_guard lock(state_->mu);
    state_->hang_released = true;
  }
  state_->cv.notify_all();
}

// Keeps requests whose method and path both match exactly, in recorded order.
std::vector<RecordedRequest> FakeZoom::requests_to(std::string_view method,
                                                   std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : server_.requests()) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

}  // namespace tavro::test
