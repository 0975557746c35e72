/*
 * Tests the pure report helpers. merge_participants folds Zoom report rows into one Participant
 * per person and rounds seconds to minutes. set_attendance_report fills a record's totals and
 * times from the merged list. find_zoom_session and choose_zoom_session read and pick past
 * instances, and session_path_segment encodes a session uuid for a URL path.
 */
#include <gtest/gtest.h>

#include <fmt/chrono.h>

#include "attendance/attendance_report.hpp"
#include "attendance/zoom_reports.hpp"

namespace tavro::test {
namespace {

using nlohmann::json;

// Rows merge by lowercased email when one is present, otherwise by name ignoring case, and the
// first row's name and casing are kept. For Budi, 60 + 30 = 90 s gives 2 minutes, join is the
// earliest time (08:00) and leave the latest (08:20). A name that is not a string and a duration
// that is not an integer count as missing, so the last two rows merge into one nameless "Peserta"
// entry.
TEST(AttendanceMerge, RowsMergePerPersonAndRoundToMinutes) {
  const std::vector<json> rows = {
      {{"name", "Budi"},
       {"user_email", "BUDI@Kantor.ID"},
       {"join_time", "2027-01-15T08:10:00Z"},
       {"leave_time", "2027-01-15T08:20:00Z"},
       {"duration", 60}},
      {{"name", "Budi (HP)"},
       {"user_email", "budi@kantor.id"},
       {"join_time", "2027-01-15T08:00:00Z"},
       {"leave_time", "2027-01-15T08:15:00Z"},
       {"duration", 30}},
      // Merged by name; leave before join counts no seconds; a missing leave is the join.
      {{"name", "ani"},
       {"join_time", "2027-01-15T08:05:00Z"},
       {"leave_time", "2027-01-15T08:04:00Z"}},
      {{"name", "Ani"}, {"join_time", "2027-01-15T08:06:00Z"}, {"duration", 29}},
      {{"user_email", "\u00c9LISE@X.ID"}, {"duration", 30}},
      {{"name", 5}, {"duration", "90"}},
      {{"duration", 3.5}},
  };
  auto people = merge_participants(rows);
  ASSERT_EQ(people.size(), 4u);
  // 90 s -> 2, 30 s -> 1, 29 s -> 0; equal minutes by name in byte order.
  EXPECT_EQ(people[0], (Participant{"Budi", "budi@kantor.id", 1'800'000'000, 1'800'001'200, 2}));
  EXPECT_EQ(people[1].name, "Peserta");
  EXPECT_EQ(people[1].email, "\u00e9lise@x.id");
  EXPECT_EQ(people[1].minutes, 1);
  EXPECT_EQ(people[2].name, "Peserta");
  EXPECT_EQ(people[2].email, "");
  EXPECT_EQ(people[2].minutes, 0);
  EXPECT_EQ(people[2].join, 0);
  EXPECT_EQ(people[3], (Participant{"ani", "", 1'800'000'300, 1'800'000'360, 0}));
}

// Minutes round half away from zero: 90 s is 1.5, which gives 2; 89 gives 1; -30 gives -1; -29
// gives 0. The list sorts by minutes, largest first, then by name in byte order, so "Bob" comes
// before "alice".
TEST(AttendanceMerge, RoundingAndOrder) {
  struct Case {
    std::int64_t seconds, minutes;
  };
  for (auto c : {Case{89, 1}, Case{90, 2}, Case{29, 0}, Case{30, 1}, Case{-30, -1}, Case{-29, 0},
                 Case{0, 0}}) {
    auto people = merge_participants({{{"name", "x"}, {"duration", c.seconds}}});
    EXPECT_EQ(people.at(0).minutes, c.minutes) << c.seconds;
  }
  auto people = merge_participants({{{"name", "alice"}, {"duration", 60}},
                                    {{"name", "Bob"}, {"duration", 60}},
                                    {{"name", "Zed"}, {"duration", 120}}});
  ASSERT_EQ(people.size(), 3u);
  EXPECT_EQ(people[0].name, "Zed");
  EXPECT_EQ(people[1].name, "Bob");
  EXPECT_EQ(people[2].name, "alice");
}

// unique counts people and total_minutes sums their minutes (2 + 1 = 3). With no join times,
// actual_start stays empty while actual_end is 0. An empty list clears actual_end and resets the
// counts.
TEST(AttendanceMerge, ReportTotals) {
  Attendance record;
  set_attendance_report(
      record, "u",
      merge_participants({{{"name", "a"}, {"duration", 120}}, {{"name", "b"}, {"duration", 60}}}),
      77);
  EXPECT_EQ(record.unique, 2);
  EXPECT_EQ(record.total_minutes, 3);
  EXPECT_EQ(record.actual_start, std::nullopt);  // nobody has a join time
  EXPECT_EQ(record.actual_end, 0);
  EXPECT_EQ(record.fetched_at, 77);

  set_attendance_report(record, "u", {}, 78);
  EXPECT_EQ(record.actual_end, std::nullopt);
  EXPECT_EQ(record.unique, 0);
}

// Entries whose uuid is not a string are dropped, and a missing start_time reads as 0. A meetings
// member that is not a list gives no sessions. Sessions more than 10,800 s before start are
// rejected, and 10,800 exactly is still accepted. Of "before" and "after", both 60 s away, the one
// earlier in the list wins.
TEST(ZoomSessions, ReadingAndChoosing) {
  const std::int64_t start = 1'800'000'000, end = start + 3600;
  auto at = [](std::int64_t s) {
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", std::chrono::sys_seconds{std::chrono::seconds{s}});
  };
  json answer = {{"meetings",
                  {{{"uuid", "early"}, {"start_time", at(start - 10'801)}},
                   {{"uuid", 7}, {"start_time", at(start)}},
                   {{"uuid", "edge"}, {"start_time", at(start - 10'800)}},
                   {{"uuid", "before"}, {"start_time", at(start - 60)}},
                   {{"uuid", "after"}, {"start_time", at(start + 60)}},
                   {{"uuid", "nostart"}}}}};
  auto sessions = find_zoom_session(answer);
  ASSERT_EQ(sessions.size(), 5u);
  EXPECT_EQ(sessions[4].start, 0);
  EXPECT_EQ(choose_zoom_session(sessions, start, end)->uuid, "before");
  std::swap(sessions[2], sessions[3]);
  EXPECT_EQ(choose_zoom_session(sessions, start, end)->uuid, "after");
  EXPECT_EQ(choose_zoom_session({sessions[0], sessions[1]}, start, end)->uuid, "edge");
  EXPECT_FALSE(choose_zoom_session({sessions[0]}, start, end));
  EXPECT_TRUE(find_zoom_session(json::array()).empty());
  EXPECT_TRUE(find_zoom_session({{"meetings", {{"uuid", "x"}}}}).empty());
}

// Only a uuid that starts with "/" or contains "//" is encoded twice; any other slash, as in
// "a/b/c", is encoded once.
TEST(ZoomSessions, PathSegmentOfSlashedUuids) {
  EXPECT_EQ(session_path_segment("/ab=="), "%252Fab%253D%253D");
  EXPECT_EQ(session_path_segment("a//b"), "a%252F%252Fb");
  EXPECT_EQ(session_path_segment("a/b/c"), "a%2Fb%2Fc");
  EXPECT_EQ(session_path_segment("plain"), "plain");
}

}  // namespace
}  // namespace tavro::test
