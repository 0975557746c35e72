/*
 * Extends ZoomFixture with a test database, a router and helpers for route tests. The constructor
 * connects the pool with the fixture clock, sets the mode and a vault from a fixed key, and
 * re-registers conn-1 with a webhook secret. It also installs a guard for staff routes. Tests add
 * their routes to `router`, seed hosts and meetings directly through write transactions, call
 * post(), and read the results back with meeting() or items(). Seeding failures throw, so a test
 * stops before running on missing rows.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/router.hpp"
#include "meetings/meeting_store.hpp"
#include "records/host.hpp"
#include "records/meeting.hpp"
#include "store/items.hpp"
#include "store/vault.hpp"
#include "store/write_tx.hpp"
#include "support/test_db.hpp"
#include "support/word_text.hpp"
#include "zoom/zoom_client.hpp"
#include "zoom/zoom_fixture.hpp"

namespace tavro::test {

// Webhook secret of conn-1, installed by the constructor. kOtherSecret is a different value that
// no connection here receives.
inline constexpr std::string_view kSecret = "rahasia-webhook-1";
inline constexpr std::string_view kOtherSecret = "rahasia-webhook-2";

// A database, a fake Zoom whose connection conn-1 (account acc-1) has a webhook secret, a router
// whose staff guard is a stand-in (a request with "X-Test-Staff" passes), and a clock the test
// sets. The fixtures built on it add their routes, then check the guards.
struct ZoomRouteFixture : ZoomFixture {
  TestDb db;
  Router router;

  explicit ZoomRouteFixture(AppMode mode) {
    // The base constructor has already run, so state.clock is the counter-driven clock.
    state.pool = db.connect(state.clock);
    state.mode = mode;
    state.vault = std::make_shared<Vault>(vault_from_key(std::vector<std::uint8_t>(32, 7)).value());
    // Registers conn-1 again, this time carrying kSecret. The base constructor's registration had
    // no webhook secret.
    put_zoom_client(state, connection_with_secret("conn-1", kSecret));
    // Passes on the header's presence alone, whatever its value. Any other request gets a 401 JSON
    // answer.
    router.set_guard(Guard::session_staff, [](Request& r, Guard) -> std::optional<Response> {
      if (r.headers.has("x-test-staff")) return std::nullopt;
      return json_response(401, R"({"error":"no session"})");
    });
  }

  // Starts from the base connection so the credentials still match the fake. Only the id and the
  // webhook secret change.
  Connection connection_with_secret(std::string id, std::string_view secret) const {
    Connection c = connection();
    c.id = std::move(id);
    c.webhook_secret = std::string(secret);
    return c;
  }

  Response post(const std::string& path, const std::string& body,
                const std::vector<std::pair<std::string, std::string>>& headers) {
    Request r;
    r.method = "POST";
    r.target = path;
    // Splits the target so routing matches on the path alone, and a query passed in `path` lands
    // in r.query.
    split_target(r.target, r.path, r.query);
    for (const auto& [name, value] : headers) r.headers.add(name, value);
    r.body = body;
    return router.handle(r);
  }

  static nlohmann::json answer(const Response& r) { return nlohmann::json::parse(r.body); }

  // Throws so a failed write aborts the test instead of leaving it to fail later on absent data.
  static void expect(const Result<void>& r) {
    if (!r) throw std::runtime_error(r.error().message);
  }

  WriteTx write() {
    auto tx = begin_write(*state.pool);
    if (!tx) throw std::runtime_error(tx.error().message);
    return std::move(*tx);
  }

  // Writes an enabled, healthy host with capacity 100, synced at the current fixture time. It
  // commits in its own transaction, so later reads through the pool see it.
  Host add_host(std::string id, std::string connection_id, std::string zoom_user_id) {
    Host h;
    h.id = std::move(id);
    h.connection_id = std::move(connection_id);
    h.zoom_user_id = std::move(zoom_user_id);
    h.name = "Akun " + h.id;
    h.enabled = true;
    h.health = HostHealth::healthy;
    h.capacity = 100;
    h.last_sync = *now;
    h.color = "#2f5fd0";
    auto tx = write();
    expect(put_item(tx, "host", h.id, h));
    expect(tx.commit());
    return h;
  }

  // The status text is parsed into a MeetingStatus word. Every meeting is written as scheduled,
  // from the app, at revision 1, and stamped with the current fixture time, in its own committed
  // transaction.
  Meeting add_meeting(std::string id, std::string host_id, std::optional<std::string> zoom_id,
                      std::string status, std::int64_t start_at, std::int64_t end_at) {
    Meeting m;
    m.id = std::move(id);
    m.input.topic = "Rapat " + m.id;
    m.input.host_id = std::move(host_id);
    m.input.start_at = start_at;
    m.input.end_at = end_at;
    m.input.participants = 5;
    m.input.start_method = StartMethod::it;
    m.zoom_id = std::move(zoom_id);
    m.status = Word<MeetingStatus>(status);
    m.execution = MeetingExecution::scheduled;
    m.source = MeetingSource::app;
    m.created_at = *now;
    m.updated_at = *now;
    m.revision = 1;
    auto tx = write();
    expect(put_meeting(tx, m));
    expect(tx.commit());
    return m;
  }

  Meeting meeting(std::string_view id) { return get_meeting(*state.pool, id).value(); }

  std::vector<nlohmann::json> items(std::string_view kind) {
    return list_json_items(*state.pool, kind).value();
  }
};

}  // namespace tavro::test
