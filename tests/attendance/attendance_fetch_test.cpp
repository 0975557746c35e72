/*
 * Tests fetch_attendance against a fake Zoom server: which meetings are due, which past session is
 * chosen, how the participants report is paged and merged, how Zoom refusals map to record states,
 * and the half-hourly retry schedule. Each test builds an AttendanceFixture, adds meetings, queues
 * Zoom answers, calls run, then reads the attendance record stored under the meeting id. The
 * fixture runs in live mode with user u1 as host-1 on conn-1, and its start lies two hours before
 * the fixture clock.
 */
#include <gtest/gtest.h>

#include <fmt/chrono.h>

#include "attendance/attendance_fetch.hpp"
#include "attendance/attendance_fixture.hpp"
#include "records/attendance.hpp"
#include "support/fake_zoom.hpp"

namespace tavro::test {
namespace {

using nlohmann::json;
using test::AttendanceRouteFixture;

// Formats epoch seconds as a UTC ISO 8601 time in the shape of Zoom's start_time and join_time;
// for example, 0 becomes 1970-01-01T00:00:00Z.
std::string at(std::int64_t s) {
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", std::chrono::sys_seconds{std::chrono::seconds{s}});
}

// This sentence ends every error that stops further attempts, so the tests can match it by suffix.
const std::string kSentence = ". Laporan kehadiran butuh paket Zoom Pro ke atas dan scope laporan.";

struct AttendanceFixture : AttendanceRouteFixture {
  std::int64_t start = 0;

  explicit AttendanceFixture(AppMode mode = AppMode::live) : AttendanceRouteFixture(mode) {
    zoom.add_user({{"id", "u1"}});
    add_host("host-1", "conn-1", "u1");
    // Because start is two hours before now and meetings last 3600 s, ended_meeting yields a
    // meeting that ended an hour ago, which is inside the due window.
    start = *now - 7200;
  }

  // A confirmed meeting that ended an hour ago.
  Meeting ended_meeting(std::string id, std::string zoom_id = "85000000001") {
    return add_meeting(std::move(id), "host-1", std::move(zoom_id), "confirmed", start,
                       start + 3600);
  }

  // run asserts only that the pass as a whole succeeds; failures for a single meeting are written
  // into that meeting's record instead.
  void run() {
    auto r = fetch_attendance(state);
    ASSERT_TRUE(r) << r.error().message;
  }

  Attendance record(std::string_view id) {
    return get_item<Attendance>(*state.pool, "attendance", id).value();
  }
  bool has_record(std::string_view id) {
    return get_item_text(*state.pool, "attendance", id).has_value();
  }
};

// The "far" instance, a day early, lies outside the session window, so "sess-a" is chosen. Budi's
// two rows merge by lowercased email: join is the minimum at +120, leave the maximum at +3500, and
// 880 + 2000 = 2880 s gives 48 minutes. Citra has no duration, so 3000 - 200 = 2800 s rounds to
// 47. That makes a total of 95 minutes, and the list is sorted by minutes, largest first.
TEST(AttendanceFetch, ReportBecomesReadyAndEndsTheMeeting) {
  AttendanceFixture f;
  f.ended_meeting("m1");
  f.zoom.set_instances("85000000001", {{{"uuid", "far"}, {"start_time", at(f.start - 86400)}},
                                       {{"uuid", "sess-a"}, {"start_time", at(f.start + 120)}}});
  f.zoom.page_participants(2);
  f.zoom.set_participants(
      "sess-a",
      {{{"name", "Budi"},
        {"user_email", "Budi@Kantor.id"},
        {"join_time", at(f.start + 120)},
        {"leave_time", at(f.start + 1000)},
        {"duration", 880}},
       {{"name", "Citra"}, {"join_time", at(f.start + 200)}, {"leave_time", at(f.start + 3000)}},
       {{"name", "budi 2"},
        {"user_email", "budi@kantor.id"},
        {"join_time", at(f.start + 1500)},
        {"leave_time", at(f.start + 3500)},
        {"duration", 2000}}});
  f.run();

  Attendance a = f.record("m1");
  EXPECT_EQ(a.status, "ready");
  EXPECT_EQ(a.attempts, 1);
  EXPECT_EQ(a.next_at, *f.now + 1800);
  EXPECT_EQ(a.uuid, "sess-a");
  EXPECT_EQ(a.participants,
            (std::vector<Participant>{{"Budi", "budi@kantor.id", f.start + 120, f.start + 3500, 48},
                                      {"Citra", "", f.start + 200, f.start + 3000, 47}}));
  EXPECT_EQ(a.unique, 2);
  EXPECT_EQ(a.total_minutes, 95);
  EXPECT_EQ(a.actual_start, f.start + 120);
  EXPECT_EQ(a.actual_end, f.start + 3500);
  EXPECT_EQ(a.error, "");
  EXPECT_EQ(a.fetched_at, *f.now);

  Meeting m = f.meeting("m1");
  EXPECT_EQ(m.execution, "ended");
  EXPECT_EQ(m.actual_start, f.start + 120);
  EXPECT_EQ(m.actual_end, f.start + 3500);
  // The meeting takes the actual times from the report and is marked ended, and revision 1 shows a
  // single meeting write.
  EXPECT_EQ(m.revision, 1);

  // Two pages: the first asks with an empty token, the second with Zoom's.
  auto pages = f.zoom.requests_to("GET", "/v2/report/meetings/sess-a/participants");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].query, "page_size=300&next_page_token=");
  EXPECT_EQ(pages[1].query, "page_size=300&next_page_token=r2");

  // Ready is final.
  *f.now += 4000;
  f.run();
  EXPECT_EQ(f.record("m1").attempts, 1);
}

// An execution state and actual_start already stored on the meeting are kept, not replaced by the
// report. An empty participant list still yields ready with zero people.
TEST(AttendanceFetch, MeetingTimesAndExecutionAlreadySetAreKept) {
  AttendanceFixture f;
  Meeting m = f.ended_meeting("m1");
  m.execution = MeetingExecution::live;
  m.actual_start = 5;
  {
    auto tx = f.write();
    f.expect(put_meeting(tx, m));
    f.expect(tx.commit());
  }
  f.zoom.set_instances("85000000001", {{{"uuid", "s"}, {"start_time", at(f.start)}}});
  f.zoom.set_participants("s", {});
  f.run();
  EXPECT_EQ(f.record("m1").status, "ready");
  EXPECT_EQ(f.record("m1").unique, 0);
  m = f.meeting("m1");
  EXPECT_EQ(m.execution, "live");
  EXPECT_EQ(m.actual_start, 5);
  EXPECT_EQ(m.actual_end, std::nullopt);
}

// Refusals (400, 403, and a 401 from the report) end as unavailable with kSentence appended. 404
// and 502 stay pending for a retry. Each case uses a fresh fixture, so attempts starts again at 1.
TEST(AttendanceFetch, ZoomRefusalsAndMissingSessions) {
  struct Case {
    std::uint16_t status;
    std::string record_status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {400, "unavailable",
       "Zoom menolak permintaan. Periksa pengaturan meeting, kebijakan akun, dan alternative "
       "host" +
           kSentence},
      {403, "unavailable",
       "Akses Zoom ditolak. Periksa kredensial, scope, dan izin akun" + kSentence},
      {404, "pending", "Meeting atau pengguna tidak ditemukan di Zoom"},
      {502, "pending", "Layanan Zoom bermasalah; hasil perlu diverifikasi"},
  };
  for (const auto& c : cases) {
    AttendanceFixture f;
    f.ended_meeting("m1");
    f.zoom.server().once("GET", "/v2/past_meetings/85000000001/instances",
                         json_response(c.status, R"({"code":1,"message":"x"})"));
    f.run();
    Attendance a = f.record("m1");
    EXPECT_EQ(a.status, c.record_status) << c.status;
    EXPECT_EQ(a.error, c.error) << c.status;
    EXPECT_EQ(a.attempts, 1);
  }
  // A 401 from the report endpoint (after the token was fine) ends the attempts too.
  AttendanceFixture f;
  f.ended_meeting("m1");
  f.zoom.set_instances("85000000001", {{{"uuid", "s"}, {"start_time", at(f.start)}}});
  f.zoom.server().once("GET", "/v2/report/meetings/s/participants",
                       json_response(401, R"({"code":124,"message":"x"})"));
  f.run();
  EXPECT_EQ(f.record("m1").status, "unavailable");
  EXPECT_TRUE(f.record("m1").error.ends_with(kSentence));
}

// Each failed or empty attempt stays pending with next_at = now + 1800. At 1799 s the record is
// not due, and at 1800 s it is. The sixth attempt ends the record as none. With a 404, the last
// Zoom error is kept; with an empty instance list, the error says no session was found.
TEST(AttendanceFetch, RetriesEveryHalfHourAndGivesUpAtTheSixthAttempt) {
  for (bool with_failure : {false, true}) {
    AttendanceFixture f;
    f.ended_meeting("m1");
    if (with_failure) {
      f.zoom.server().on("GET", "/v2/past_meetings/85000000001/instances",
                         json_response(404, R"({"code":3001,"message":"x"})"));
    } else {
      f.zoom.set_instances("85000000001", json::array());
    }
    const std::string waiting = with_failure ? "Meeting atau pengguna tidak ditemukan di Zoom"
                                             : "Laporan Zoom belum tersedia";
    for (int attempt = 1; attempt <= 5; ++attempt) {
      f.run();
      Attendance a = f.record("m1");
      EXPECT_EQ(a.attempts, attempt);
      EXPECT_EQ(a.status, "pending");
      EXPECT_EQ(a.error, waiting);
      EXPECT_EQ(a.next_at, *f.now + 1800);
      // Not due again one second before its time.
      *f.now += 1799;
      f.run();
      EXPECT_EQ(f.record("m1").attempts, attempt);
      *f.now += 1;
    }
    f.run();
    Attendance a = f.record("m1");
    EXPECT_EQ(a.attempts, 6);
    EXPECT_EQ(a.status, "none");
    EXPECT_EQ(a.error, with_failure ? waiting : "Tidak ada sesi Zoom tercatat untuk jadwal ini");
  }
}

// A meeting is due once it ended more than 600 s ago and less than 2,592,000 s ago: 601 is due,
// 600 is not, 2,591,999 is due and 2,592,000 is not. A pending record is due when next_at <= now.
// Final statuses, a missing zoom_id, and cancelled meetings are never due.
TEST(AttendanceFetch, DueRule) {
  AttendanceFixture f;
  const std::int64_t now = *f.now;
  Meeting m;
  m.id = "m";
  m.status = MeetingStatus::confirmed;
  m.zoom_id = "1";
  struct Case {
    std::int64_t end_age;
    bool due;
  };
  for (auto c :
       {Case{601, true}, Case{600, false}, Case{2'592'000, false}, Case{2'591'999, true}}) {
    m.input.end_at = now - c.end_age;
    EXPECT_EQ(attendance_is_due(m, {}, now), c.due) << c.end_age;
  }
  m.input.end_at = now - 3600;
  Attendance pending;
  pending.meeting_id = "m";
  pending.status = AttendanceStatus::pending;
  pending.next_at = now;
  EXPECT_TRUE(attendance_is_due(m, {pending}, now));
  pending.next_at = now + 1;
  EXPECT_FALSE(attendance_is_due(m, {pending}, now));
  for (std::string final_status : {"ready", "unavailable", "none"}) {
    Attendance done = pending;
    done.status = Word<AttendanceStatus>(final_status);
    done.next_at = 0;
    EXPECT_FALSE(attendance_is_due(m, {done}, now)) << final_status;
  }
  m.zoom_id = std::nullopt;
  EXPECT_FALSE(attendance_is_due(m, {}, now));
  m.zoom_id = "1";
  m.status = MeetingStatus::cancelled;
  EXPECT_FALSE(attendance_is_due(m, {}, now));
}

// An empty zoom_id is not rejected before the request; it produces an empty path segment, and the
// record stays pending for a retry.
TEST(AttendanceFetch, EmptyZoomIdAsksForAnEmptySegment) {
  AttendanceFixture f;
  f.ended_meeting("m1", "");
  f.run();
  EXPECT_EQ(f.zoom.requests_to("GET", "/v2/past_meetings//instances").size(), 1u);
  EXPECT_EQ(f.record("m1").status, "pending");
}

// A pass fetches at most ten meetings. Meetings of host-gone, a host the fixture never adds, sort
// first by id but get no record, so they do not use up the ten places. On a second run in the same
// second, m00 to m09 are not due until now + 1800, which leaves room for m10 and m11.
TEST(AttendanceFetch, TenMeetingsPerPassAndReleasedHostsDoNotStarveOthers) {
  AttendanceFixture f;
  // Meetings of a host that was released sort first and would take every place.
  for (int i = 0; i < 10; ++i) {
    f.add_meeting("a-gone-" + std::to_string(i), "host-gone", "9" + std::to_string(i), "confirmed",
                  f.start, f.start + 3600);
  }
  for (int i = 0; i < 12; ++i) {
    f.ended_meeting(fmt::format("m{:02}", i), "8" + std::to_string(i));
  }
  f.run();
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(f.has_record(fmt::format("m{:02}", i)), i < 10) << i;
  }
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(f.has_record("a-gone-" + std::to_string(i)));
  f.run();  // the same second: the first ten wait for their retry time
  EXPECT_TRUE(f.has_record("m10"));
  EXPECT_TRUE(f.has_record("m11"));
  EXPECT_EQ(f.record("m00").attempts, 1);
}

// A uuid that starts with "/" is percent-encoded twice: "/" becomes %2F and then %252F, and "="
// becomes %3D and then %253D.
TEST(AttendanceFetch, SlashedSessionUuidIsEncodedTwice) {
  AttendanceFixture f;
  f.ended_meeting("m1");
  f.zoom.set_instances("85000000001", {{{"uuid", "/ab=="}, {"start_time", at(f.start)}}});
  f.zoom.set_participants("%252Fab%253D%253D", {{{"name", "Dewi"}, {"duration", 600}}});
  f.run();
  EXPECT_EQ(f.record("m1").status, "ready");
  EXPECT_EQ(f.record("m1").participants.at(0).minutes, 10);
}

// Paging stops when a page returns the same next_page_token as the one before, so the third queued
// page is never requested and two rows are kept. In the second fixture, 33 pages hold 9,900 rows
// and 34 hold 10,200, the first count past 10,000, so paging stops there.
TEST(AttendanceFetch, PagingStopsOnRepeatedTokenAndAfterTenThousandRows) {
  AttendanceFixture f;
  f.ended_meeting("m1");
  f.zoom.set_instances("85000000001", {{{"uuid", "s"}, {"start_time", at(f.start)}}});
  const std::string path = "/v2/report/meetings/s/participants";
  auto page = [](std::string token, int rows, int from) {
    json list = json::array();
    for (int i = 0; i < rows; ++i) list.push_back({{"name", "p" + std::to_string(from + i)}});
    return json_response(200, json{{"next_page_token", token}, {"participants", list}}.dump());
  };
  f.zoom.server().once("GET", path, page("t1", 1, 0));
  f.zoom.server().once("GET", path, page("t1", 1, 1));
  f.zoom.server().once("GET", path, page("t2", 1, 2));
  f.run();
  EXPECT_EQ(f.zoom.requests_to("GET", path).size(), 2u);
  EXPECT_EQ(f.record("m1").unique, 2);

  AttendanceFixture g;
  g.ended_meeting("m1");
  g.zoom.set_instances("85000000001", {{{"uuid", "s"}, {"start_time", at(g.start)}}});
  std::vector<json> rows;
  for (int i = 0; i < 10'600; ++i) rows.push_back({{"name", "p" + std::to_string(i)}});
  g.zoom.set_participants("s", rows);
  g.run();
  // 34 pages of 300 carry the count past 10,000; the 35th is never asked for.
  EXPECT_EQ(g.zoom.requests_to("GET", path).size(), 34u);
  EXPECT_EQ(g.record("m1").unique, 10'200);
}

// In demo mode the pass neither writes a record nor sends any request to Zoom.
TEST(AttendanceFetch, PracticeModeDoesNothing) {
  AttendanceFixture f(AppMode::demo);
  f.ended_meeting("m1");
  f.run();
  EXPECT_FALSE(f.has_record("m1"));
  EXPECT_TRUE(f.zoom.requests().empty());
}

}  // namespace
}  // namespace tavro::test
