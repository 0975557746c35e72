/*
 * Runs a sync pass over the hosts and records its outcome. visit_hosts walks the hosts, importing
 * each one's Zoom meetings where a connection exists and marking failing hosts through mark_host,
 * each write in its own short transaction. run_sync_operation then writes the operation's result
 * in a last transaction and supersedes older failed syncs. queue_periodic_sync only asks for a
 * pending sync.
 */
#include "worker/sync_pass.hpp"

#include <fmt/format.h>

#include "meetings/meeting_store.hpp"
#include "meetings/operations.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"
#include "worker/zoom_import.hpp"
#include "zoom/zoom_client.hpp"

namespace tavro {
namespace {

// `last_sync` is optional so a failure keeps the previous sync time; the health change and its
// audit entry commit together.
Result<void> mark_host(const AppState& state, std::string_view id, HostHealth health,
                       std::optional<std::int64_t> last_sync,
                       std::optional<std::string_view> failure_detail) {
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  auto host = get_host_tx(*tx, id);
  if (!host) return host.error();
  host->health = health;
  if (last_sync) host->last_sync = *last_sync;
  if (auto r = put_item(*tx, host->id, *host); !r) return r.error();
  if (failure_detail) {
    if (auto r = append_audit(*tx, ActingUser{}, "Sinkronisasi akun gagal", *failure_detail); !r) {
      return r.error();
    }
  }
  return tx->commit();
}

// Every host in id order; the failure that ends the pass, or the count of failed hosts.
Result<int> visit_hosts(const AppState& state) {
  auto hosts = list_items<Host>(*state.pool);
  if (!hosts) return hosts.error();
  int failed = 0;
  for (const auto& host : *hosts) {
    // Practice mode calls no Zoom: each host is marked healthy and synced now.
    if (state.practice()) {
      auto r = mark_host(state, host.id, HostHealth::healthy, state.clock.now_unix(), std::nullopt);
      if (!r) return r.error();
      continue;
    }
    // A host whose connection is missing from the registry fails with this message and no Zoom
    // call.
    Result<void> outcome =
        bad_input_error("Koneksi akun tidak tersedia; hubungkan ulang akun Zoom");
    if (registry_has_connection(state, host.connection_id)) {
      outcome = import_zoom_meetings(state, host);
    }
    if (outcome) continue;
    ++failed;
    // A host's failure is counted and recorded and the pass goes on; only a failure to record it
    // ends the pass.
    log_error_cause(outcome.error());
    auto detail = fmt::format("{}: {}", host.name, outcome.error().message);
    if (auto r = mark_host(state, host.id, HostHealth::error, std::nullopt, detail); !r)
      return r.error();
  }
  return failed;
}

}  // namespace

Result<void> queue_periodic_sync(const AppState& state) {
  auto id = enqueue_sync_operation(*state.pool);
  // The operation id is not needed here.
  if (!id) return id.error();
  return ok();
}

Result<void> run_sync_operation(const AppState& state, const Operation& operation) {
  auto visited = visit_hosts(state);
  std::optional<ApiError> failure;
  if (!visited) {
    log_error_cause(visited.error());
    failure = visited.error();
  } else if (*visited > 0) {
    failure = bad_input_error("Sebagian akun gagal disinkronkan");
  }

  // The outcome is written even when the pass ended early, so the operation does not stay
  // `processing`.
  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  Operation op = operation;
  op.updated_at = tx->clock().now_unix();
  op.status = failure ? OperationStatus::failed : OperationStatus::succeeded;
  // With failed hosts the message is the general one; each host's reason is in its own audit
  // entry.
  op.error = failure ? failure->message : "";
  if (auto r = put_operation(*tx, op); !r) return r.error();

  auto all = list_operations_with_status(*tx, {OperationStatus::failed});
  if (!all) return all.error();
  // Each other failed sync is superseded whether this one succeeded or failed, so only the latest
  // outcome stands.
  for (auto& other : *all) {
    if (other.id != op.id && other.action == OperationAction::sync &&
        other.status == OperationStatus::failed) {
      other.status = OperationStatus::superseded;
      if (auto r = put_operation(*tx, other); !r) return r.error();
    }
  }
  if (failure) {
    if (auto r = append_audit(*tx, ActingUser{}, "Sinkronisasi bermasalah",
                              "Sebagian akun gagal disinkronkan; lihat halaman Akun Zoom");
        !r) {
      return r.error();
    }
  }
  return tx->commit();
}

}  // namespace tavro
