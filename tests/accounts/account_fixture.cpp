/*
 * Test helpers that drive account handlers directly against a per-fixture database, with no router
 * or network in between. The constructor wires up a state whose clock reads the shared now
 * counter, so advance() moves time for every handler. setup_admin has to run before create_user,
 * which needs an administrator's cookie, and login gives the cookie pair of a successful sign-in.
 * Responses are turned into cookie pairs or parsed JSON for assertions.
 */
#include "accounts/account_fixture.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "accounts/auth_routes.hpp"
#include "accounts/password_work.hpp"
#include "accounts/session_layer.hpp"
#include "accounts/user_routes.hpp"
#include "http/api_errors.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"
#include "support/mail_settings.hpp"

namespace tavro::test {

AccountFixture::AccountFixture() {
  // Copying the shared_ptr into the lambda keeps the clock reading the same counter that advance()
  // changes.
  auto clock_now = now;
  Clock clock([clock_now] { return clock_now->load(); });
  state.pool = db_.connect(clock);
  std::vector<std::uint8_t> key(32, 0x5a);
  // value() throws if the vault cannot be built from the fixed key, so the fixture fails at
  // construction.
  state.vault = std::make_shared<Vault>(vault_from_key(key).value());
  state.clock = clock;
  state.password_work = std::make_shared<PasswordWork>(2);
}

Request AccountFixture::request(std::string method, std::string path, std::string body,
                                std::string cookie) {
  Request r;
  r.method = std::move(method);
  // target and path are the same text; no query string is split off.
  r.target = path;
  r.path = std::move(path);
  r.body = std::move(body);
  // The JSON content type is set only when there is a body.
  if (!r.body.empty()) r.headers.add("Content-Type", "application/json");
  if (!cookie.empty()) r.headers.add("Cookie", std::move(cookie));
  return r;
}

std::string AccountFixture::cookie_pair(const Response& response) {
  auto value = response.headers.first("set-cookie");
  if (!value) return {};
  // Keeps everything before the first ';', dropping the attributes; a value without ';' is kept
  // whole.
  return std::string(value->substr(0, value->find(';')));
}

std::string AccountFixture::setup_admin(std::string password) {
  Request r = request(
      "POST", "/api/auth/setup",
      nlohmann::json{{"name", "Admin"}, {"email", "admin@kantor.id"}, {"password", password}}
          .dump());
  auto response = handle_setup(state, r);
  EXPECT_TRUE(response.has_value());
  // Gives an empty cookie when setup fails, after the expectation has recorded the failure.
  return response ? cookie_pair(*response) : "";
}

void AccountFixture::enable_smtp() {
  auto tx = begin_write(*state.pool).value();
  // ASSERT_TRUE returns from this function on failure, so a failed store skips the commit.
  ASSERT_TRUE(test::store_mail_settings(tx).has_value());
  ASSERT_TRUE(tx.commit().has_value());
}

// Runs a request through the session layer and the handler, as the router would.
static Response guarded(const AppState& state, Request& r,
                        Result<Response> (*handler)(const AppState&, Request&)) {
  // A refusal from session_guard is returned as the response, and the handler never runs.
  if (auto refusal = session_guard(state, r)) return *refusal;
  auto response = handler(state, r);
  EXPECT_TRUE(response.has_value());
  return response ? *response : Response{};
}

std::string AccountFixture::create_user(const std::string& admin_cookie, const std::string& email,
                                        const std::string& role, const std::string& password) {
  Request r = request(
      "POST", "/api/users",
      nlohmann::json{{"name", email}, {"email", email}, {"role", role}, {"password", password}}
          .dump(),
      admin_cookie);
  Response response = guarded(state, r, handle_create_user);
  EXPECT_EQ(response.status, 200) << response.body;
  return body_json(response)["user"]["id"].get<std::string>();
}

std::string AccountFixture::login(const std::string& email, const std::string& password) {
  Request r = request("POST", "/api/auth/login",
                      nlohmann::json{{"email", email}, {"password", password}}.dump());
  auto response = handle_login(state, attempts, r);
  // Any failure or a non-200 status gives an empty string, so tests can check for a refused login.
  if (!response || response->status != 200) return {};
  return cookie_pair(*response);
}

// Failures are mapped through api_error_response, giving the status and body a client would see.
Response answer(Result<Response> r) { return r ? *r : api_error_response(r.error()); }

nlohmann::json body_json(const Response& response) {
  // With exceptions turned off, a body that is not JSON gives a discarded value instead of
  // throwing.
  return nlohmann::json::parse(response.body, nullptr, false);
}

}  // namespace tavro::test
