/*
 * Assembles the bootstrap document for `user`. It carries every host, connection view, meeting,
 * request and attendance summary, plus the newest audit entries and operations. It also holds the
 * policy, the organisation profile, the update status and flags for mode, sync and Zoom. Each list
 * is read from the pool separately, and the first read that fails ends the build with its error.
 */
#include "booking/bootstrap.hpp"

#include <algorithm>

#include "accounts/users.hpp"
#include "booking/connection_views.hpp"
#include "booking/org_settings.hpp"
#include "booking/service_settings.hpp"
#include "records/attendance.hpp"
#include "records/audit.hpp"
#include "records/host.hpp"
#include "records/meeting.hpp"
#include "records/operation.hpp"
#include "records/org.hpp"
#include "records/request.hpp"
#include "store/items.hpp"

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

nlohmann::json attendance_summary(const Attendance& a) {
  nlohmann::json out = nlohmann::json::object();
  // A missing actual start or end is written as JSON null rather than left out.
  out["actual_end"] = a.actual_end ? nlohmann::json(*a.actual_end) : nlohmann::json(nullptr);
  out["actual_start"] = a.actual_start ? nlohmann::json(*a.actual_start) : nlohmann::json(nullptr);
  out["meeting_id"] = a.meeting_id;
  out["status"] = a.status;
  out["total_minutes"] = a.total_minutes;
  out["unique"] = a.unique;
  return out;
}

}  // namespace

Result<nlohmann::json> build_bootstrap(AppState& state, const CurrentUser& user) {
  Pool& pool = *state.pool;
  // The largest size_t, so array_of copies a whole list.
  constexpr std::size_t kAll = static_cast<std::size_t>(-1);
  auto meetings = list_items<Meeting>(pool, "meeting");
  if (!meetings) return meetings.error();
  auto hosts = list_items<Host>(pool, "host");
  if (!hosts) return hosts.error();
  auto requests = list_items<RequestRecord>(pool, "request");
  if (!requests) return requests.error();
  auto audit = list_items<Audit>(pool, "audit");
  if (!audit) return audit.error();
  // Sorts newest first. stable_sort keeps equal times in the order the store listed them, and the
  // kBootstrapTail cut below then keeps only the newest entries.
  std::stable_sort(audit->begin(), audit->end(),
                   [](const Audit& a, const Audit& b) { return a.at > b.at; });
  auto operations = list_items<Operation>(pool, "operation");
  if (!operations) return operations.error();
  std::stable_sort(
      operations->begin(), operations->end(),
      [](const Operation& a, const Operation& b) { return a.created_at > b.created_at; });
  // Both flags look at the whole queue, not only the part the document carries.
  nlohmann::json last_sync = nullptr;
  bool syncing = false;
  for (const auto& op : *operations) {
    if (op.action != "sync") continue;
    // In newest-first order, the first finished sync is the latest one. For the statuses queued,
    // failed and succeeded, newest first, last_sync is the failed one and syncing is true.
    if (last_sync.is_null() && (op.status == "failed" || op.status == "succeeded")) {
      last_sync = {{"at", op.updated_at}, {"error", op.error}, {"status", op.status}};
    }
    if (op.status == "queued" || op.status == "processing") syncing = true;
  }
  auto connections = list_connection_views(pool);
  if (!connections) return connections.error();
  const std::string webhook_base = public_base_url(pool);

  nlohmann::json doc = nlohmann::json::object();
  doc["mode"] = state.practice() ? "demo" : "live";
  doc["host_actions"] = state.host_actions;
  doc["server_time"] = pool.clock().now_unix();
  doc["hosts"] = array_of(*hosts, host_to_value, kAll);
  doc["connections"] = array_of(*connections, connection_view_to_value, kAll);
  doc["meetings"] = array_of(*meetings, meeting_to_value, kAll);
  doc["requests"] = array_of(*requests, request_record_to_value, kAll);
  doc["audit"] = array_of(*audit, audit_to_value, kBootstrapTail);
  doc["operations"] = array_of(*operations, operation_to_value, kBootstrapTail);

  auto policy = load_policy(pool);
  if (!policy) return policy.error();
  doc["policy"] = policy_to_value(*policy);
  doc["last_sync"] = std::move(last_sync);
  doc["syncing"] = syncing;
  doc["webhook_base"] = webhook_base;
  // True only when a Zoom client is set up and its API base is not the public one; with no client
  // it is false.
  doc["zoom_simulated"] = state.zoom && state.zoom->api_base != kZoomPublicApiBase;
  doc["me"] = user_identity_json(user);

  auto org = get_org_settings(pool);
  if (!org) return org.error();
  doc["org"] = org_to_value(*org);
  auto attendance = list_items<Attendance>(pool, "attendance");
  if (!attendance) return attendance.error();
  doc["attendance"] = array_of(*attendance, attendance_summary, kAll);
  doc["version"] = kVersion;
  auto update = get_update_status(pool, "update");
  if (!update) return update.error();
  doc["update"] = update_status_to_value(*update);
  return doc;
}

}  // namespace tavro
