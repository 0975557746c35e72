#include "bootstrap/bootstrap_parts.hpp"

#include <algorithm>
#include <functional>
#include <optional>

#include "bootstrap/connection_views.hpp"
#include "bootstrap/unreadable_records.hpp"
#include "org/org_settings.hpp"
#include "org/policy.hpp"
#include "org/service_settings.hpp"
#include "records/attendance.hpp"
#include "records/audit.hpp"
#include "records/host.hpp"
#include "records/json.hpp"
#include "records/meeting.hpp"
#include "records/operation.hpp"
#include "records/org.hpp"
#include "records/request.hpp"
#include "store/audit.hpp"
#include "store/decoded_items.hpp"
#include "store/items.hpp"
#include "store/operation_items.hpp"

namespace tavro {

namespace {

// The parts, each fed by the item kinds named in part_of.
enum Part : unsigned {
  kMeetings = 1u << 0,
  kHosts = 1u << 1,
  kRequests = 1u << 2,
  kAudit = 1u << 3,
  kOperations = 1u << 4,  // with last_sync and syncing, which look at the whole queue
  kConnections = 1u << 5,
  kWebhookBase = 1u << 6,
  kPolicy = 1u << 7,
  kOrg = 1u << 8,
  kAttendance = 1u << 9,
  kUpdate = 1u << 10,
  kEveryPart = (1u << 11) - 1,
};

unsigned part_of(const ItemKey& key) {
  if (key.kind == kKindOf<Meeting>) return kMeetings;
  if (key.kind == kKindOf<Host>) return kHosts;
  if (key.kind == kKindOf<RequestRecord>) return kRequests;
  if (key.kind == kKindOf<Audit>) return kAudit;
  if (key.kind == kKindOf<Operation>) return kOperations;
  if (key.kind == kKindOf<ConnectionRecord>) return kConnections;
  if (key.kind == kKindOf<Policy>) return kPolicy;
  if (key.kind == kKindOf<Attendance>) return kAttendance;
  if (key.kind == kSettingKind) {
    if (key.id.empty()) return kWebhookBase | kOrg | kUpdate;
    if (key.id == "public_base_url") return kWebhookBase;
    if (key.id == "org") return kOrg;
    if (key.id == "update") return kUpdate;
  }
  return 0;
}

// The value of a row of a kind listed item by item; none when the row is left out.
using RowValue = std::function<Result<std::optional<nlohmann::json>>(const ItemText&)>;

template <class T, class ToValue>
RowValue record_value(ToValue to_value) {
  return [to_value](const ItemText& row) -> Result<std::optional<nlohmann::json>> {
    auto record = decode_item<T>(kKindOf<T>, row.id, row.body);
    if (!record) return record.error();
    return std::optional<nlohmann::json>(to_value(*record));
  };
}

nlohmann::json attendance_summary(const Attendance& a) {
  nlohmann::json out = nlohmann::json::object();
  out["actual_end"] = a.actual_end ? nlohmann::json(*a.actual_end) : nlohmann::json(nullptr);
  out["actual_start"] = a.actual_start ? nlohmann::json(*a.actual_start) : nlohmann::json(nullptr);
  out["meeting_id"] = a.meeting_id;
  out["status"] = a.status;
  out["total_minutes"] = a.total_minutes;
  out["unique"] = a.unique;
  return out;
}

// Attendance rows are copied in from Zoom's reports and only summarised here: a row that no
// longer reads is left out, and reported, rather than keeping the board from every staff
// member. Records of the kinds the staff work on still fail the document.
RowValue attendance_value() {
  return [](const ItemText& row) -> Result<std::optional<nlohmann::json>> {
    auto record = readable_or_left_out<Attendance>(kKindOf<Attendance>, row);
    if (!record) return std::optional<nlohmann::json>();
    return std::optional<nlohmann::json>(attendance_summary(*record));
  };
}

// Every row of the kind, written out one at a time as it is read: the document carries every
// stored meeting, and neither their bodies nor their values are held all at once.
Result<ItemTexts> read_listed(Pool& pool, std::string_view kind, const RowValue& value) {
  ItemTexts::Builder out;
  auto read = for_each_item_row(pool, kind, [&](const ItemText& row) -> Result<void> {
    auto element = value(row);
    if (!element) return element.error();
    if (*element) out.add(row.id, [&](std::string& text) { dump_json_to(text, **element); });
    return ok();
  });
  if (!read) return read.error();
  return out.finish();
}

// `before` with the rows of these ids read again.
Result<ItemTexts> reread_listed(const ItemTexts& before, Pool& pool, std::string_view kind,
                                const std::vector<std::string>& ids, const RowValue& value) {
  auto bodies = get_item_texts(pool, kind, ids);
  if (!bodies) return bodies.error();
  std::vector<ItemTexts::Change> changes;
  changes.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    ItemTexts::Change change{ids[i], std::nullopt};
    if (auto& body = (*bodies)[i]) {
      auto element = value(ItemText{ids[i], std::move(*body)});
      if (!element) return element.error();
      if (*element) change.text = dump_json(**element);
    }
    changes.push_back(std::move(change));
  }
  return before.with(changes);
}

// The ids of `kind` among the changed keys (sorted, so they stand together in id order); none
// when the whole kind is to be read again: a key for every item of it, or so many changed
// that one listing costs less than reading them one by one.
std::optional<std::vector<std::string>> changed_ids(const std::vector<ItemKey>& changed,
                                                    std::string_view kind, std::size_t held) {
  std::vector<std::string> ids;
  for (const auto& key : changed) {
    if (key.kind != kind) continue;
    if (key.id.empty()) return std::nullopt;
    ids.push_back(key.id);
  }
  if (ids.size() > std::max<std::size_t>(256, held / 8)) return std::nullopt;
  return ids;
}

template <class T, class ToValue>
Result<BootstrapParts::SharedText> array_text(const Result<std::vector<T>>& records,
                                              ToValue to_value) {
  if (!records) return records.error();
  std::string out = "[";
  for (std::size_t i = 0; i < records->size(); ++i) {
    if (i) out += ',';
    dump_json_to(out, to_value((*records)[i]));
  }
  out += ']';
  return std::make_shared<const std::string>(std::move(out));
}

BootstrapParts::SharedText array_text(const std::vector<NewestEntry>& entries) {
  std::size_t size = 2;
  for (const auto& entry : entries) size += entry.text.size() + 1;
  std::string out;
  out.reserve(size);
  out += '[';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ',';
    out += entries[i].text;
  }
  out += ']';
  return std::make_shared<const std::string>(std::move(out));
}

// Whether an entry of time `at` and item id `id` comes before `entry` in the newest list.
bool comes_before(std::int64_t at, std::string_view id, const NewestEntry& entry) {
  return at > entry.at || (at == entry.at && id < entry.id);
}

template <class T, class AtOf, class ToValue>
Result<std::vector<NewestEntry>> newest_entries(const Result<std::vector<ItemText>>& rows,
                                                AtOf at_of, ToValue to_value) {
  if (!rows) return rows.error();
  std::vector<NewestEntry> out;
  for (const auto& row : *rows) {
    auto record = decode_item<T>(kKindOf<T>, row.id, row.body);
    if (!record) return record.error();
    out.push_back({at_of(*record), row.id, dump_json(to_value(*record))});
  }
  return out;
}

// Takes the changed item `id` into the newest list: `entry` is its new entry, none when the item
// is gone. False when the list cannot follow the change without being read again: an entry
// that left it or moved within it may leave room for one the list does not hold.
bool follow_newest(std::vector<NewestEntry>& list, std::string_view id,
                   std::optional<NewestEntry> entry) {
  auto held = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.id == id; });
  if (held != list.end()) {
    if (!entry || entry->at != held->at) return false;
    held->text = std::move(entry->text);
    return true;
  }
  // A list shorter than the tail holds every entry there is.
  if (!entry || (list.size() >= kBootstrapTail && !comes_before(entry->at, id, list.back()))) {
    return true;
  }
  auto at = std::find_if(list.begin(), list.end(),
                         [&](const auto& e) { return comes_before(entry->at, id, e); });
  list.insert(at, std::move(*entry));
  if (list.size() > kBootstrapTail) list.pop_back();
  return true;
}

nlohmann::json last_sync_value(const Operation& op) {
  return {{"at", op.updated_at}, {"error", op.error}, {"status", op.status}};
}

bool ended_sync(const Operation& op) {
  return op.action == OperationAction::sync &&
         (op.status == OperationStatus::failed || op.status == OperationStatus::succeeded);
}

bool open_sync(const Operation& op) {
  return op.action == OperationAction::sync &&
         (op.status == OperationStatus::queued || op.status == OperationStatus::processing);
}

Result<void> read_audit(Pool& pool, BootstrapParts& parts) {
  auto audit = newest_entries<Audit>(
      list_newest_audit_rows(pool, kBootstrapTail), [](const Audit& a) { return a.at; },
      audit_to_value);
  if (!audit) return audit.error();
  parts.audit = std::move(*audit);
  return ok();
}

Result<void> read_newest_operations(Pool& pool, BootstrapParts& parts) {
  auto operations = newest_entries<Operation>(
      list_newest_operation_rows(pool, kBootstrapTail),
      [](const Operation& op) { return op.created_at; }, operation_to_value);
  if (!operations) return operations.error();
  parts.operations = std::move(*operations);
  return ok();
}

Result<void> read_last_sync(Pool& pool, BootstrapParts& parts) {
  auto ended = newest_entries<Operation>(
      list_newest_operation_rows_of_action(pool, word_text(OperationAction::sync),
                                           word_text(OperationStatus::failed),
                                           word_text(OperationStatus::succeeded), 1),
      [](const Operation& op) { return op.created_at; }, last_sync_value);
  if (!ended) return ended.error();
  parts.last_sync.reset();
  if (!ended->empty()) parts.last_sync = std::move(ended->front());
  return ok();
}

// The open operations are few.
Result<void> read_open_syncs(Pool& pool, BootstrapParts& parts) {
  std::set<std::string> syncs;
  for (OperationStatus status : {OperationStatus::queued, OperationStatus::processing}) {
    auto rows = list_operation_rows_by_status(pool, word_text(status));
    if (!rows) return rows.error();
    for (const auto& row : *rows) {
      auto op = decode_item<Operation>(kKindOf<Operation>, row.id, row.body);
      if (!op) return op.error();
      if (op->action == OperationAction::sync) syncs.insert(row.id);
    }
  }
  parts.open_syncs = std::move(syncs);
  return ok();
}

// Whole, in the order of the document's reads: the newest, then the state of the sync.
Result<void> read_operations(Pool& pool, BootstrapParts& parts) {
  if (auto r = read_newest_operations(pool, parts); !r) return r;
  if (auto r = read_last_sync(pool, parts); !r) return r;
  return read_open_syncs(pool, parts);
}

// The operations part after the operations `ids` changed: each read by its id and followed in
// the lists that can follow it; a list that cannot, or an operation that does not read (the
// whole lists decide whether it shows), is read whole.
Result<void> reread_operations(Pool& pool, BootstrapParts& parts,
                               const std::vector<std::string>& ids) {
  auto bodies = get_item_texts(pool, kKindOf<Operation>, ids);
  if (!bodies) return bodies.error();
  std::vector<std::optional<Operation>> ops;
  for (auto& body : *bodies) {
    if (!body) {
      ops.emplace_back();
      continue;
    }
    auto op = decode_body<Operation>(*body);
    if (!op) return read_operations(pool, parts);
    ops.emplace_back(std::move(*op));
  }
  bool newest_followed = true;
  bool last_sync_followed = true;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string& id = ids[i];
    const std::optional<Operation>& op = ops[i];
    std::optional<NewestEntry> entry;
    if (op) entry = NewestEntry{op->created_at, id, dump_json(operation_to_value(*op))};
    newest_followed = newest_followed && follow_newest(parts.operations, id, std::move(entry));

    if (parts.last_sync && parts.last_sync->id == id) {
      last_sync_followed = false;  // it may have stopped being the newest, or an ended sync
    } else if (op && ended_sync(*op) &&
               (!parts.last_sync || comes_before(op->created_at, id, *parts.last_sync))) {
      parts.last_sync = NewestEntry{op->created_at, id, dump_json(last_sync_value(*op))};
    }

    parts.open_syncs.erase(id);
    if (op && open_sync(*op)) parts.open_syncs.insert(id);
  }
  if (!newest_followed) {
    if (auto r = read_newest_operations(pool, parts); !r) return r;
  }
  if (!last_sync_followed) return read_last_sync(pool, parts);
  return ok();
}

// The same for the audit entries.
Result<void> reread_audit(Pool& pool, BootstrapParts& parts, const std::vector<std::string>& ids) {
  auto bodies = get_item_texts(pool, kKindOf<Audit>, ids);
  if (!bodies) return bodies.error();
  bool followed = true;
  for (std::size_t i = 0; i < ids.size() && followed; ++i) {
    std::optional<NewestEntry> entry;
    if (auto& body = (*bodies)[i]) {
      auto record = decode_body<Audit>(*body);
      if (!record) return read_audit(pool, parts);
      entry = NewestEntry{record->at, ids[i], dump_json(audit_to_value(*record))};
    }
    followed = follow_newest(parts.audit, ids[i], std::move(entry));
  }
  if (!followed) return read_audit(pool, parts);
  return ok();
}

// A listed kind's part: read whole, or only the changed items when `changed` is given.
Result<void> read_listed_part(ItemTexts& part, Pool& pool, std::string_view kind,
                              const std::vector<ItemKey>* changed, const RowValue& value) {
  std::optional<std::vector<std::string>> ids;
  if (changed) ids = changed_ids(*changed, kind, part.size());
  auto read = ids ? reread_listed(part, pool, kind, *ids, value) : read_listed(pool, kind, value);
  if (!read) return read.error();
  part = std::move(*read);
  return ok();
}

// Reads the parts in `which` into `parts`, in the document's order of reads.
Result<void> read_parts(BootstrapParts& parts, Pool& pool, unsigned which,
                        const std::vector<ItemKey>* changed) {
  if (which & kMeetings) {
    auto r = read_listed_part(parts.meetings, pool, kKindOf<Meeting>, changed,
                              record_value<Meeting>(meeting_to_value));
    if (!r) return r;
  }
  if (which & kHosts) {
    auto text = array_text(list_items<Host>(pool), host_to_value);
    if (!text) return text.error();
    parts.hosts = std::move(*text);
  }
  if (which & kRequests) {
    auto r = read_listed_part(parts.requests, pool, kKindOf<RequestRecord>, changed,
                              record_value<RequestRecord>(request_record_to_value));
    if (!r) return r;
  }
  if (which & kAudit) {
    std::optional<std::vector<std::string>> ids;
    if (changed) ids = changed_ids(*changed, kKindOf<Audit>, 0);
    auto r = ids ? reread_audit(pool, parts, *ids) : read_audit(pool, parts);
    if (!r) return r;
    parts.audit_array = array_text(parts.audit);
  }
  if (which & kOperations) {
    std::optional<std::vector<std::string>> ids;
    if (changed) ids = changed_ids(*changed, kKindOf<Operation>, 0);
    auto r = ids ? reread_operations(pool, parts, *ids) : read_operations(pool, parts);
    if (!r) return r;
    parts.operations_array = array_text(parts.operations);
  }
  if (which & kConnections) {
    auto text = array_text(list_connection_views(pool), connection_view_to_value);
    if (!text) return text.error();
    parts.connections = std::move(*text);
  }
  if (which & kWebhookBase) parts.webhook_base = dump_json(nlohmann::json(public_base_url(pool)));
  if (which & kPolicy) {
    auto policy = load_policy(pool);
    if (!policy) return policy.error();
    parts.policy = dump_json(policy_to_value(*policy));
  }
  if (which & kOrg) {
    auto org = get_org_settings(pool);
    if (!org) return org.error();
    parts.org = dump_json(org_to_value(*org));
  }
  if (which & kAttendance) {
    auto r =
        read_listed_part(parts.attendance, pool, kKindOf<Attendance>, changed, attendance_value());
    if (!r) return r;
  }
  if (which & kUpdate) {
    auto update = get_update_status(pool, "update");
    if (!update) return update.error();
    parts.update = dump_json(update_status_to_value(*update));
  }
  return ok();
}

}  // namespace

Result<BootstrapParts> read_bootstrap_parts(Pool& pool) {
  BootstrapParts parts;
  if (auto r = read_parts(parts, pool, kEveryPart, nullptr); !r) return r.error();
  return parts;
}

bool shown_in_bootstrap(const std::vector<ItemKey>& changed) {
  return std::any_of(changed.begin(), changed.end(),
                     [](const ItemKey& key) { return part_of(key) != 0; });
}

Result<BootstrapParts> reread_bootstrap_parts(const BootstrapParts& parts, Pool& pool,
                                              const std::vector<ItemKey>& changed) {
  unsigned which = 0;
  for (const auto& key : changed) which |= part_of(key);
  BootstrapParts out = parts;
  if (which == 0) return out;
  if (auto r = read_parts(out, pool, which, &changed); !r) return r.error();
  return out;
}

}  // namespace tavro
