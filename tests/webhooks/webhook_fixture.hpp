/*
 * Wraps ZoomRouteFixture with the webhook routes registered, so tests can post deliveries signed
 * the way Zoom signs them. sign and ts feed deliver, which stamps each request with the fixture's
 * clock. inbox and add_inbox read and seed the webhook_inbox table directly through the shared
 * pool. Tests use them to check what the receivers stored, or to set up rows for the worker.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/digest.hpp"
#include "http/router.hpp"
#include "webhooks/webhook_routes.hpp"
#include "zoom/zoom_route_fixture.hpp"

namespace tavro::test {

// The webhook routes over a ZoomRouteFixture. Tests act as Zoom: they sign what they deliver.
struct WebhookFixture : ZoomRouteFixture {
  explicit WebhookFixture(AppMode mode = AppMode::live) : ZoomRouteFixture(mode) {
    // Routes are registered before check_guards runs, so the guard check also sees the webhook
    // routes.
    register_webhook_routes(router, state);
    router.check_guards();
  }

  static std::string sign(std::string_view secret, std::string_view timestamp,
                          std::string_view body) {
    // The signed message is "v0:<timestamp>:<body>"; the result is "v0=" followed by the hex
    // HMAC-SHA256 of that message under the secret's raw bytes.
    std::string message = "v0:" + std::string(timestamp) + ":" + std::string(body);
    return "v0=" +
           hmac_sha256_hex({reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size()},
                           message);
  }

  // The fixture clock's current value as decimal text; deliver calls this twice, which gives the
  // same value as long as nothing moves the clock in between.
  std::string ts() const { return std::to_string(now->load()); }

  // A delivery signed by `secret` now.
  Response deliver(const std::string& path, const std::string& body,
                   std::string_view secret = kSecret) {
    return post(path, body,
                {{"x-zm-request-timestamp", ts()}, {"x-zm-signature", sign(secret, ts(), body)}});
  }

  struct InboxRow {
    std::string id, connection_id, body;
    std::int64_t received_at = 0, processed = 0;
  };

  std::vector<InboxRow> inbox() {
    auto rows = state.pool->run(
        "SELECT id,connection_id,body,received_at,processed FROM webhook_inbox ORDER BY "
        "received_at,id");
    std::vector<InboxRow> out;
    // Each column is read with value(), so a null column fails the read instead of yielding an
    // empty field.
    for (const auto& r : rows.value().rows) {
      out.push_back({r.text(0).value(), r.text(1).value(), r.text(2).value(), r.int64(3).value(),
                     r.int64(4).value()});
    }
    return out;
  }

  // An inbox row as the receivers would have stored it.
  void add_inbox(const std::string& id, const std::string& connection_id, const std::string& body,
                 std::int64_t received_at) {
    auto r = state.pool->run(
        "INSERT INTO webhook_inbox(id,connection_id,body,received_at,processed) "
        "VALUES($1,$2,$3,$4,0)",
        {std::string_view(id), std::string_view(connection_id), std::string_view(body),
         received_at});
    // A failed seed throws, so a test stops before it asserts over a row that was never written.
    if (!r) throw std::runtime_error(r.error().text);
  }
};

}  // namespace tavro::test
