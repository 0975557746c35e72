/*
 * Serves the signed-in staff member's calendar links over HTTP: listing them with the feed address
 * and the switched-on providers, changing which meetings a link receives, and disconnecting one,
 * and registers these routes beside the feed routes. Every handler takes the caller from
 * request.current_user and answers a link owned by someone else with the same not-found text as a
 * missing one. Listing and disconnecting read through the pool, while the scope change reads and
 * writes inside one write transaction. Disconnecting calls the provider first, then removes
 * mappings and link and writes an audit entry in one transaction, and drops the cached access
 * token only after that commits.
 */
#include "calsync/calendar_routes.hpp"

#include <optional>
#include <string>
#include <vector>

#include "calsync/calendar_events.hpp"
#include "calsync/calendar_feeds.hpp"
#include "calsync/calendar_store.hpp"
#include "calsync/calendar_tokens.hpp"
#include "http/json_body.hpp"
#include "sso/sso_settings.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"

namespace tavro {
namespace {

// Used by both update and delete, so another user's link cannot be told apart from a link that
// does not exist.
constexpr std::string_view kOtherUsersLink = "Kalender tidak ditemukan";
constexpr std::string_view kBadScope = "Cakupan harus semua meeting atau akun tertentu";
// Deletions sent to the provider when a link is disconnected; its other events stay there.
constexpr std::size_t kDisconnectDeletions = 200;

}  // namespace

// The view is built field by field, so a field added to Link stays out of the answer until it is
// listed here.
nlohmann::json calendar_link_view(const Link& link) {
  nlohmann::json view = nlohmann::json::object();
  view["id"] = link.id;
  view["provider"] = link.provider;
  view["email"] = link.email;
  view["scope"] = link.scope;
  view["host_ids"] = link.host_ids;
  view["created_at"] = link.created_at;
  view["last_sync"] = link.last_sync;
  view["error"] = link.error;
  return view;
}

Result<Response> handle_list_calendar_links(AppState& state, Request& request) {
  const std::string& user_id = request.current_user->id;
  // Every link is read and filtered in memory by owner, so the caller only ever sees their own.
  auto links = list_cal_links(*state.pool);
  if (!links) return links.error();
  nlohmann::json views = nlohmann::json::array();
  for (const auto& link : *links) {
    if (link.user_id == user_id) views.push_back(calendar_link_view(link));
  }
  auto settings = get_sso_settings(*state.pool);
  if (!settings) return settings.error();
  // The outer Result catches a store failure; an empty optional inside is no error and becomes
  // JSON null in the answer.
  auto feed = user_feed_url(state, request.headers, user_id);
  if (!feed) return feed.error();
  nlohmann::json answer = nlohmann::json::object();
  answer["links"] = std::move(views);
  answer["feed_url"] = *feed ? nlohmann::json(**feed) : nlohmann::json(nullptr);
  answer["providers"] = {{"google", settings->google.enabled},
                         {"microsoft", settings->microsoft.enabled}};
  return json_of(answer);
}

Result<Response> handle_update_calendar_link(AppState& state, Request& request, LinkPatch patch) {
  // The scope word is checked before any transaction opens, so a bad patch costs no write;
  // host_ids is taken as sent.
  if (!word_from_text<LinkScope>(patch.scope)) return bad_input_error(std::string(kBadScope));
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  auto link = get_cal_link_tx(*tx, request.param);
  if (!link) return link.error();
  // Ownership is checked on the link as read inside the transaction, the same one that writes it
  // back.
  if (link->user_id != request.current_user->id) {
    return not_found_error(std::string(kOtherUsersLink));
  }
  // Only scope and host_ids change; every other field keeps what the transaction read.
  link->scope = std::move(patch.scope);
  link->host_ids = std::move(patch.host_ids);
  if (auto put = put_cal_link(*tx, *link); !put) return put.error();
  if (auto committed = tx->commit(); !committed) return committed.error();
  return json_of(calendar_link_view(*link));
}

Result<Response> handle_delete_calendar_link(AppState& state, Request& request) {
  auto link = get_cal_link(*state.pool, request.param);
  if (!link) return link.error();
  if (link->user_id != request.current_user->id) {
    return not_found_error(std::string(kOtherUsersLink));
  }
  // All mappings are read and the link's own are moved out of the list, which is not used again.
  auto all = list_cal_events(*state.pool);
  if (!all) return all.error();
  std::vector<Mapping> mappings;
  for (auto& m : *all) {
    if (m.link_id == link->id) mappings.push_back(std::move(m));
  }

  // The provider is asked before anything is removed here, and without a transaction open;
  // what it refuses stays in the user's calendar, and the link goes all the same.
  if (auto token = refresh_calendar_token(state, *link)) {
    // The counter counts attempts, not successes: with 250 mappings the first 200 get a delete
    // call and the last 50 stay in the provider's calendar, while all 250 mappings are removed
    // from the store below.
    std::size_t sent = 0;
    for (const auto& m : mappings) {
      if (sent++ >= kDisconnectDeletions) break;
      (void)calendar_delete_event(state, *link, *token, m.event_id);
    }
  }

  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  for (const auto& m : mappings) {
    // Each mapping is deleted under the same link-colon-meeting key that put_cal_event stores it
    // under.
    if (auto gone = delete_item<Mapping>(*tx, cal_event_id(m.link_id, m.meeting_id)); !gone) {
      return gone.error();
    }
  }
  // Mappings, link and audit entry go in one transaction; any failure returns before the commit
  // and leaves all of them in place.
  if (auto gone = delete_item<Link>(*tx, link->id); !gone) return gone.error();
  if (auto audited = insert_audit_entry(*tx, "Kalender diputus", link->email, request.actor);
      !audited) {
    return audited.error();
  }
  if (auto committed = tx->commit(); !committed) return committed.error();
  // The cached token is dropped only after the commit, so a failed commit keeps both the link and
  // its token usable.
  forget_calendar_token(state, link->id);
  nlohmann::json answer = nlohmann::json::object();
  answer["removed"] = link->id;
  return json_of(answer);
}

// Every calendar route except the feed needs a staff session.
void register_calendar_routes(Router& router, AppState& state) {
  router.add({.method = "GET",
              .path = "/api/calendar",
              .guard = Guard::session_staff,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_list_calendar_links)});
  // No body is read: the session layer still wants a JSON content type on the POST.
  router.add({.method = "POST",
              .path = "/api/calendar/feed",
              .guard = Guard::session_staff,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_create_calendar_feed)});
  // bind_json_body decodes the JSON body into the LinkPatch that the handler takes; the {id}
  // segment is what the handlers read as request.param.
  router.add({.method = "PATCH",
              .path = "/api/calendar/{id}",
              .guard = Guard::session_staff,
              .body = BodyKind::json,
              .handler = bind_json_body(state, handle_update_calendar_link)});
  router.add({.method = "DELETE",
              .path = "/api/calendar/{id}",
              .guard = Guard::session_staff,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_delete_calendar_link)});
  // The feed's token is its only key: calendar programs subscribe without a session.
  router.add({.method = "GET",
              .path = "/api/feeds/{file}",
              .guard = Guard::public_,
              .body = BodyKind::none,
              .handler = bind_state(state, handle_calendar_feed)});
}

}  // namespace tavro
