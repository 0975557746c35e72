/*
 * Runs one pass that copies the meetings chosen by calendar_sync_window into each linked provider
 * calendar. sync_calendars reads the meetings ending no earlier than the past window, all hosts
 * and all mappings once, then hands that snapshot to sync_link for each link in turn. sync_link
 * gets an access token, writes new or changed events, then deletes events whose meetings left the
 * link's selection, committing each mapping change in its own short transaction right after the
 * provider call succeeds. A provider failure ends that link's work and is stored on the link by
 * record_outcome; a store failure ends the whole pass.
 */
#include "calsync/calendar_sync.hpp"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "calsync/calendar_events.hpp"
#include "calsync/calendar_store.hpp"
#include "calsync/calendar_tokens.hpp"
#include "core/digest.hpp"
#include "records/host.hpp"
#include "records/json.hpp"
#include "records/meeting.hpp"
#include "store/decoded_items.hpp"
#include "store/items.hpp"
#include "store/meeting_items.hpp"

namespace tavro {
namespace {

// What the pass read before it touches any link.
struct PassData {
  std::vector<Meeting> meetings;
  std::vector<Host> hosts;
  std::vector<Mapping> mappings;
};

// Each mapping is committed on its own, so the provider calls already made stay recorded if a
// later call or write fails.
Result<void> store_mapping(const AppState& state, const Mapping& mapping) {
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  if (auto put = put_cal_event(*tx, mapping); !put) return put.error();
  return tx->commit();
}

Result<void> drop_mapping(const AppState& state, const Mapping& mapping) {
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  if (auto gone = delete_item<Mapping>(*tx, cal_event_id(mapping.link_id, mapping.meeting_id));
      !gone) {
    return gone.error();
  }
  return tx->commit();
}

// The link's outcome, on the link as it is now: a link removed or changed meanwhile keeps what
// the other writer left, apart from these two fields.
Result<void> record_outcome(const AppState& state, const std::string& link_id,
                            const std::string& error) {
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  // If the link cannot be read, removed for one, nothing is written and the empty transaction
  // still commits.
  auto link = get_cal_link_tx(*tx, link_id);
  if (link) {
    link->error = error;
    // last_sync moves only on success; a failure keeps the previous sync time beside the new error
    // text.
    if (error.empty()) link->last_sync = state.clock.now_unix();
    if (auto put = put_cal_link(*tx, *link); !put) return put.error();
  }
  return tx->commit();
}

Result<void> sync_link(const AppState& state, const Link& link, const PassData& data) {
  // The selection holds pointers into data.meetings, which outlives this call.
  const auto selected = calendar_sync_window(data.meetings, link, state.clock.now_unix());
  std::vector<const Mapping*> mappings;
  for (const auto& m : data.mappings) {
    if (m.link_id == link.id) mappings.push_back(&m);
  }
  std::string error;
  std::size_t calls = 0;

  auto token = refresh_calendar_token(state, link);
  // Without a token no provider call is made and the token's failure text becomes the link's
  // error.
  if (!token) {
    error = token.error().text;
    return record_outcome(state, link.id, error);
  }

  for (const Meeting* meeting : selected) {
    // Only calls actually sent count, and writes and deletes share the budget: with 40 changed
    // meetings the writes use all 40 calls and the delete loop below sends none.
    if (calls >= kCalendarCallsPerPass) break;
    const std::string body = dump_json(calendar_event_body(link, *meeting, data.hosts));
    // The hash is of the exact body sent, which comes from the link, the meeting and the hosts, so
    // a change in any of them rewrites the event on the next pass.
    const std::string hash = sha256_hex(body);
    const Mapping* mapped = nullptr;
    for (const Mapping* m : mappings) {
      if (m->meeting_id == meeting->id) {
        mapped = m;
        break;
      }
    }
    if (mapped && mapped->hash == hash) continue;
    ++calls;
    auto written = calendar_put_event(
        state, link, *token, mapped ? std::optional(mapped->event_id) : std::nullopt, body);
    if (!written) {
      error = written.error().text;
      // The first failed write stops the writes, and since error is now set the delete loop below
      // sends nothing.
      break;
    }
    if (auto stored = store_mapping(state, {link.id, meeting->id, *written, hash}); !stored) {
      return stored.error();
    }
  }

  for (const Mapping* mapping : mappings) {
    bool still_selected = false;
    for (const Meeting* meeting : selected) {
      if (meeting->id == mapping->meeting_id) {
        still_selected = true;
        break;
      }
    }
    if (still_selected) continue;
    // A failed delete keeps its mapping and sets error, so the loop stops at the next stale
    // mapping.
    if (calls >= kCalendarCallsPerPass || !error.empty()) break;
    ++calls;
    auto deleted = calendar_delete_event(state, link, *token, mapping->event_id);
    if (!deleted) {
      error = deleted.error().text;
      continue;
    }
    if (auto dropped = drop_mapping(state, *mapping); !dropped) return dropped.error();
  }

  return record_outcome(state, link.id, error);
}

}  // namespace

Result<void> sync_calendars(const AppState& state) {
  auto links = list_cal_links(*state.pool);
  if (!links) return links.error();
  // With no links nothing else is read.
  if (links->empty()) return ok();
  PassData data;
  // Past meetings that left the window are never copied again: only the rest is read.
  auto meetings = decode_bodies<Meeting>(
      list_meeting_texts_ending_between(*state.pool, state.clock.now_unix() - kCalendarPastWindow,
                                        std::numeric_limits<std::int64_t>::max()));
  if (!meetings) return meetings.error();
  data.meetings = std::move(*meetings);
  auto hosts = list_items<Host>(*state.pool);
  if (!hosts) return hosts.error();
  data.hosts = std::move(*hosts);
  auto mappings = list_cal_events(*state.pool);
  if (!mappings) return mappings.error();
  data.mappings = std::move(*mappings);
  // All links share one snapshot taken before the pass; each link only looks at its own mappings,
  // so later links are unaffected by what earlier links wrote.
  for (const auto& link : *links) {
    if (auto synced = sync_link(state, link, data); !synced) return synced.error();
  }
  return ok();
}

}  // namespace tavro
