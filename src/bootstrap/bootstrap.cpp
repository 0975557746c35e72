#include "bootstrap/bootstrap.hpp"

#include <algorithm>
#include <array>

#include "accounts/users.hpp"
#include "bootstrap/connection_views.hpp"
#include "bootstrap/unreadable_records.hpp"
#include "org/org_settings.hpp"
#include "org/policy.hpp"
#include "org/service_settings.hpp"
#include "records/attendance.hpp"
#include "records/audit.hpp"
#include "records/host.hpp"
#include "records/json.hpp"
#include "records/json_writer.hpp"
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

constexpr std::string_view kVersion = "1.0.0";

template <class T, class Fn>
nlohmann::json array_of(const std::vector<T>& records, Fn&& to_value_fn, std::size_t limit) {
  nlohmann::json out = nlohmann::json::array();
  const std::size_t n = std::min(limit, records.size());
  for (std::size_t i = 0; i < n; ++i) out.push_back(to_value_fn(records[i]));
  return out;
}

// Appends the value form of every body, decoding and writing one record at a time. The document
// carries every stored meeting and attendance row: value trees held for all of them at once made
// the answer cost far more than ten times as much for ten times the meetings, the allocator
// fetching fresh pages for each tree and the serializer walking them cold.
template <class T, class Fn>
Result<void> append_array(std::string& out, const std::vector<std::string>& bodies,
                          Fn&& to_value_fn) {
  out += '[';
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    auto record = decode_body<T>(bodies[i]);
    if (!record) return record.error();
    if (i) out += ',';
    dump_json_to(out, to_value_fn(*record));
  }
  out += ']';
  return {};
}

// The same for a kind the document only summarises from records copied in from elsewhere: a
// row that no longer reads is left out, and reported, rather than keeping the board from every
// staff member. Records of the kinds the staff work on still fail the document.
template <class T, class Fn>
void append_readable_array(std::string& out, std::string_view kind,
                           const std::vector<ItemText>& rows, Fn&& to_value_fn,
                           UnreadableRecords& unreadable) {
  out += '[';
  bool first = true;
  for (const auto& row : rows) {
    auto record = unreadable.readable<T>(kind, row);
    if (!record) continue;
    if (!first) out += ',';
    first = false;
    dump_json_to(out, to_value_fn(*record));
  }
  out += ']';
}

std::size_t total_size(const std::vector<std::string>& bodies) {
  std::size_t n = 0;
  for (const auto& body : bodies) n += body.size() + 1;
  return n;
}

std::size_t total_size(const std::vector<ItemText>& rows) {
  std::size_t n = 0;
  for (const auto& row : rows) n += row.body.size() + 1;
  return n;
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

}  // namespace

bool bootstrap_zoom_simulated(const AppState& state) {
  return state.zoom && state.zoom->api_base != kZoomPublicApiBase;
}

Result<BootstrapDocument> build_bootstrap_document(AppState& state, UnreadableRecords& unreadable) {
  Pool& pool = *state.pool;
  constexpr std::size_t kAll = static_cast<std::size_t>(-1);
  auto meetings = list_item_texts<Meeting>(pool);
  if (!meetings) return meetings.error();
  auto hosts = list_items<Host>(pool);
  if (!hosts) return hosts.error();
  auto requests = list_items<RequestRecord>(pool);
  if (!requests) return requests.error();
  auto audit = decode_bodies<Audit>(list_newest_audit_texts(pool, kBootstrapTail));
  if (!audit) return audit.error();
  auto operations = decode_bodies<Operation>(list_newest_operation_texts(pool, kBootstrapTail));
  if (!operations) return operations.error();
  // Both flags look at the whole queue, not only the part the document carries: the newest
  // finished sync, and any sync still to run (the open operations are few).
  auto finished_sync = decode_bodies<Operation>(list_newest_operation_texts_of_action(
      pool, word_text(OperationAction::sync), word_text(OperationStatus::failed),
      word_text(OperationStatus::succeeded), 1));
  if (!finished_sync) return finished_sync.error();
  nlohmann::json last_sync = nullptr;
  if (!finished_sync->empty()) {
    const Operation& op = finished_sync->front();
    last_sync = {{"at", op.updated_at}, {"error", op.error}, {"status", op.status}};
  }
  bool syncing = false;
  for (OperationStatus status : {OperationStatus::queued, OperationStatus::processing}) {
    auto open = decode_bodies<Operation>(list_operation_texts_by_status(pool, word_text(status)));
    if (!open) return open.error();
    for (const auto& op : *open) syncing = syncing || op.action == OperationAction::sync;
  }
  auto connections = list_connection_views(pool);
  if (!connections) return connections.error();
  const std::string webhook_base = public_base_url(pool);

  nlohmann::json doc = nlohmann::json::object();
  doc["mode"] = state.practice() ? "demo" : "live";
  doc["host_actions"] = state.host_actions;
  doc["server_time"] = nullptr;  // the answer's own, put in by bootstrap_answer
  doc["hosts"] = array_of(*hosts, host_to_value, kAll);
  doc["connections"] = array_of(*connections, connection_view_to_value, kAll);
  doc["meetings"] = nullptr;  // written from `meetings` below
  doc["requests"] = array_of(*requests, request_record_to_value, kAll);
  doc["audit"] = array_of(*audit, audit_to_value, kBootstrapTail);
  doc["operations"] = array_of(*operations, operation_to_value, kBootstrapTail);

  auto policy = load_policy(pool);
  if (!policy) return policy.error();
  doc["policy"] = policy_to_value(*policy);
  doc["last_sync"] = std::move(last_sync);
  doc["syncing"] = syncing;
  doc["webhook_base"] = webhook_base;
  doc["zoom_simulated"] = bootstrap_zoom_simulated(state);
  doc["me"] = nullptr;  // the answer's own, put in by bootstrap_answer

  auto org = get_org_settings(pool);
  if (!org) return org.error();
  doc["org"] = org_to_value(*org);
  auto attendance = list_item_rows<Attendance>(pool);
  if (!attendance) return attendance.error();
  doc["attendance"] = nullptr;  // written from `attendance` below
  doc["version"] = kVersion;
  auto update = get_update_status(pool, "update");
  if (!update) return update.error();
  doc["update"] = update_status_to_value(*update);

  // The members in byte order of their names, as the serializer writes every object.
  BootstrapDocument built;
  std::string& out = built.text;
  out.reserve(total_size(*meetings) + total_size(*attendance) + 65536);
  out += '{';
  bool first = true;
  for (const auto& [name, value] : doc.items()) {
    if (!first) out += ',';
    first = false;
    write_json_string(out, name);
    out += ':';
    Result<void> written;
    if (name == "me") {
      built.me_at = out.size();
    } else if (name == "server_time") {
      built.server_time_at = out.size();
    } else if (name == "meetings") {
      written = append_array<Meeting>(out, *meetings, meeting_to_value);
    } else if (name == "attendance") {
      append_readable_array<Attendance>(out, kKindOf<Attendance>, *attendance, attendance_summary,
                                        unreadable);
    } else {
      dump_json_to(out, value);
    }
    if (!written) return written.error();
  }
  out += '}';
  return built;
}

std::vector<BodyPiece> bootstrap_answer_pieces(std::shared_ptr<const BootstrapDocument> doc,
                                               const CurrentUser& user, std::int64_t now) {
  auto own = std::make_shared<std::array<std::string, 2>>();
  auto& [me, server_time] = *own;
  dump_json_to(me, user_identity_json(user));
  dump_json_to(server_time, nlohmann::json(now));
  const std::string_view text = doc->text;
  return {{doc, text.substr(0, doc->me_at)},
          {own, me},
          {doc, text.substr(doc->me_at, doc->server_time_at - doc->me_at)},
          {own, server_time},
          {doc, text.substr(doc->server_time_at)}};
}

}  // namespace tavro
