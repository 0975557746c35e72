/*
 * Gives each user a calendar feed address and serves it as iCalendar. The address carries 24
 * random bytes in hex, the stored item's id is that token's SHA-256 hex, and the item holds the
 * token sealed in the vault. Creating a feed removes the user's earlier feeds and writes the new
 * one in one transaction. Serving a feed hashes the token from the file name to find the item,
 * checks that the owner is active, and publishes the confirmed meetings inside the feed window
 * sorted by start.
 */
#include "calsync/calendar_feeds.hpp"

#include <vector>

#include "accounts/users.hpp"
#include "core/digest.hpp"
#include "core/hex.hpp"
#include "http/base_url.hpp"
#include "http/json_body.hpp"
#include "meetings/icalendar.hpp"
#include "org/org_settings.hpp"
#include "platform/random.hpp"
#include "records/json_members.hpp"
#include "store/items.hpp"
#include "store/orderings.hpp"
#include "store/vault.hpp"

namespace tavro {
namespace {

constexpr std::string_view kFeedNotFound = "Feed tidak ditemukan";

// The 48 hexadecimal characters of 24 random bytes: what the address carries, and what is
// hashed for the item's id and sealed in it.
std::string new_feed_token() { return hex_encode(random_bytes(24)); }

// Strips every trailing ".ics", matching case exactly: "abc.ics.ics" gives "abc", while "abc.ICS"
// stays as it is.
std::string_view token_of_file(std::string_view file) {
  while (file.size() >= 4 && file.substr(file.size() - 4) == ".ics") file.remove_suffix(4);
  return file;
}

}  // namespace

// Strict bounds on both ends, as in the calendar sync window.
bool feed_window(const Meeting& meeting, std::int64_t now) {
  return meeting.status == MeetingStatus::confirmed &&
         meeting.input.end_at > now - kFeedPastWindow &&
         meeting.input.start_at < now + kFeedFutureWindow;
}

Result<std::optional<std::string>> user_feed_url(const AppState& state, const Headers& headers,
                                                 std::string_view user_id) {
  // Reads outside any transaction. The first item owned by the user wins, and items that are not
  // objects or lack a string user_id are skipped.
  auto items = list_json_items(*state.pool, kFeedKind);
  if (!items) return items.error();
  for (const auto& item : *items) {
    auto owner = item.is_object() ? item.find("user_id") : item.end();
    if (!item.is_object() || owner == item.end() || !owner->is_string() ||
        owner->get<std::string>() != user_id) {
      continue;
    }
    auto token = open_secret(*state.vault, json_text_or_empty(item, "token"));
    // A token that does not open gives no URL rather than an error.
    if (!token) return std::optional<std::string>();
    return std::optional<std::string>(
        request_base_url(state.cookie_secure, state.trusted_proxy, headers) + "/api/feeds/" +
        *token + ".ics");
  }
  return std::optional<std::string>();
}

Result<Response> handle_create_calendar_feed(AppState& state, Request& request) {
  // Needs a signed-in user: current_user is used unchecked.
  const std::string& user_id = request.current_user->id;
  const std::string token = new_feed_token();
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  auto items = list_json_items(*tx, kFeedKind);
  if (!items) return items.error();
  // Every earlier feed of the user is deleted in the same transaction, so after the commit their
  // old addresses find nothing.
  for (const auto& item : *items) {
    auto owner = item.is_object() ? item.find("user_id") : item.end();
    if (owner == item.end() || !owner->is_string() || owner->get<std::string>() != user_id) {
      continue;
    }
    if (auto gone = delete_item(*tx, kFeedKind, json_text_or_empty(item, "id")); !gone) {
      return gone.error();
    }
  }
  // Keyed by the token's hash, which handle_calendar_feed recomputes from the address to find the
  // item.
  const std::string id = sha256_hex(token);
  nlohmann::json feed = {{"id", id},
                         {"user_id", user_id},
                         {"token", seal_secret(*state.vault, token)},
                         {"created_at", state.clock.now_unix()}};
  if (auto put = put_json_item(*tx, kFeedKind, id, feed); !put) return put.error();
  if (auto committed = tx->commit(); !committed) return committed.error();

  // Read back after the commit through user_feed_url, so the answer is null if the sealed token
  // does not open.
  auto url = user_feed_url(state, request.headers, user_id);
  if (!url) return url.error();
  nlohmann::json answer = nlohmann::json::object();
  answer["feed_url"] = *url ? nlohmann::json(**url) : nlohmann::json(nullptr);
  return json_of(answer);
}

Result<Response> handle_calendar_feed(AppState& state, Request& request) {
  const std::string id = sha256_hex(token_of_file(request.param));
  auto item = get_json_item(*state.pool, kFeedKind, id);
  // Any failure to get the item, not only a missing one, answers not found.
  if (!item) return not_found_error(std::string(kFeedNotFound));
  auto owner = get_user(*state.pool, json_text_or_empty(*item, "user_id"));
  if (!owner) return owner.error();
  // An inactive owner's feed answers with the same not found as an unknown token.
  if (!owner->active) return not_found_error(std::string(kFeedNotFound));

  auto meetings = list_items<Meeting>(*state.pool);
  if (!meetings) return meetings.error();
  const std::int64_t now = state.clock.now_unix();
  std::vector<Meeting> shown;
  for (auto& m : *meetings) {
    if (feed_window(m, now)) shown.push_back(std::move(m));
  }
  sort_meetings_by_start_asc(shown);
  auto org = get_org_settings(*state.pool);
  if (!org) return org.error();

  Response r;
  r.headers.add("Content-Type", "text/calendar; charset=utf-8");
  r.body = write_icalendar(shown, "PUBLISH", "Tavro Meeting " + org->name, state.clock);
  return r;
}

}  // namespace tavro
