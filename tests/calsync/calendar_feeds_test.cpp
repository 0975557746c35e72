/*
 * Drives the calendar feed routes through a Router. A signed-in user creates a feed address with
 * POST /api/calendar/feed, and anyone holding that address fetches an iCalendar text with no
 * session. The tests check which meetings a feed carries, how its token is stored, when a feed
 * stops answering, how the address is built from the request and settings, and that an unreadable
 * stored record fails the answer. FeedFixture registers the routes over the fixture's state, whose
 * pool, vault and flags the tests change between calls.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "calsync/calendar_feeds.hpp"
#include "calsync/calendar_routes.hpp"
#include "calsync/calsync_fixture.hpp"
#include "core/digest.hpp"
#include "records/org.hpp"
#include "support/damaged_item.hpp"

namespace tavro::test {
namespace {

using test::CalsyncFixture;
using test::signed_in_request;

struct FeedFixture : CalsyncFixture {
  Router router;
  User owner = add_user("u1");

  FeedFixture() {
    register_calendar_routes(router, state);
    // The guard admits only requests that signed_in_request gave a current user and answers 401
    // otherwise. So fetch, which sets no user, gets through only on routes with no session guard.
    router.set_guard(Guard::session_staff, [](Request& r, Guard) -> std::optional<Response> {
      if (r.current_user) return std::nullopt;
      return json_response(401, R"({"error":"no session"})");
    });
    router.check_guards();
  }

  // POST /api/calendar/feed as the user; the new feed's address.
  std::string create_feed(const User& user,
                          std::vector<std::pair<std::string, std::string>> extra_headers = {}) {
    Request r = signed_in_request("POST", "/api/calendar/feed", user);
    for (auto& [name, value] : extra_headers) r.headers.set(name, value);
    Response answer = router.handle(r);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return nlohmann::json::parse(answer.body)["feed_url"].get<std::string>();
  }

  // GET of a feed path with no session at all.
  Response fetch(const std::string& path) {
    Request r;
    r.method = "GET";
    r.target = path;
    // fetch builds its request by hand, so path and query have to be derived from the target here.
    split_target(r.target, r.path, r.query);
    return router.handle(r);
  }

  static std::string path_of(const std::string& url) { return url.substr(url.find("/api/feeds/")); }

  static std::vector<std::string> uids(const std::string& ics) {
    std::vector<std::string> out;
    // Each UID line ends in "@tavro-meeting" and CRLF. The capture keeps just the meeting id, and
    // the matches come out in the order the feed lists them.
    std::regex uid("UID:([^\r]*)@tavro-meeting\r\n");
    for (auto it = std::sregex_iterator(ics.begin(), ics.end(), uid); it != std::sregex_iterator();
         ++it) {
      out.push_back((*it)[1]);
    }
    return out;
  }
};

void write_atomically(const std::filesystem::path& path, const std::string& text) {
  // The temporary name carries the process id so that separate processes writing the same
  // directory never share a temporary file. The rename then puts the finished file in place whole.
  const auto temp = path.string() + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::filesystem::rename(temp, path);
}

TEST(CalendarFeeds, FeedServesConfirmedMeetingsWithoutASessionAndANewFeedRetiresTheOld) {
  FeedFixture f;
  Org org;
  org.name = "Kantor Pusat";
  org.timezone = "WIB";
  org.work_start = "07:00";
  org.work_end = "18:00";
  org.work_days = {1, 2, 3, 4, 5};
  f.put_setting("org", org);
  const std::int64_t now = *f.now;
  f.add_meeting("m-b", now + 7200, now + 9000, "host-2");
  f.add_meeting("m-a", now + 7200, now + 9000);
  f.add_meeting("m-0", now + 3600, now + 5400);
  // These bounds are one second apart. An end exactly 2592000 seconds ago drops out while one a
  // second later stays, and the start exactly 15552000 seconds ahead drops out.
  f.add_meeting("m-ended-30-days-ago", now - 2600000, now - 2592000);
  f.add_meeting("m-ended-a-second-later", now - 2600000, now - 2591999);
  f.add_meeting("m-at-the-horizon", now + 15552000, now + 15555600);
  Meeting cancelled = f.make_meeting("m-cancelled", now + 3600, now + 5400);
  cancelled.status = MeetingStatus::cancelled;
  f.put_meeting(cancelled);
  Meeting pending = f.make_meeting("m-pending", now + 3600, now + 5400);
  pending.status = MeetingStatus::pending;
  f.put_meeting(pending);

  // Creating a second feed for the same user keeps just one feed record, and the first address
  // then answers 404.
  const std::string first = f.create_feed(f.owner);
  EXPECT_TRUE(std::regex_match(first, std::regex("http://tavro\\.kantor\\.id:8080/api/feeds/"
                                                 "[0-9a-f]{48}\\.ics")))
      << first;
  const std::string url = f.create_feed(f.owner);
  ASSERT_NE(url, first);
  auto old = f.fetch(f.path_of(first));
  EXPECT_EQ(old.status, 404);
  EXPECT_EQ(old.body, R"({"error":"Feed tidak ditemukan"})");
  auto feeds = list_json_items(*f.state.pool, "feed").value();
  ASSERT_EQ(feeds.size(), 1u);
  // The address ends in the 48-character token followed by ".ics", so the token starts 52
  // characters from the end.
  const std::string token = url.substr(url.size() - 52, 48);
  // The record is keyed by the SHA-256 hex of the token and holds the token only as sealed by the
  // vault, so the stored text never contains it in plain form.
  EXPECT_EQ(feeds[0]["id"], sha256_hex(token));
  EXPECT_EQ(feeds[0]["user_id"], "u1");
  EXPECT_EQ(feeds[0]["created_at"], now);
  EXPECT_EQ(open_secret(*f.state.vault, feeds[0]["token"].get<std::string>()).value(), token);
  EXPECT_EQ(get_item_text(*f.state.pool, "feed", sha256_hex(token)).value().find(token),
            std::string::npos);

  auto served = f.fetch(f.path_of(url));
  ASSERT_EQ(served.status, 200) << served.body;
  EXPECT_EQ(served.headers.first("content-type").value_or(""), "text/calendar; charset=utf-8");
  EXPECT_NE(served.body.find("X-WR-CALNAME:Tavro Meeting Kantor Pusat\r\n"), std::string::npos);
  // Only confirmed meetings inside the window come out, in order of start. m-a comes before m-b at
  // the same start, although m-b was stored first.
  EXPECT_EQ(f.uids(served.body),
            (std::vector<std::string>{"m-ended-a-second-later", "m-0", "m-a", "m-b"}));

  // The same feed under every spelling of its suffix; other tokens find nothing.
  for (const std::string& file : {token, token + ".ics.ics"}) {
    EXPECT_EQ(f.fetch("/api/feeds/" + file).body, served.body) << file;
  }
  std::string upper = token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Token matching is case sensitive: the upper-cased token finds nothing, and neither does the
  // cut suffix ".ic".
  for (const std::string& file : {upper + ".ics", std::string("abc.ics"), token + ".ic"}) {
    auto r = f.fetch("/api/feeds/" + file);
    EXPECT_EQ(r.status, 404) << file;
    EXPECT_EQ(r.body, R"({"error":"Feed tidak ditemukan"})");
  }

  // For a parser that is not ours (see CMakeLists.txt).
  if (const char* dir = std::getenv("TAVRO_ICAL_OUT")) {
    std::filesystem::create_directories(dir);
    nlohmann::json expected = {{"method", "PUBLISH"},
                               {"calendar_name", "Tavro Meeting Kantor Pusat"}};
    expected["events"] = nlohmann::json::array();
    // The expected events follow the served order. Each takes the run's now as its stamp, the
    // meeting's revision as its sequence and a null status.
    for (const char* id : {"m-ended-a-second-later", "m-0", "m-a", "m-b"}) {
      Meeting m = get_item<Meeting>(*f.state.pool, "meeting", id).value();
      expected["events"].push_back(
          {{"uid", m.id + "@tavro-meeting"},
           {"start", m.input.start_at},
           {"end", m.input.end_at},
           {"stamp", now},
           {"sequence", m.revision},
           {"summary", m.input.topic},
           {"description", m.input.agenda + "\nPIC: Budi\n\nGabung Zoom: "
                                            "https://zoom.us/j/81234567890\nMeeting ID: "
                                            "812 3456 7890\nPasscode: abc123"},
           {"location", "https://zoom.us/j/81234567890"},
           {"status", nullptr}});
    }
    // Both files are written whole, so a reader never sees one half written.
    write_atomically(std::filesystem::path(dir) / "feed.ics", served.body);
    write_atomically(std::filesystem::path(dir) / "feed.expected.json", expected.dump(2));
  }
}

TEST(CalendarFeeds, OwnerStateDecidesTheAnswer) {
  FeedFixture f;
  const std::string url = f.create_feed(f.owner);
  // Without the org setting of the first test, the name ends in "Kantor". A feed whose owner has
  // no meetings still answers 200, with no events.
  auto empty = f.fetch(f.path_of(url));
  ASSERT_EQ(empty.status, 200);
  EXPECT_NE(empty.body.find("X-WR-CALNAME:Tavro Meeting Kantor\r\n"), std::string::npos);
  EXPECT_TRUE(f.uids(empty.body).empty());

  // Storing u1 again as an operator with the flag false turns the feed's answer into 404, with the
  // same text as an unknown token.
  f.add_user("u1", "operator", false);
  auto inactive = f.fetch(f.path_of(url));
  EXPECT_EQ(inactive.status, 404);
  EXPECT_EQ(inactive.body, R"({"error":"Feed tidak ditemukan"})");

  auto tx = f.write();
  f.expect(delete_item(tx, "user", "u1"));
  f.expect(tx.commit());
  // Once the owner record is deleted, the answer is still 404, but with the generic not-found text
  // instead of the feed's.
  auto gone = f.fetch(f.path_of(url));
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, R"({"error":"Data tidak ditemukan"})");
}

TEST(CalendarFeeds, FeedUrlInTheListAndAfterTheServerKeyChanged) {
  FeedFixture f;
  User other = f.add_user("u2");
  const std::string url = f.create_feed(f.owner);
  Request list = signed_in_request("GET", "/api/calendar", f.owner);
  auto r = f.router.handle(list);
  // The list carries the caller's own feed address; a user without a feed gets null.
  EXPECT_EQ(nlohmann::json::parse(r.body)["feed_url"], url);
  Request theirs = signed_in_request("GET", "/api/calendar", other);
  EXPECT_TRUE(nlohmann::json::parse(f.router.handle(theirs).body)["feed_url"].is_null());

  // A vault from another key cannot open the stored token, so the list shows no feed_url. Fetching
  // by address still works, because the lookup hashes the token taken from the path.
  f.state.vault = std::make_shared<Vault>(vault_from_key(std::vector<std::uint8_t>(32, 3)).value());
  r = f.router.handle(list);
  EXPECT_TRUE(nlohmann::json::parse(r.body)["feed_url"].is_null());
  EXPECT_EQ(f.fetch(f.path_of(url)).status, 200);
}

// The feed and the calendar list read their records whole: a stored meeting, feed or link that
// does not read fails the answer rather than a calendar that silently lacks a meeting.
TEST(CalendarFeeds, AnUnreadableRecordFailsTheFeedAndTheList) {
  FeedFixture f;
  f.add_meeting("m-a", *f.now + 3600, *f.now + 5400);
  const std::string path = f.path_of(f.create_feed(f.owner));
  Request list = signed_in_request("GET", "/api/calendar", f.owner);
  struct Case {
    const char* answer;
    const char* kind;
  };
  const Case cases[] = {{"feed", "meeting"}, {"list", "feed"}, {"list", "cal_link"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " " + c.kind);
    const auto answer = [&] {
      return std::string_view(c.answer) == "feed" ? f.fetch(path) : f.router.handle(list);
    };
    // A record under the id "zz" that does not parse turns the answer into 500 with the format
    // error. Dropping it restores 200, so each case starts from a readable store.
    damage_item(*f.state.pool, c.kind, "zz", "{");
    auto r = answer();
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, R"({"error":"Format data tidak valid"})");
    drop_item(*f.state.pool, c.kind, "zz");
    EXPECT_EQ(answer().status, 200);
  }
}

TEST(CalendarFeeds, SecureFlagChoosesTheSchemeAndLocalhostStandsInForAMissingHost) {
  FeedFixture f;
  // cookie_secure switches the scheme to https, while host and port still come from the request's
  // host header.
  f.state.cookie_secure = true;
  std::string url = f.create_feed(f.owner);
  EXPECT_TRUE(url.starts_with("https://tavro.kantor.id:8080/api/feeds/")) << url;
  Request r = signed_in_request("POST", "/api/calendar/feed", f.owner);
  // Without a host header the address falls back to "localhost" with no port.
  r.headers.remove("host");
  auto answer = f.router.handle(r);
  EXPECT_TRUE(nlohmann::json::parse(answer.body)["feed_url"].get<std::string>().starts_with(
      "https://localhost/api/feeds/"));
}

TEST(CalendarFeeds, ForwardedSchemeAndHostCountOnlyBehindATrustedProxy) {
  FeedFixture f;
  const std::vector<std::pair<std::string, std::string>> forwarded = {
      {"x-forwarded-proto", " https , http"}, {"x-forwarded-host", "rapat.kantor.id"}};
  // Any client could send these; without a proxy that sets them they are ignored.
  EXPECT_TRUE(
      f.create_feed(f.owner, forwarded).starts_with("http://tavro.kantor.id:8080/api/feeds/"));
  // With trusted_proxy set, the first entry of x-forwarded-proto, trimmed of spaces, picks the
  // scheme. x-forwarded-host replaces the host along with its port.
  f.state.trusted_proxy = true;
  EXPECT_TRUE(f.create_feed(f.owner, forwarded).starts_with("https://rapat.kantor.id/api/feeds/"));
}

}  // namespace
}  // namespace tavro::test
