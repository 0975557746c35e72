#include "webhooks/inbox_processing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "meetings/meeting_store.hpp"
#include "meetings/operations.hpp"
#include "records/json.hpp"
#include "records/json_members.hpp"
#include "store/acting_user.hpp"
#include "store/audit.hpp"
#include "store/decoded_items.hpp"
#include "store/items.hpp"
#include "store/meeting_items.hpp"
#include "store/store_errors.hpp"
#include "store/write_tx.hpp"
#include "webhooks/event_fields.hpp"

namespace tavro {
namespace {

constexpr std::string_view kSelectInboxSql =
    "SELECT id,connection_id,body FROM webhook_inbox WHERE processed=0 ORDER BY received_at "
    "LIMIT 30";
constexpr std::string_view kMarkProcessedSql = "UPDATE webhook_inbox SET processed=1 WHERE id=$1";
// A row that cannot be applied is set aside: `processed` 2, never taken again.
constexpr std::string_view kSetAsideSql = "UPDATE webhook_inbox SET processed=2 WHERE id=$1";

constexpr std::string_view kStarted = "meeting.started";
constexpr std::string_view kEnded = "meeting.ended";
constexpr std::string_view kCreated = "meeting.created";
constexpr std::string_view kUpdated = "meeting.updated";
constexpr std::string_view kDeleted = "meeting.deleted";

struct InboxRow {
  std::string id;
  std::string connection_id;
  std::string body;
};

// Hosts are read once per pass, the first time a row needs them, and the meetings of a Zoom id
// the first time a row names it; the pass keeps its copy of those meetings up to date with its
// own writes, so every row sees the rows before.
struct PassRecords {
  bool loaded = false;
  std::vector<Host> hosts;
  std::map<std::string, std::vector<Meeting>, std::less<>> meetings_by_zoom_id;
};

Result<void> load(WriteTx& tx, PassRecords& records) {
  if (records.loaded) return ok();
  auto hosts = list_hosts_tx(tx);
  if (!hosts) return hosts.error();
  records.hosts = std::move(*hosts);
  records.loaded = true;
  return ok();
}

Result<std::vector<Meeting>*> meetings_of(WriteTx& tx, PassRecords& records,
                                          const std::string& zoom_id) {
  auto it = records.meetings_by_zoom_id.find(zoom_id);
  if (it == records.meetings_by_zoom_id.end()) {
    auto meetings = decode_bodies<Meeting>(list_meeting_texts_by_zoom_id(tx, zoom_id));
    if (!meetings) return meetings.error();
    it = records.meetings_by_zoom_id.emplace(zoom_id, std::move(*meetings)).first;
  }
  return &it->second;
}

// A stored item looked up by id: none when there is none (an item is found by its own id, which
// this job always writes equal to its `id` member), or the JSON error of a body that cannot be
// read.
struct Found {
  std::optional<nlohmann::json> item;
  std::optional<JsonError> unreadable;
};

Result<Found> find_item(WriteTx& tx, std::string_view kind, std::string_view id) {
  auto body = get_item_text(tx, kind, id);
  if (!body) {
    if (is_not_found(body.error())) return Found{};
    return body.error();
  }
  auto item = parse_json(*body);
  if (!item) return Found{std::nullopt, item.error()};
  auto member = json_text(json_member(*item, "id"));
  if (!member || *member != id) return Found{};
  return Found{std::move(*item), std::nullopt};
}

// Everything one row needs, read before the row writes anything: a row that cannot be applied
// is then set aside without a trace in the store.
struct RowReads {
  RowReads() = default;  // not an aggregate: a Result of it is made from an ApiError too

  // Set when the row cannot be applied as it stands: its body is not JSON, or an item its event
  // changes cannot be read.
  std::optional<ApiError> unreadable;
  std::optional<InboxEvent> event;  // none: nothing to apply (no Zoom id)
  std::vector<const Host*> connection_hosts;
  std::optional<nlohmann::json> session;  // the stored session item, if any
  // The hosts whose live block the event changes, with their stored block, if any.
  std::vector<std::pair<const Host*, std::optional<nlohmann::json>>> blocks;
};

bool is_session_event(const InboxEvent& e) { return e.event == kStarted || e.event == kEnded; }

// The connection's hosts whose Zoom user runs the session; without a known Zoom user every host
// of the connection may be the one.
std::vector<const Host*> hosts_concerned(const std::vector<const Host*>& connection_hosts,
                                         const InboxEvent& e) {
  auto zoom_user = json_text(json_member(e.object, "host_id"));
  std::vector<const Host*> concerned;
  if (zoom_user) {
    for (const Host* h : connection_hosts) {
      if (h->zoom_user_id == *zoom_user) concerned.push_back(h);
    }
  }
  if (concerned.empty()) concerned = connection_hosts;
  return concerned;
}

// Storage failures end the pass; what makes the row itself unreadable is kept in the answer.
Result<RowReads> read_row(WriteTx& tx, PassRecords& records, const InboxRow& row) {
  RowReads reads;
  auto stored = parse_json(row.body);
  if (!stored) {
    reads.unreadable = data_error(stored.error());
    return reads;
  }
  InboxEvent e = read_inbox_event(*stored);
  if (!e.zoom_id) return reads;
  if (auto r = load(tx, records); !r) return r.error();
  for (const auto& h : records.hosts) {
    if (h.connection_id == row.connection_id) reads.connection_hosts.push_back(&h);
  }
  if (is_session_event(e)) {
    auto note = [&reads](const Found& found) {
      if (found.unreadable && !reads.unreadable) reads.unreadable = data_error(*found.unreadable);
    };
    if (e.uuid) {
      auto found = find_item(tx, kSessionKind, row.connection_id + ":" + *e.uuid);
      if (!found) return found.error();
      note(*found);
      reads.session = std::move(found->item);
    }
    for (const Host* h : hosts_concerned(reads.connection_hosts, e)) {
      auto found = find_item(tx, kLiveBlockKind, h->id + ":" + *e.zoom_id);
      if (!found) return found.error();
      note(*found);
      reads.blocks.emplace_back(h, std::move(found->item));
    }
  }
  reads.event = std::move(e);
  return reads;
}

Result<void> apply_session(WriteTx& tx, const InboxRow& row, const InboxEvent& e,
                           std::optional<nlohmann::json> stored,
                           const std::optional<std::string>& single_match) {
  const std::string id = row.connection_id + ":" + *e.uuid;
  nlohmann::json item;
  if (stored) {
    item = std::move(*stored);
  } else {
    item = nlohmann::json::object();
    item["id"] = id;
    item["meeting_id"] = single_match ? nlohmann::json(*single_match) : nlohmann::json(nullptr);
    item["zoom_id"] = *e.zoom_id;
    item["uuid"] = *e.uuid;
    item["start_at"] = nullptr;
    item["end_at"] = nullptr;
    item["event_at"] = 0;
  }
  if (json_i64_or_zero(json_member(item, "event_at")) >= e.event_ts) return ok();
  if (e.event == kStarted) {
    item["start_at"] = event_time(e.object, "start_time", e.event_ts);
  } else {
    item["end_at"] = event_time(e.object, "end_time", e.event_ts);
  }
  item["event_at"] = e.event_ts;
  return put_json_item(tx, kSessionKind, id, item);
}

// Changes one matched meeting; false when the event leaves it as it was.
bool apply_to_meeting(Meeting& m, const InboxEvent& e, bool& sync) {
  if (e.event == kDeleted) {
    m.needs_review = true;
    sync = true;
  } else if (e.event == kStarted) {
    m.execution = MeetingExecution::live;
    m.actual_start = event_time(e.object, "start_time", e.event_ts);
    m.actual_end.reset();
    m.session_uuid = e.uuid;
  } else if (e.event == kEnded) {
    // An end of another session of the same Zoom meeting does not end this one.
    if (m.session_uuid && (!e.uuid || *m.session_uuid != *e.uuid)) return false;
    m.execution = MeetingExecution::ended;
    m.actual_end = event_time(e.object, "end_time", e.event_ts);
  } else {
    sync = true;
  }
  return true;
}

Result<void> apply_live_blocks(
    WriteTx& tx, const std::vector<std::pair<const Host*, std::optional<nlohmann::json>>>& blocks,
    const InboxEvent& e) {
  const nlohmann::json* uuid_member = json_member(e.object, "uuid");
  const nlohmann::json uuid = uuid_member ? *uuid_member : nlohmann::json(nullptr);
  for (const auto& [h, stored] : blocks) {
    const std::string id = h->id + ":" + *e.zoom_id;
    if (stored) {
      const nlohmann::json& block = *stored;
      if (json_i64_or_zero(json_member(block, "event_at")) >= e.event_ts) continue;
      const nlohmann::json* held = json_member(block, "uuid");
      if (e.event == kEnded && held && !held->is_null() && *held != uuid) continue;
    }
    nlohmann::json block = nlohmann::json::object();
    block["id"] = id;
    block["host_id"] = h->id;
    block["zoom_id"] = *e.zoom_id;
    block["uuid"] = uuid;
    block["active"] = e.event == kStarted;
    block["event_at"] = e.event_ts;
    if (auto r = put_json_item(tx, kLiveBlockKind, id, block); !r) return r;
  }
  return ok();
}

Result<void> apply_row(const AppState& state, WriteTx& tx, PassRecords& records,
                       const InboxRow& row, RowReads reads, bool& sync) {
  const InboxEvent& e = *reads.event;
  auto on_connection = [&](const std::string& host_id) {
    return std::any_of(reads.connection_hosts.begin(), reads.connection_hosts.end(),
                       [&](const Host* h) { return h->id == host_id; });
  };
  auto meetings = meetings_of(tx, records, *e.zoom_id);
  if (!meetings) return meetings.error();
  std::vector<Meeting*> matched;
  for (auto& m : **meetings) {
    if (m.zoom_id && *m.zoom_id == *e.zoom_id && on_connection(m.input.host_id)) {
      matched.push_back(&m);
    }
  }
  std::optional<std::string> single;
  if (matched.size() == 1) single = matched.front()->id;
  const bool session_event = is_session_event(e);

  if (session_event && e.uuid) {
    if (auto r = apply_session(tx, row, e, std::move(reads.session), single); !r) return r;
  }
  for (Meeting* m : matched) {
    // Occurrences of a series share one Zoom id; a session cannot tell which one it is.
    if (!single && session_event) continue;
    if (e.event_ts <= m->event_at || !(m->status == MeetingStatus::confirmed)) continue;
    if (!apply_to_meeting(*m, e, sync)) continue;
    m->event_at = e.event_ts;
    m->updated_at = state.clock.now_unix();
    if (auto r = put_meeting(tx, *m); !r) return r;
  }
  if (session_event) {
    if (auto r = apply_live_blocks(tx, reads.blocks, e); !r) return r;
  }
  if (matched.empty() || e.event == kCreated || e.event == kUpdated || e.event == kDeleted) {
    sync = true;
  }
  return ok();
}

Result<void> set_aside(WriteTx& tx, const InboxRow& row, const ApiError& reason) {
  auto marked = tx.run(kSetAsideSql, {std::string_view(row.id)});
  if (!marked) return storage_error(marked.error());
  const std::string detail = fmt::format("{}: {}", row.id, reason.message);
  if (auto r = append_audit(tx, ActingUser{}, "Webhook Zoom disisihkan", detail); !r) return r;
  log_event(LogLevel::warn, "tavro_meeting::webhooks", "webhook set aside",
            {{"id", row.id}, {"error", reason.cause.empty() ? reason.message : reason.cause.text}});
  return ok();
}

Result<std::vector<InboxRow>> oldest_rows(WriteTx& tx) {
  auto rows = tx.run(kSelectInboxSql);
  if (!rows) return storage_error(rows.error());
  std::vector<InboxRow> out;
  for (const auto& r : rows->rows) {
    auto id = r.text(0);
    auto connection = r.text(1);
    auto body = r.text(2);
    if (!id) return storage_error(id.error());
    if (!connection) return storage_error(connection.error());
    if (!body) return storage_error(body.error());
    out.push_back({std::move(*id), std::move(*connection), std::move(*body)});
  }
  return out;
}

}  // namespace

Result<void> process_webhook_inbox(const AppState& state) {
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  auto rows = oldest_rows(*tx);
  if (!rows) return rows.error();
  if (rows->empty()) return ok();  // dropping the transaction writes nothing
  PassRecords records;
  bool sync = false;
  for (const auto& row : *rows) {
    auto reads = read_row(*tx, records, row);
    if (!reads) return reads.error();
    if (reads->unreadable) {
      // One unreadable row must not hold up the rows after it. It is set aside, never taken
      // again, with its reason in the audit trail; the sync makes up for what it said.
      if (auto r = set_aside(*tx, row, *reads->unreadable); !r) return r;
      sync = true;
      continue;
    }
    if (reads->event) {
      if (auto r = apply_row(state, *tx, records, row, std::move(*reads), sync); !r) return r;
    }
    auto marked = tx->run(kMarkProcessedSql, {std::string_view(row.id)});
    if (!marked) return storage_error(marked.error());
  }
  if (auto r = tx->commit(); !r) return r;
  if (sync) {
    if (auto r = enqueue_sync_operation(*state.pool); !r) return r.error();
  }
  return ok();
}

}  // namespace tavro
