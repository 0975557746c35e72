/*
 * Builds the harness behind SsoFixture: a test database and vault, one adjustable clock shared by
 * the application state and the loopback OAuth server, and a router carrying the SSO settings,
 * SSO, password and user routes plus the account guards. Tests send requests through call(), store
 * settings with configure() and users with add_user(), and get session cookies from session_of().
 * begin() runs the start route and follows the authorization URL on the loopback server to learn
 * the callback target. finish() replays that target with the binding cookie, so a whole sign-in is
 * begin followed by finish.
 */
#include "sso/sso_fixture.hpp"

#include <gtest/gtest.h>

#include "accounts/account_guards.hpp"
#include "accounts/auth_routes.hpp"
#include "accounts/sessions.hpp"
#include "accounts/user_routes.hpp"
#include "accounts/users.hpp"
#include "core/uuid.hpp"
#include "http/http_client.hpp"
#include "sso/sso_routes.hpp"
#include "sso/sso_settings_routes.hpp"
#include "store/items.hpp"
#include "store/vault.hpp"
#include "store/write_tx.hpp"
#include "support/fake_zoom.hpp"

namespace tavro::test {

SsoFixture::SsoFixture() {
  // Both lambdas capture a copy of the shared pointer, so advancing *now moves the application
  // clock and the OAuth server's clock together.
  auto clock_now = now;
  Clock clock([clock_now] { return clock_now->load(); });
  state.pool = db_.connect(clock);
  std::vector<std::uint8_t> key(32, 0x4b);
  state.vault = std::make_shared<Vault>(vault_from_key(key).value());
  state.clock = clock;
  // Tests may later replace state.oauth_endpoints with an altered copy to aim one endpoint
  // elsewhere.
  state.oauth_endpoints = std::make_shared<const OAuthEndpoints>(oauth.endpoints());
  oauth.set_clock([clock_now] { return clock_now->load(); });
  register_sso_settings_routes(router, state);
  register_sso_routes(router, state);
  register_auth_routes(router, state);
  register_user_routes(router, state);
  install_account_guards(router, state);
}

Response SsoFixture::call(const std::string& method, const std::string& target,
                          const std::vector<std::string>& cookies, const std::string& body,
                          const std::vector<std::pair<std::string, std::string>>& headers) {
  Request r;
  r.method = method;
  r.target = target;
  split_target(target, r.path, r.query);
  r.headers.add("Host", "kantor.test:8080");
  for (const auto& [name, value] : headers) r.headers.add(name, value);
  std::string jar;
  // Empty entries are skipped so callers can pass "" for no session. For example, {"qx_sso=a", "",
  // "qx_session=b"} becomes the single header "qx_sso=a; qx_session=b".
  for (const auto& c : cookies) {
    if (c.empty()) continue;
    if (!jar.empty()) jar += "; ";
    jar += c;
  }
  if (!jar.empty()) r.headers.add("Cookie", jar);
  if (!body.empty()) r.headers.add("Content-Type", "application/json");
  r.body = body;
  return router.handle(r);
}

void SsoFixture::configure(std::vector<std::string> domains, bool auto_create, std::string tenant,
                           std::string default_role) {
  SsoSettings s;
  // The client secrets are stored sealed with the fixture's vault. The token request later carries
  // the opened value.
  s.google = {true, "google-client", seal_secret(*state.vault, "google-secret"), ""};
  s.microsoft = {true, "microsoft-client", seal_secret(*state.vault, "microsoft-secret"),
                 std::move(tenant)};
  s.allowed_domains = std::move(domains);
  s.auto_create = auto_create;
  s.default_role = Word<Role>(default_role);
  auto tx = begin_write(*state.pool).value();
  // ASSERT_TRUE in a void function returns early on failure, so the transaction is then never
  // committed.
  ASSERT_TRUE(put_item(tx, "setting", "sso", s).has_value());
  ASSERT_TRUE(tx.commit().has_value());
}

std::string SsoFixture::add_user(const std::string& email, const std::string& role, bool active) {
  User u;
  u.id = new_uuid();
  u.email = email;
  u.name = "Pengguna " + email;
  u.role = Word<Role>(role);
  u.active = active;
  u.created_at = *now;
  u.provider = "local";
  auto tx = begin_write(*state.pool).value();
  // EXPECT is used rather than ASSERT because ASSERT can only return from a void function, and
  // this one returns the id.
  EXPECT_TRUE(put_user(tx, u).has_value());
  EXPECT_TRUE(tx.commit().has_value());
  return u.id;
}

std::string SsoFixture::session_of(const std::string& user_id) {
  auto cookie = create_login_session(state, user_id);
  EXPECT_TRUE(cookie.has_value());
  // The Set-Cookie text is cut at its first ';' so only the "qx_session=..." pair remains. On
  // failure the empty string comes back, which call() skips.
  return cookie ? cookie->substr(0, cookie->find(';')) : "";
}

SsoFixture::Exchange SsoFixture::begin(const std::string& provider, const std::string& purpose,
                                       const std::string& session) {
  Exchange ex;
  std::string target = "/api/auth/sso/" + provider + "/start";
  if (!purpose.empty()) target += "?purpose=" + purpose;
  ex.start = call("GET", target, {session});
  ex.binding = cookie_pair(ex.start, "qx_sso");
  // A refused start is not a redirect; the caller inspects ex.start, and params and callback stay
  // empty.
  if (ex.start.status != 302) return ex;
  ex.params = location_params(ex.start);
  ex.state_value = ex.params["state"];
  std::string url(*ex.start.headers.first("location"));
  // Failure redirects point back into the application by path, not to a provider, so only absolute
  // addresses are followed.
  if (!url.starts_with("http")) return ex;
  HttpClient client;
  HttpRequest authorize;
  authorize.url = url;
  // The loopback authorization page answers with a 302 straight back to the callback address.
  HttpResponse page = client.send(authorize);
  EXPECT_EQ(page.status, 302) << page.body;
  auto back = page.headers.first("location");
  if (!back) return ex;
  std::string prefix = "http://kantor.test:8080";
  EXPECT_TRUE(back->starts_with(prefix)) << *back;
  ex.callback = std::string(back->substr(prefix.size()));
  return ex;
}

Response SsoFixture::finish(const Exchange& exchange, const std::string& session) {
  return call("GET", exchange.callback, {exchange.binding, session});
}

std::vector<nlohmann::json> SsoFixture::items(const std::string& kind) {
  return list_json_items(*state.pool, kind).value();
}

std::string cookie_pair(const Response& response, const std::string& name) {
  for (const auto& f : response.headers.fields()) {
    if (!header_name_equals(f.name, "set-cookie")) continue;
    // Matching the name plus '=' keeps a longer cookie name that begins with the same text from
    // matching. A cleared cookie such as "qx_sso=; Path=..." yields "qx_sso=".
    if (f.value.starts_with(name + "=")) return f.value.substr(0, f.value.find(';'));
  }
  return {};
}

std::string location_path(const Response& response) {
  auto loc = response.headers.first("location");
  if (!loc) return {};
  return std::string(loc->substr(0, loc->find('?')));
}

std::map<std::string, std::string> location_params(const Response& response) {
  std::map<std::string, std::string> out;
  auto loc = response.headers.first("location");
  if (!loc) return out;
  auto q = loc->find('?');
  if (q == std::string_view::npos) return out;
  // A key repeated in the query keeps its last value.
  for (auto& [k, v] : decode_form(loc->substr(q + 1))) out[k] = v;
  return out;
}

}  // namespace tavro::test
