/*
 * Builds an application state wired to a fake Zoom. Construction fills the Zoom context with the
 * fake's API and OAuth addresses and a new HTTP client. It then swaps the clock for one that reads
 * a shared atomic counter, and last registers a Zoom client for the connection made from the
 * fake's credentials. Tests move time only by storing into `now`. host() gives a host on that same
 * connection for Zoom user u1.
 */
#pragma once

#include <atomic>
#include <memory>

#include "http/http_client.hpp"
#include "state/app_state.hpp"
#include "support/fake_zoom.hpp"
#include "support/word_text.hpp"
#include "zoom/zoom_client.hpp"

namespace tavro::test {

// An application state whose Zoom context points at a fake Zoom, with a clock the test sets.
struct ZoomFixture {
  FakeZoom zoom;
  // Held by shared_ptr so the lambda in the clock keeps the counter alive and sees every store the
  // test makes.
  std::shared_ptr<std::atomic<std::int64_t>> now =
      std::make_shared<std::atomic<std::int64_t>>(1'800'000'000);
  AppState state;

  ZoomFixture() {
    state.zoom = std::make_shared<ZoomContext>();
    state.zoom->api_base = zoom.api_base();
    state.zoom->oauth_url = zoom.oauth_url();
    state.zoom->http = std::make_shared<HttpClient>();
    state.clock = Clock([n = now] { return n->load(); });
    put_zoom_client(state, connection());
  }

  Connection connection() const {
    Connection c;
    c.id = "conn-1";
    c.name = "Kantor";
    c.account_id = zoom.account_id;
    c.client_id = zoom.client_id;
    c.client_secret = zoom.client_secret;
    return c;
  }

  Host host() const {
    Host h;
    h.id = "host-1";
    // Matches the id given in connection(), so calls for this host go through the client
    // registered in the constructor.
    h.connection_id = "conn-1";
    h.zoom_user_id = "u1";
    return h;
  }
};

}  // namespace tavro::test
