/*
 * Lets an administrator see a connection's Zoom users and turn chosen ones into hosts. Both
 * handlers start through connection_users, which fetches the connection's registry entry and its
 * user list from Zoom. The listing marks each user with the host that already stands for it. The
 * adding handler does all its Zoom capacity lookups first, then in one write transaction it
 * rereads the hosts and stores each new one with an audit entry. After that commit it queues a
 * sync.
 */
#include "zoom/connection_users.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/uuid.hpp"
#include "http/json_body.hpp"
#include "meetings/operations.hpp"
#include "records/host.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"
#include "zoom/connection_routes.hpp"
#include "zoom/zoom_calls.hpp"
#include "zoom/zoom_client.hpp"

namespace tavro {

namespace {

// The stored host that already stands for this Zoom user on this connection.
const Host* host_of(const std::vector<Host>& hosts, std::string_view connection_id,
                    std::string_view zoom_user_id) {
  // Both ids must match, so the same Zoom user hosting another connection is not found; a linear
  // search returns the first match, or nullptr.
  auto it = std::find_if(hosts.begin(), hosts.end(), [&](const Host& host) {
    return host.connection_id == connection_id && host.zoom_user_id == zoom_user_id;
  });
  return it == hosts.end() ? nullptr : &*it;
}

// The connection's entry and its active users; every Zoom failure is the routes' 400.
Result<std::pair<Connection, std::vector<ZoomUser>>> connection_users(AppState& state,
                                                                      std::string_view id) {
  // A connection that is absent from the registry is turned into an API error in the same way as a
  // failed Zoom call.
  auto connection = zoom_client_for(state, id);
  if (!connection) return zoom_error_to_api_error(connection.error());
  auto users = zoom_list_users(state, *connection);
  if (!users) return zoom_error_to_api_error(users.error());
  return std::pair{std::move(*connection), std::move(*users)};
}

// One selected user with the capacity found for it before the transaction.
struct Chosen {
  ZoomUser user;
  std::int64_t capacity = kDefaultHostCapacity;
};

}  // namespace

Result<Response> handle_list_connection_users(AppState& state, Request& request) {
  if (state.practice()) return bad_input_error(std::string(kPracticeNoZoom));
  auto listed = connection_users(state, request.param);
  if (!listed) return listed.error();
  auto hosts = list_items<Host>(*state.pool);
  if (!hosts) return hosts.error();

  nlohmann::json users = nlohmann::json::array();
  for (const auto& user : listed->second) {
    // Hosts are read once from the pool and searched for each user, matching only hosts of this
    // connection.
    const Host* host = host_of(*hosts, request.param, user.id);
    users.push_back({{"id", user.id},
                     {"email", user.email},
                     {"name", user.name},
                     {"user_type", user.type},
                     {"status", user.status},
                     {"host_id", host != nullptr ? nlohmann::json(host->id) : nlohmann::json()}});
  }
  return json_of(nlohmann::json{{"users", std::move(users)}});
}

Result<Response> handle_add_connection_hosts(AppState& state, Request& request,
                                             HostSelection selection) {
  if (state.practice()) return bad_input_error(std::string(kPracticeNoZoom));
  // Refuses zero users or more than 100; exactly 100 passes.
  if (selection.users.empty() || selection.users.size() > kMaxHostSelection) {
    return bad_input_error("Pilih 1–100 pengguna Zoom");
  }
  const std::string& connection_id = request.param;
  auto listed = connection_users(state, connection_id);
  if (!listed) return listed.error();
  const auto& [connection, users] = *listed;

  // Every Zoom call is made here, before the write transaction: the store's write lock is never
  // held across a network wait.
  std::vector<Chosen> chosen;
  chosen.reserve(selection.users.size());
  // Each selected id must be among the users Zoom just listed; one unknown id refuses the whole
  // request before any write.
  for (const auto& id : selection.users) {
    auto it = std::find_if(users.begin(), users.end(),
                           [&](const ZoomUser& user) { return user.id == id; });
    if (it == users.end()) return bad_input_error("Pengguna tidak ditemukan pada akun Zoom ini");
    auto same = std::find_if(chosen.begin(), chosen.end(),
                             [&](const Chosen& c) { return c.user.id == id; });
    // A repeated id reuses the earlier entry's capacity instead of asking Zoom again, and a
    // capacity Zoom does not give falls back to kDefaultHostCapacity.
    const auto capacity = same != chosen.end() ? std::optional<std::int64_t>(same->capacity)
                                               : zoom_user_capacity(state, connection, id);
    chosen.push_back({*it, capacity.value_or(kDefaultHostCapacity)});
  }

  auto tx = begin_write(*state.pool);
  if (!tx) return tx.error();
  // Read under the write lock, so two requests for the same user cannot both add it.
  auto stored = list_items<Host>(*tx);
  if (!stored) return stored.error();
  // n, the number of hosts already stored, lets the colour rotation continue after them.
  const std::size_t n = stored->size();

  std::vector<Host> added;
  std::set<std::string> taken;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const ZoomUser& user = chosen[k].user;
    // An id given twice in one selection is added once.
    if (host_of(*stored, connection_id, user.id) != nullptr || taken.contains(user.id)) continue;
    Host host;
    host.id = new_uuid();
    host.connection_id = connection_id;
    host.name = user.name;
    host.email = user.email;
    host.zoom_user_id = user.id;
    host.capacity = chosen[k].capacity;
    // k also counts skipped entries. With 3 stored hosts and a 6-colour palette, the first pick
    // gets index 3 and the fourth gets (3+3)%6 = 0.
    host.color = std::string(host_color_palette[(k + n) % host_color_palette.size()]);
    host.enabled = true;
    host.health = HostHealth::unknown;
    host.last_sync = 0;
    host.unresolved_schedule = false;
    if (auto r = put_item(*tx, host.id, host); !r) return r.error();
    if (auto r = insert_audit_entry(*tx, "Host Zoom ditambahkan",
                                    fmt::format("{} ({})", host.name, host.email), request.actor);
        !r) {
      return r.error();
    }
    taken.insert(user.id);
    added.push_back(std::move(host));
  }
  if (auto r = tx->commit(); !r) return r.error();

  // The new hosts' existing Zoom meetings are read in by the sync; the hosts stay stored even
  // when it cannot be queued.
  if (!added.empty()) {
    // A selection made only of existing hosts queues nothing and answers an empty list.
    if (auto sync = enqueue_sync_operation(*state.pool); !sync) return sync.error();
  }
  nlohmann::json hosts = nlohmann::json::array();
  for (const auto& host : added) hosts.push_back(host_to_value(host));
  return json_of(nlohmann::json{{"hosts", std::move(hosts)}});
}

}  // namespace tavro
