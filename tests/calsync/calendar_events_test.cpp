/*
 * Checks three calendar helpers against fixed expectations: the text calendar_utc_time gives for
 * seconds since the epoch, the event bodies calendar_event_body builds for a "microsoft" and a
 * "google" link, and which meetings calendar_sync_window picks for a link at a given time.
 * Meetings come from CalsyncFixture's make_meeting, and each test adjusts their fields before the
 * call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calsync/calendar_events.hpp"
#include "calsync/calsync_fixture.hpp"
#include "records/json.hpp"

namespace tavro::test {
namespace {

using test::CalsyncFixture;

// Each case pairs seconds since the epoch with the expected text. Values outside year 1 to year
// 9999 come back as the epoch text rather than failing: for example 253402300800, one second past
// the last accepted value, and either end of int64.
TEST(CalendarUtcTime, TextsAndRange) {
  struct Case {
    std::int64_t at;
    const char* text;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00"},
      {1741055400, "2025-03-04T02:30:00"},
      {-1, "1969-12-31T23:59:59"},
      {253402300799, "9999-12-31T23:59:59"},
      {253402300800, "1970-01-01T00:00:00"},
      {-62135596800, "0001-01-01T00:00:00"},
      {-62135596801, "1970-01-01T00:00:00"},
      {INT64_MAX, "1970-01-01T00:00:00"},
      {INT64_MIN, "1970-01-01T00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(calendar_utc_time(c.at), c.text) << c.at;
}

TEST(CalendarEventBody, GraphBodyIsCompactSortedAndUtc) {
  CalsyncFixture f;
  Link link;
  link.provider = "microsoft";
  Meeting m = f.make_meeting("m1", 1800003600, 1800007200);
  Host host;
  host.id = "host-1";
  host.name = "Akun Utama";
  // For a "microsoft" link the keys come out sorted with no spaces. Times carry no zone suffix but
  // a separate "timeZone":"UTC". The host passed in supplies the name after "Akun Zoom:".
  EXPECT_EQ(
      dump_json(calendar_event_body(link, m, {host})),
      R"({"body":{"content":"Bahas anggaran\n\nAkun Zoom: Akun Utama\nPIC: Budi\n\nGabung Zoom: )"
      R"(https://zoom.us/j/81234567890\nMeeting ID: 812 3456 7890\nPasscode: abc123","contentType":)"
      R"("text"},"end":{"dateTime":"2027-01-15T10:00:00","timeZone":"UTC"},"location":)"
      R"({"displayName":"https://zoom.us/j/81234567890"},"start":{"dateTime":"2027-01-15T09:00:00",)"
      R"("timeZone":"UTC"},"subject":"Rapat m1"})");
}

TEST(CalendarEventBody, GoogleBodyKeepsSourceOnlyForWebAddresses) {
  CalsyncFixture f;
  Link link;
  link.provider = "google";
  Meeting m = f.make_meeting("m1", 1800003600, 1800007200);
  m.input.agenda = "";
  m.input.topic = "Rapat \"Q1\"";
  // For a "google" link the times end in "Z" instead. The empty agenda leaves no paragraph at the
  // top of the description, no host leaves "Akun Zoom: " empty, and the dump escapes the quotes in
  // the topic.
  EXPECT_EQ(
      dump_json(calendar_event_body(link, m, {})),
      R"({"description":"Akun Zoom: \nPIC: Budi\n\nGabung Zoom: https://zoom.us/j/81234567890)"
      R"(\nMeeting ID: 812 3456 7890\nPasscode: abc123","end":{"dateTime":)"
      R"("2027-01-15T10:00:00Z"},"location":"https://zoom.us/j/81234567890","source":{"title":)"
      R"("Tavro Meeting","url":"https://zoom.us/j/81234567890"},"start":{"dateTime":)"
      R"("2027-01-15T09:00:00Z"},"summary":"Rapat \"Q1\""})");

  // Google refuses a source that is no web address; the event goes without one.
  const std::vector<std::optional<std::string>> not_web = {
      std::nullopt, std::string(), std::string("Zoom"), std::string("ftp://zoom.us/j/1"),
      std::string("https://")};
  // Only a missing join address falls back to the location "Zoom"; an empty or non-web address is
  // used as the location as it stands, and only the source is dropped.
  for (const auto& url : not_web) {
    m.join_url = url;
    auto body = calendar_event_body(link, m, {});
    EXPECT_FALSE(body.contains("source")) << url.value_or("(none)");
    EXPECT_EQ(body["location"], url.value_or("Zoom"));
  }
  m.join_url = "HTTP://zoom.us/j/1";
  EXPECT_EQ(calendar_event_body(link, m, {})["source"]["url"], "HTTP://zoom.us/j/1");
}

TEST(CalendarSyncWindow, StatusTimesAndHosts) {
  CalsyncFixture f;
  const std::int64_t now = *f.now;
  std::vector<Meeting> list;
  // Bounds are tested one second apart. An end exactly 86400 seconds ago is out and one a second
  // later is in. A start exactly 15552000 seconds ahead is out and one a second earlier is in.
  list.push_back(f.make_meeting("a-ended-exactly-a-day-ago", now - 90000, now - 86400));
  list.push_back(f.make_meeting("b-ended-a-second-later", now - 90000, now - 86399));
  list.push_back(f.make_meeting("c-starts-at-the-horizon", now + 15552000, now + 15555600));
  list.push_back(f.make_meeting("d-starts-before-it", now + 15551999, now + 15555600));
  list.push_back(f.make_meeting("e-other-host", now + 3600, now + 7200, "host-2"));
  // Each of these statuses drops the meeting from the window, so no "f-" meeting appears in any
  // expected list.
  for (auto status : {MeetingStatus::pending, MeetingStatus::updating, MeetingStatus::cancelling,
                      MeetingStatus::cancelled, MeetingStatus::failed}) {
    Meeting m = f.make_meeting("f-" + std::string(word_text(status)), now + 3600, now + 7200);
    m.status = status;
    list.push_back(m);
  }
  auto ids = [&](const Link& link) {
    std::vector<std::string> out;
    for (const Meeting* m : calendar_sync_window(list, link, now)) out.push_back(m->id);
    return out;
  };
  Link link;
  link.scope = "all";
  EXPECT_EQ(ids(link), (std::vector<std::string>{"b-ended-a-second-later", "d-starts-before-it",
                                                 "e-other-host"}));
  // With scope "hosts" and no host_ids nothing is selected; once host-2 is listed, only its
  // meeting remains.
  link.scope = "hosts";
  EXPECT_TRUE(ids(link).empty());
  link.host_ids = {"host-2"};
  EXPECT_EQ(ids(link), (std::vector<std::string>{"e-other-host"}));
  link.scope = "Hosts";  // any other word selects every host
  EXPECT_EQ(ids(link).size(), 3u);
}

}  // namespace
}  // namespace tavro::test
