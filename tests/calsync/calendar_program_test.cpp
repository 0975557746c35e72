// The real program over loopback: the worker copies a linked calendar's meetings through the
// stand-in providers named by OAUTH_MOCK_BASE, and a feed is served to a caller without a
// session, its token never written to the log.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "calsync/calendar_store.hpp"
#include "core/hex.hpp"
#include "http/http_client.hpp"
#include "records/host.hpp"
#include "records/meeting.hpp"
#include "records/settings.hpp"
#include "store/items.hpp"
#include "store/vault.hpp"
#include "support/fake_calendar_api.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_oauth.hpp"
#include "support/program_runner.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The cookie as a request sends it: the name=value part of set-cookie, cut at the first ';'. It is
// empty when no such header came back.
std::string session_cookie(const ClientResponse& answer) {
  auto cookie = answer.header("set-cookie").value_or("");
  return cookie.substr(0, cookie.find(';'));
}

// Polls done up to 200 times, 50 ms apart, which is about ten seconds, then asks once more. A
// condition met during the last sleep still counts.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

TEST(CalendarProgram, WorkerCopiesMeetingsAndFeedsNeedNoSession) {
  FakeOAuth oauth;
  oauth.set_client("google", "google-client", "rahasia-google");
  FakeCalendarApi calendars(oauth.server(), [&oauth](const std::string& p, std::string_view h) {
    return oauth.access_token_valid(p, h);
  });

  // The same 32-byte key seals the secrets written below and reaches the program hex-encoded as
  // SECRET_KEY, so the program can open them.
  const std::vector<std::uint8_t> key(32, 5);
  const Vault vault = vault_from_key(key).value();
  TestDb db;
  // The program runs in its own process, so the seeded meeting is placed relative to the real
  // clock.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  {
    auto pool = db.connect();
    auto tx = begin_write(*pool).value();
    SsoSettings sso = default_sso_settings();
    sso.google.client_id = "google-client";
    sso.google.client_secret = seal_secret(vault, "rahasia-google");
    ASSERT_TRUE(put_item(tx, "setting", "sso", sso));
    Host host;
    host.id = "host-1";
    host.connection_id = "conn-1";
    host.name = "Akun Utama";
    host.capacity = 100;
    ASSERT_TRUE(put_item(tx, "host", host.id, host));
    Meeting m;
    m.id = "m1";
    m.input.topic = "Rapat program";
    m.input.pic = "Budi";
    m.input.host_id = "host-1";
    // Puts the start at the top of a minute about an hour ahead, because now/60 drops the seconds.
    // For example, now = 1000 gives (16 + 60) * 60 = 4560.
    m.input.start_at = (now / 60 + 60) * 60;
    m.input.end_at = m.input.start_at + 3600;
    m.status = MeetingStatus::confirmed;
    m.execution = MeetingExecution::scheduled;
    m.source = MeetingSource::app;
    ASSERT_TRUE(put_item(tx, "meeting", m.id, m));
    Link link;
    link.id = "k1";
    // The link belongs to "someone" rather than the user set up later, so the calendar list after
    // the sign-in shows only the link made then.
    link.user_id = "someone";
    link.provider = "google";
    link.email = "ani@kantor.id";
    link.refresh_token = seal_secret(vault, oauth.issue_refresh_token("google"));
    link.scope = "all";
    link.created_at = now;
    ASSERT_TRUE(put_cal_link(tx, link));
    ASSERT_TRUE(tx.commit());
  }

  ProgramOptions options;
  options.args = {"serve", "--no-browser"};
  options.env["DATABASE_URL"] = db.url();
  options.env["SECRET_KEY"] = hex_encode(key);
  // The provider calls go to the fake servers. The "debug" level makes the program log requests,
  // which the last check reads.
  options.env["OAUTH_MOCK_BASE"] = oauth.base_url() + "/";
  options.env["SPDLOG_LEVEL"] = "debug";
  ProgramUnderTest program(options);
  ASSERT_TRUE(program.wait_until_serving()) << program.out() << program.err();

  // The worker's first cycle copies the meeting at once.
  ASSERT_TRUE(eventually([&] { return calendars.events().size() == 1; })) << program.err();
  auto event = calendars.events().begin()->second;
  EXPECT_EQ(event.provider, "google");
  EXPECT_EQ(nlohmann::json::parse(event.body)["summary"], "Rapat program");
  EXPECT_EQ(oauth.grants().size(), 1u);

  // The setup call creates the first user and answers with that user's session cookie.
  auto setup = http_request(
      program.port(), "POST", "/api/auth/setup", {{"Content-Type", "application/json"}},
      nlohmann::json{{"name", "Ani"}, {"email", "ani@kantor.id"}, {"password", "rahasia-panjang-1"}}
          .dump());
  ASSERT_EQ(setup.status, 200) << setup.body;
  const std::string cookie = session_cookie(setup);
  auto created = http_request(program.port(), "POST", "/api/calendar/feed",
                              {{"Cookie", cookie}, {"Content-Type", "application/json"}}, "");
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string url = nlohmann::json::parse(created.body)["feed_url"];
  const std::string path = url.substr(url.find("/api/feeds/"));
  // "/api/feeds/" is 11 characters long, so the 48-character token follows directly after it.
  const std::string token = path.substr(11, 48);

  auto feed = http_request(program.port(), "GET", path);
  ASSERT_EQ(feed.status, 200) << feed.body;
  EXPECT_EQ(feed.header("content-type").value_or(""), "text/calendar; charset=utf-8");
  EXPECT_NE(feed.body.find("SUMMARY:Rapat program\r\n"), std::string::npos);
  auto missing = http_request(program.port(), "GET", "/api/feeds/" + std::string(48, 'a') + ".ics");
  EXPECT_EQ(missing.status, 404);

  // A calendar linked through the provider's sign-in shows in the list and can be disconnected.
  auto saved = http_request(
      program.port(), "PATCH", "/api/sso",
      {{"Cookie", cookie}, {"Content-Type", "application/json"}},
      nlohmann::json{{"google",
                      {{"enabled", true},
                       {"client_id", "google-client"},
                       {"client_secret", "rahasia-google"}}},
                     {"microsoft", {{"enabled", false}, {"client_id", ""}, {"client_secret", ""}}},
                     {"allowed_domains", {"kantor.id"}},
                     {"auto_create", false},
                     {"default_role", "requester"}}
          .dump());
  ASSERT_EQ(saved.status, 200) << saved.body;
  oauth.sign_in_as("google", fake_identity("g-1", "ani@kantor.id", "Ani"));
  // purpose=calendar starts a sign-in that links a calendar. The answer redirects to the fake
  // provider and sets a binding cookie, which is sent back along with the callback.
  auto start = http_request(program.port(), "GET", "/api/auth/sso/google/start?purpose=calendar",
                            {{"Cookie", cookie}});
  ASSERT_EQ(start.status, 302) << start.body;
  HttpRequest page;
  page.url = start.header("location").value_or("");
  // Following the provider page by hand yields its redirect back to the program. The program's
  // base address is cut off so that http_request gets just the path and query.
  HttpResponse back = HttpClient().send(page);
  ASSERT_EQ(back.status, 302) << back.body;
  std::string callback(back.headers.first("location").value_or(""));
  callback = callback.substr(program.base_url().size());
  std::string binding = start.header("set-cookie").value_or("");
  binding = binding.substr(0, binding.find(';'));
  auto linked =
      http_request(program.port(), "GET", callback, {{"Cookie", binding + "; " + cookie}});
  ASSERT_EQ(linked.status, 302) << linked.body;
  auto listed = http_request(program.port(), "GET", "/api/calendar", {{"Cookie", cookie}});
  ASSERT_EQ(listed.status, 200) << listed.body;
  auto links = nlohmann::json::parse(listed.body)["links"];
  // Only the link made by this sign-in is listed, not the seeded k1 of another user.
  ASSERT_EQ(links.size(), 1u) << listed.body;
  EXPECT_EQ(links[0]["provider"], "google");
  EXPECT_EQ(nlohmann::json::parse(listed.body)["feed_url"], url);
  const std::string link_id = links[0]["id"];
  auto removed = http_request(program.port(), "DELETE", "/api/calendar/" + link_id,
                              {{"Cookie", cookie}, {"Content-Type", "application/json"}});
  ASSERT_EQ(removed.status, 200) << removed.body;
  EXPECT_EQ(removed.body, R"({"removed":")" + link_id + R"("})");

  // Requests are logged at this level, feed addresses without their token.
  program.stop(SIGINT);
  const std::string log = program.out() + program.err();
  EXPECT_NE(log.find("/api/feeds/"), std::string::npos) << log;
  EXPECT_EQ(log.find(token), std::string::npos);
}

}  // namespace
}  // namespace tavro::test
