/*
 * Tests the portal's public read routes: host status rules, the hosts list, the meetings window
 * and its filters, the public meeting form, the thousand-meeting cap, availability rows and
 * calendar invites. The PublicReads fixture writes meetings straight into the store with
 * put_meeting_at. It reads the meetings list back as ordered ids through listed, so each test sets
 * the state and then checks only what a token holder sees. The fixture's own hosts, named "Host
 * h1" and so on, appear in every hosts list and availability answer.
 */
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "portal/public_reads.hpp"
#include "portal_fixture.hpp"
#include "support/damaged_item.hpp"

namespace tavro::test {
namespace {

class PublicReads : public test::PortalFixture {
 protected:
  // A stored meeting on h1 from `start` to `end`, without going through the booking core.
  Meeting put_meeting_at(const std::string& id, std::int64_t start, std::int64_t end,
                         const std::string& status = "confirmed", const std::string& host = "h1") {
    // Every field the public form reads is filled, with fixed session_uuid and event_at values, so
    // tests can check that those two stay out of the answer.
    Meeting m;
    m.id = id;
    // input takes a length, not an end, so end - start is passed: start t-60 and end t+60 give a
    // 120-second meeting.
    m.input = input(host, start, end - start, "Rapat " + id);
    m.status = Word<MeetingStatus>(status);
    m.execution = MeetingExecution::scheduled;
    m.source = MeetingSource::app;
    m.created_at = now();
    m.updated_at = now();
    m.revision = 1;
    m.session_uuid = "sesi";
    m.event_at = 5;
    // Storing under an id that already exists replaces that meeting, which
    // AvailabilityRowsAndCalendar relies on to turn m1 from pending to confirmed.
    store("meeting", id, m);
    return m;
  }

  // A non-200 answer is reported with the query and body. The empty list returned then also makes
  // the caller's comparison fail, instead of parsing an error body.
  std::vector<std::string> listed(const std::string& query) {
    auto r = api("GET", "/api/v1/meetings" + query);
    EXPECT_EQ(r.status, 200) << query << ": " << r.body;
    std::vector<std::string> ids;
    if (r.status != 200) return ids;
    const auto doc = json_of(r);
    for (const auto& m : doc["meetings"]) ids.push_back(m["id"]);
    return ids;
  }
};

// The expectations fix the order the rules apply in: disabled beats an error health, an error
// beats an unresolved schedule, and an unresolved schedule beats an unknown health. A healthy host
// is ready only while its last sync is recent enough.
TEST(PublicHostStatus, FirstRuleThatApplies) {
  const std::int64_t now = 1'000'000;
  struct Case {
    bool enabled;
    const char* health;
    bool unresolved;
    std::int64_t synced_ago;
    const char* status;
    // Sync period in seconds; cases that leave it out use 300.
    std::int64_t period = 300;
  };
  // With period 300 the edge is 600 (600 is ready, 601 is pending). With 3600 it is 3900, so the
  // limit is the period plus 300 seconds; 3901 being pending shows it is not twice the period.
  const Case cases[] = {
      {true, "healthy", false, 600, "ready"},
      {true, "healthy", false, 601, "sync_pending"},
      {false, "error", false, 0, "disabled"},
      {true, "unknown", true, 0, "needs_review"},
      {true, "error", true, 0, "error"},
      {true, "unknown", false, 0, "sync_pending"},
      // The limit follows the sync period: an hour's period and its margin.
      {true, "healthy", false, 900, "ready", 3600},
      {true, "healthy", false, 3900, "ready", 3600},
      {true, "healthy", false, 3901, "sync_pending", 3600},
      {true, "healthy", false, 7201, "sync_pending", 3600},
  };
  for (const Case& c : cases) {
    Host h;
    h.enabled = c.enabled;
    h.health = Word<HostHealth>(c.health);
    h.unresolved_schedule = c.unresolved;
    // last_sync is set against a fixed now, so synced_ago is exactly the age the rule compares.
    h.last_sync = now - c.synced_ago;
    EXPECT_EQ(host_state_word(public_host_state(h, now, sync_period_of(c.period))), c.status)
        << c.enabled << " " << c.health << " " << c.unresolved << " " << c.synced_ago << " "
        << c.period;
  }
}

// Two of the three renamed hosts share the name "Zoom A". The answer sorts by name and breaks the
// tie by id, so h0 comes before h2, while the fixture's untouched hosts h3 and h4 sort first.
TEST_F(PublicReads, HostsSortedByNameWithoutTheirConnection) {
  Host b = host("h1");
  b.name = "Zoom B";
  Host a = host("h2");
  a.name = "Zoom A";
  Host a2 = host("h0");
  a2.name = "Zoom A";
  for (const Host& h : {b, a, a2}) ASSERT_TRUE(save_host(h));
  auto r = call("GET", "/api/v1/hosts", reader);
  ASSERT_EQ(r.status, 200) << r.body;
  auto hosts = json_of(r)["hosts"];
  std::vector<std::string> order;
  for (const auto& h : hosts) order.push_back(h["id"]);
  // "Host h3" < "Zoom A" (h0, then h2 by id) < "Zoom B".
  EXPECT_EQ(order, (std::vector<std::string>{"h3", "h4", "h0", "h2", "h1"}));
  // The public host form has exactly 8 members and leaves out the connection link and the
  // zoom_user_id member; a fixture host reports ready.
  EXPECT_EQ(hosts[0].size(), 8u);
  EXPECT_FALSE(hosts[0].contains("connection_id"));
  EXPECT_FALSE(hosts[0].contains("zoom_user_id"));
  EXPECT_EQ(hosts[0]["status"], "ready");

  // Without a token the route answers 401; an unknown token gets a fixed JSON error body.
  EXPECT_EQ(call("GET", "/api/v1/hosts", std::nullopt).status, 401);
  EXPECT_EQ(call("GET", "/api/v1/hosts", "qx_salah").body,
            R"({"error":"Token API tidak dikenal"})");
}

// With neither from nor to, the window runs from 86400 seconds before now to 2592000 seconds after
// it.
TEST_F(PublicReads, MeetingWindowDefaultsAndLimits) {
  auto none = api("GET", "/api/v1/meetings");
  ASSERT_EQ(none.status, 200);
  EXPECT_EQ(json_of(none)["from"], now() - 86400);
  EXPECT_EQ(json_of(none)["to"], now() + 2592000);
  // With only from, to becomes from plus 2678400, the same length as the default window: -5 +
  // 2678400 = 2678395. A negative from is accepted.
  auto from_only = json_of(api("GET", "/api/v1/meetings?from=-5"));
  EXPECT_EQ(from_only["to"], -5 + 2678400);

  // Empty and reversed windows are refused, as is any span over 366 days. 0 to 31622400 (366 ×
  // 86400) passes and one second more fails; the full int64 range gets the same body.
  const std::string range = R"x({"error":"Rentang from/to tidak valid (maks. 366 hari)"})x";
  EXPECT_EQ(api("GET", "/api/v1/meetings?from=100&to=100").body, range);
  EXPECT_EQ(api("GET", "/api/v1/meetings?from=100&to=99").body, range);
  EXPECT_EQ(api("GET", "/api/v1/meetings?from=0&to=31622400").status, 200);
  EXPECT_EQ(api("GET", "/api/v1/meetings?from=0&to=31622401").body, range);
  EXPECT_EQ(api("GET", fmt::format("/api/v1/meetings?from={}&to={}", INT64_MIN, INT64_MAX)).body,
            range);

  // A non-numeric from fails while the query is parsed, with a 400 and a plain-text body rather
  // than the JSON range error; a repeated from is also 400.
  auto bad = api("GET", "/api/v1/meetings?from=abc");
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(bad.body.starts_with("Failed to deserialize query string: ")) << bad.body;
  EXPECT_EQ(api("GET", "/api/v1/meetings?from=1&from=2").status, 400);
}

TEST_F(PublicReads, MeetingFiltersAndPublicForm) {
  // The window is t to t+7200. m1 ends exactly at t and m4 starts exactly at t+7200, and neither
  // is listed, so a meeting must overlap the window and not just touch it; m2 starts before t but
  // runs into it.
  const std::int64_t t = now() + 86400;
  put_meeting_at("m1", t - 3600, t);  // ends at the window start
  put_meeting_at("m2", t - 60, t + 60, "pending");
  put_meeting_at("m3", t + 3600, t + 7200, "cancelled", "h2");
  put_meeting_at("m4", t + 7200, t + 7260);  // starts at the window end
  put_meeting_at("m5", t + 1800, t + 1900, "confirmed", "gone");
  const std::string window = fmt::format("?from={}&to={}", t, t + 7200);

  // The list is ordered by start time (t-60, t+1800, t+3600). With no status filter it includes
  // the cancelled m3, and it includes m5 even though its host "gone" is not stored.
  EXPECT_EQ(listed(window), (std::vector<std::string>{"m2", "m5", "m3"}));
  EXPECT_EQ(listed(window + "&status=confirmed,pending"), (std::vector<std::string>{"m2", "m5"}));
  // A space after a comma in the status list is ignored.
  EXPECT_EQ(listed(window + "&status=confirmed,%20pending"),
            (std::vector<std::string>{"m2", "m5"}));
  // An empty or unknown status, or an empty host_id, matches nothing rather than acting as no
  // filter.
  EXPECT_EQ(listed(window + "&status="), std::vector<std::string>{});
  EXPECT_EQ(listed(window + "&status=unknown"), std::vector<std::string>{});
  EXPECT_EQ(listed(window + "&host_id="), std::vector<std::string>{});
  EXPECT_EQ(listed(window + "&host_id=h2"), std::vector<std::string>{"m3"});

  // Index 1 is m5 by the order checked above. Its host_name is null because its host is not
  // stored, while m2 on h1 gets the fixture's host name.
  auto list = json_of(api("GET", "/api/v1/meetings" + window));
  const auto& m5 = list["meetings"][1];
  EXPECT_TRUE(m5["host_name"].is_null());
  EXPECT_FALSE(m5.contains("session_uuid"));
  EXPECT_FALSE(m5.contains("event_at"));
  EXPECT_EQ(list["meetings"][0]["host_name"], "Host h1");

  // Reading one meeting by id gives the same public form, cancelled status included; an unknown id
  // gives the not-found body.
  auto one = api("GET", "/api/v1/meetings/m3");
  ASSERT_EQ(one.status, 200);
  EXPECT_EQ(json_of(one)["host_name"], "Host h2");
  EXPECT_EQ(json_of(one)["status"], "cancelled");
  EXPECT_EQ(api("GET", "/api/v1/meetings/none").body, R"({"error":"Data tidak ditemukan"})");
}

TEST_F(PublicReads, AtMostAThousandEarliestMeetings) {
  // All 1500 rows go in through one write transaction; m keeps its other fields between rounds,
  // and only id and input change.
  const std::int64_t t = now() + 86400;
  auto tx = begin_write(pool());
  ASSERT_TRUE(tx.has_value());
  Meeting m;
  m.status = MeetingStatus::confirmed;
  m.execution = MeetingExecution::scheduled;
  m.source = MeetingSource::app;
  for (int i = 0; i < 1500; ++i) {
    // Ids run opposite to the start times, so the answer must be sorted, not read in id order.
    m.id = fmt::format("m{:04}", i);
    // Meeting i starts t + (1500 - i) minutes from now: m1499 starts first at t+60 and m0000 last
    // at t+90000.
    m.input = input("h1", t + (1500 - i) * 60, 60, "Rapat");
    ASSERT_TRUE(put_item(*tx, "meeting", m.id, m).has_value());
  }
  ASSERT_TRUE(tx->commit().has_value());
  // With only from given, the window spans 31 days and holds all 1500. The cap keeps the 1000
  // earliest, m1499 down to m0500, in start order.
  auto list = json_of(api("GET", fmt::format("/api/v1/meetings?from={}", t)))["meetings"];
  ASSERT_EQ(list.size(), 1000u);
  EXPECT_EQ(list[0]["id"], "m1499");
  EXPECT_EQ(list[999]["id"], "m0500");
}

// The public reads answer whole lists or fail: a stored record one of them reads that does not
// decode fails the answer rather than one that silently lacks it.
TEST_F(PublicReads, AnUnreadableRecordFailsTheAnswer) {
  // The approved request r1 linked to m1 gives the request route a meeting whose host must be
  // looked up, just like the meeting routes.
  const std::int64_t start = next_monday_nine();
  put_meeting_at("m1", start, start + 3600);
  RequestRecord request;
  request.id = "r1";
  request.data = input("h1", start, 3600, "Rapat r1");
  request.status = RequestStatus::approved;
  request.meeting_id = "m1";
  store("request", request.id, request);
  // The availability window starts two hours after m1 begins, so it does not touch m1's hour.
  const std::string availability = fmt::format(
      "/api/v1/availability?start_at={}&end_at={}&participants=5", start + 7200, start + 10800);
  struct Case {
    std::string route;
    const char* kind;
  };
  const Case cases[] = {
      {"/api/v1/hosts", "host"},       {"/api/v1/meetings", "host"},
      {"/api/v1/meetings", "meeting"}, {"/api/v1/meetings/m1", "host"},
      {availability, "host"},          {"/api/v1/requests/r1", "host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route + " " + c.kind);
    // The damaged record is valid JSON holding only an id, so it is stored but fails to decode as
    // its kind. A damaged host breaks every route listed, even those not asking for that host.
    damage_item(pool(), c.kind, "zz", R"({"id":"zz"})");
    auto r = call("GET", c.route, reader);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, R"({"error":"Format data tidak valid"})");
    // Dropping the record and getting 200 again shows the 500 came from that record alone, and no
    // damaged record is left for the next case.
    drop_item(pool(), c.kind, "zz");
    EXPECT_EQ(call("GET", c.route, reader).status, 200);
  }
}

TEST_F(PublicReads, AvailabilityRowsAndCalendar) {
  // 200 participants is over the first row's capacity of 100, so that row is unavailable with a
  // capacity reason. There are 4 rows, one per fixture host, with 6 members each.
  const std::int64_t start = next_monday_nine();
  auto r = call("GET",
                fmt::format("/api/v1/availability?start_at={}&end_at={}&participants=200", start,
                            start + 3600),
                reader);
  ASSERT_EQ(r.status, 200) << r.body;
  auto rows = json_of(r)["hosts"];
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].size(), 6u);
  EXPECT_EQ(rows[0]["host_name"], "Host h1");
  EXPECT_EQ(rows[0]["available"], false);
  EXPECT_EQ(rows[0]["reason"], "Kapasitas maksimal 100 peserta");
  // Leaving out end_at fails query parsing with a plain-text 400 that names the missing field.
  auto missing = call("GET", "/api/v1/availability?start_at=1", reader);
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, "Failed to deserialize query string: missing field `end_at`");

  // A pending meeting has no invite yet. Rewriting m1 as confirmed makes the calendar route return
  // an iCalendar body containing METHOD:PUBLISH.
  put_meeting_at("m1", start, start + 3600, "pending");
  auto early = call("GET", "/api/v1/meetings/m1/calendar", reader);
  EXPECT_EQ(early.status, 400);
  EXPECT_EQ(early.body, R"({"error":"Undangan tersedia setelah meeting terkonfirmasi"})");
  put_meeting_at("m1", start, start + 3600, "confirmed");
  auto ics = call("GET", "/api/v1/meetings/m1/calendar", reader);
  ASSERT_EQ(ics.status, 200) << ics.body;
  EXPECT_EQ(ics.headers.first("content-type").value_or(""), "text/calendar; charset=utf-8");
  EXPECT_NE(ics.body.find("METHOD:PUBLISH"), std::string::npos);
  // An unknown meeting id gives 404 on the calendar route.
  EXPECT_EQ(call("GET", "/api/v1/meetings/none/calendar", reader).status, 404);
}

}  // namespace
}  // namespace tavro::test
