// Single sign-on through the real program over loopback, with the stand-in providers reached
// through OAUTH_MOCK_BASE: an administrator enables Google, a new colleague of an allowed domain
// signs in, and the administrator links a Microsoft calendar.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/http_client.hpp"
#include "support/fake_oauth.hpp"
#include "support/program_runner.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

// Returns only the "name=value" part of the first Set-Cookie header (either capitalisation) for
// that cookie, cutting at the first ';' so the result can go straight into a Cookie header. With
// no ';', find gives npos and the whole value is kept. An empty string means the response set no
// such cookie.
std::string cookie_named(const ClientResponse& answer, std::string_view name) {
  for (const auto& [k, v] : answer.headers) {
    if ((k == "set-cookie" || k == "Set-Cookie") && v.starts_with(std::string(name) + "=")) {
      return v.substr(0, v.find(';'));
    }
  }
  return {};
}

// One running program is shared by the three stages: the administrator's setup and settings, then
// a Google sign-in, then a calendar link. Each stage depends on the state the stage before it
// left.
TEST(SsoProgram, SignInAndCalendarLinkingThroughTheProviders) {
  FakeOAuth oauth;
  TestDb db;
  ProgramOptions options;
  options.args = {"serve", "--no-browser"};
  // The trailing slash does not change the addresses: the endpoint test below shows that "x///"
  // builds the same addresses as "x".
  options.env["OAUTH_MOCK_BASE"] = oauth.base_url() + "/";
  // DATABASE_URL is passed only for a PostgreSQL test store; otherwise the program starts with no
  // such variable.
  if (db.is_postgres()) options.env["DATABASE_URL"] = db.url();
  ProgramUnderTest program(options);
  // On failure, the program's output and error streams are printed to show why it never began
  // serving.
  ASSERT_TRUE(program.wait_until_serving()) << program.out() << program.err();
  const auto port = program.port();
  // Joins the given cookies with "; " into a single Cookie header. It adds the JSON content type
  // only when a body is given, and a null body is sent as an empty payload.
  const auto send = [&](const std::string& method, const std::string& target,
                        const std::vector<std::string>& cookies,
                        const nlohmann::json& body = nullptr) {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string jar;
    for (const auto& c : cookies) jar += (jar.empty() ? "" : "; ") + c;
    if (!jar.empty()) headers.emplace_back("Cookie", jar);
    if (!body.is_null()) headers.emplace_back("Content-Type", "application/json");
    return http_request(port, method, target, headers, body.is_null() ? "" : body.dump());
  };
  // The browser's trip through the provider's page and back: the callback target.
  const auto authorize = [&](const ClientResponse& start) {
    HttpRequest page;
    page.url = start.header("location").value_or("");
    HttpResponse answer = HttpClient().send(page);
    EXPECT_EQ(answer.status, 302) << answer.body;
    std::string back(answer.headers.first("location").value_or(""));
    std::string prefix = program.base_url();
    EXPECT_TRUE(back.starts_with(prefix)) << back;
    return back.substr(prefix.size());
  };

  // Creating the first account returns that administrator's session cookie, which later requests
  // must send.
  auto setup = send("POST", "/api/auth/setup", {},
                    {{"name", "Admin"}, {"email", "admin@kantor.id"}, {"password", "rahasia-123"}});
  ASSERT_EQ(setup.status, 200) << setup.body;
  std::string admin = cookie_named(setup, "qx_session");
  // Both providers are enabled. The Microsoft tenant is the fake provider's own tenant ID.
  auto saved = send(
      "PATCH", "/api/sso", {admin},
      {{"google",
        {{"enabled", true}, {"client_id", "google-client"}, {"client_secret", "google-secret"}}},
       {"microsoft",
        {{"enabled", true},
         {"client_id", "microsoft-client"},
         {"client_secret", "microsoft-secret"},
         {"tenant", std::string(kFakeTenantId)}}},
       {"allowed_domains", {"kantor.id"}},
       {"auto_create", true},
       {"default_role", "requester"}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  // The callback address is built from the program's own base URL.
  EXPECT_EQ(nlohmann::json::parse(saved.body)["redirect_uris"]["google"],
            program.base_url() + "/api/auth/sso/google/callback");

  // A colleague nobody registered signs in with Google and lands signed in.
  oauth.sign_in_as("google", fake_identity("g-77", "sari@kantor.id", "Sari"));
  auto start = send("GET", "/api/auth/sso/google/start", {});
  ASSERT_EQ(start.status, 302) << start.body;
  // The start response sets the qx_sso cookie. The callback request must carry it back.
  std::string binding = cookie_named(start, "qx_sso");
  ASSERT_FALSE(binding.empty());
  // Only the binding cookie is sent, with no session. Because auto_create is on and the domain is
  // allowed, the unknown address becomes a new account with the default role.
  auto done = send("GET", authorize(start), {binding});
  ASSERT_EQ(done.status, 302) << done.body;
  EXPECT_EQ(done.header("location"), "/");
  std::string sari = cookie_named(done, "qx_session");
  auto state = send("GET", "/api/auth/state", {sari});
  auto who = nlohmann::json::parse(state.body)["user"];
  EXPECT_EQ(who["email"], "sari@kantor.id");
  EXPECT_EQ(who["role"], "requester");

  // The administrator links a Microsoft calendar.
  oauth.sign_in_as("microsoft", fake_identity("m-1", "admin@kantor.id"));
  auto cal = send("GET", "/api/auth/sso/microsoft/start?purpose=calendar", {admin});
  ASSERT_EQ(cal.status, 302) << cal.body;
  // A calendar link sends both the flow's binding cookie and the administrator's session.
  auto linked = send("GET", authorize(cal), {cookie_named(cal, "qx_sso"), admin});
  EXPECT_EQ(linked.header("location"), "/settings/calendar?connected=1");
  // One grant is expected from each flow. The later grant, the calendar link, must have kept a
  // refresh token.
  auto grants = oauth.grants();
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_FALSE(grants[1].refresh_token.empty());
}

}  // namespace
}  // namespace tavro::test
