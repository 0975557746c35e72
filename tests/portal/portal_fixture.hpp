/*
 * Runs the portal and public-API routes on a real router over the booking fixture's store and
 * clock, with a session guard that signs requests in as `user` and the real token guard over two
 * stored tokens. Tests send requests through call, api or portal and seed or read the store
 * through store, store_json, enable_mail and items. Each write helper opens one write transaction,
 * puts its item and commits.
 */
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/api_tokens.hpp"
#include "core/digest.hpp"
#include "http/router.hpp"
#include "meetings/booking_fixture.hpp"
#include "portal/portal_routes.hpp"
#include "portal/public_api_routes.hpp"
#include "records/request.hpp"
#include "records/status_words.hpp"
#include "records/user.hpp"
#include "state/app_state.hpp"
#include "store/items.hpp"
#include "support/mail_settings.hpp"
#include "support/word_text.hpp"

namespace tavro::test {

// The portal and public-API routes on the real router: the real API-token layer over stored
// tokens, and a stand-in session layer that signs requests in as `user` (none while it is empty).
class PortalFixture : public BookingFixture {
 protected:
  PortalFixture() {
    state.pool = pool_;
    auto now = now_;
    // The clock reads the shared now_ value at each call, so moving the fixture's time moves the
    // routes' time.
    state.clock = Clock([now] { return now->load(); });
    const auto session = [this](Request& request, Guard) -> std::optional<Response> {
      // user is read at each request, so a test may change or clear it after construction.
      if (!user) return json_response(401, R"({"error":"Silakan masuk terlebih dahulu"})");
      request.current_user = *user;
      request.actor = user->name + " (" + user->email + ")";
      return std::nullopt;
    };
    router.set_guard(Guard::session_any, session);
    router.set_guard(Guard::token, [this](Request& r, Guard) { return api_token_guard(state, r); });
    register_portal_routes(router, state);
    register_public_api_routes(router, state);
    // Called once both guards are set and both route sets are registered.
    router.check_guards();
    writer = add_token("HRIS", {"read", "write"});
    reader = add_token("Dasbor", {"read"});
  }

  // Stores a token under `name` and gives its secret.
  std::string add_token(const std::string& name, std::vector<std::string> scopes) {
    // The secret follows from the name, so each name gives one fixed secret; only its first eight
    // characters and its SHA-256 hex are stored.
    const std::string secret = "qx_" + name + "-secret-0123456789";
    ApiToken token;
    token.id = "tok-" + name;
    token.name = name;
    token.prefix = secret.substr(0, 8);
    token.hash = sha256_hex(secret);
    token.scopes = std::move(scopes);
    token.created_at = now();
    auto tx = begin_write(pool());
    // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(tx.has_value());
    EXPECT_TRUE(put_item(*tx, "api_token", token.id, token).has_value());
    EXPECT_TRUE(tx->commit().has_value());
    return secret;
  }

  Response call(const std::string& method, const std::string& target,
                const std::optional<std::string>& token, const std::string& body = "") {
    Request request;
    request.method = method;
    request.target = target;
    split_target(target, request.path, request.query);
    request.headers.add("Content-Type", "application/json");
    if (token) request.headers.add("Authorization", "Bearer " + *token);
    request.body = body;
    return router.handle(request);
  }

  // A public-API call with the write token.
  Response api(const std::string& method, const std::string& target, const std::string& body = "") {
    return call(method, target, writer, body);
  }

  // A portal call as the signed-in user.
  Response portal(const std::string& method, const std::string& target,
                  const std::string& body = "") {
    // Sends no token header, so only the session guard's user signs the request in.
    return call(method, target, std::nullopt, body);
  }

  // Throws when the body is not JSON.
  static nlohmann::json json_of(const Response& response) {
    return nlohmann::json::parse(response.body);
  }

  void store_json(const std::string& kind, const std::string& id, const nlohmann::json& value) {
    auto tx = begin_write(pool());
    // A failed ASSERT here ends only this helper, not the calling test.
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(put_item(*tx, kind, id, value).has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }

  template <class T>
  void store(const std::string& kind, const std::string& id, const T& record) {
    auto tx = begin_write(pool());
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(put_item(*tx, kind, id, record).has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }

  void enable_mail(bool on = true) {
    auto tx = begin_write(pool());
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(store_mail_settings(*tx, on).has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }

  // Every stored item of a kind as JSON values, in id order.
  std::vector<nlohmann::json> items(const std::string& kind) {
    auto list = list_items<nlohmann::json>(pool(), kind);
    EXPECT_TRUE(list.has_value());
    // A failed listing counts as a test failure and gives an empty list.
    return list ? *list : std::vector<nlohmann::json>{};
  }

  AppState state;
  Router router;
  // Signed in by default as a requester; reset it to test signed-out calls.
  std::optional<CurrentUser> user =
      CurrentUser{"u-sari", "sari@kantor.id", "Sari", Role::requester};
  std::string writer;
  std::string reader;
};

}  // namespace tavro::test
