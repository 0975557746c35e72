// A recurring booking from the booking core to Zoom and back: one recurring Zoom meeting for the
// whole series, its occurrences tied to the booked dates, and a later sync that recognises them.
#include <gtest/gtest.h>

#include "meetings/booking_core.hpp"
#include "queue_fixture.hpp"
#include "worker/operation_queue.hpp"
#include "zoom/meeting_body.hpp"

namespace tavro::test {
namespace {

using test::QueueFixture;

constexpr std::int64_t kMondayNine = 1'800'237'600;  // 2027-01-18 09:00 WIB
constexpr std::int64_t kWeek = 7 * 86'400;

// Counts every occurrence of part in text, searching again from one past each hit, so overlapping
// matches are all counted: "aa" in "aaa" gives 2.
std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Books a weekly series of the given number of dates from kMondayNine through the booking core,
// returns its JSON answer and throws on refusal. The host is first stored with capacity 100,
// health healthy and last_sync at the current clock, because the fixture leaves its health
// unknown.
nlohmann::json book_weekly_series(QueueFixture& f, std::int64_t dates) {
  {
    auto tx = f.write();
    auto host = get_item<Host>(tx, "host", "host-1").value();
    host.capacity = 100;
    host.health = HostHealth::healthy;
    host.last_sync = f.now->load();
    QueueFixture::expect(put_item(tx, "host", host.id, host));
    QueueFixture::expect(tx.commit());
  }
  BookingSubmission s;
  s.input = QueueFixture::input("Rapat mingguan", kMondayNine);
  s.input.division = "IT";
  s.input.requester = "Ani";
  s.input.recording = "none";
  s.input.mute_on_entry = true;
  s.idempotency_key = "key-series";
  Recurrence rule;
  rule.kind = RecurrenceKind::weekly;
  rule.interval = 1;
  rule.count = dates;
  s.recurrence = rule;
  auto answer = submit_booking(BookingPlace{*f.state.pool, false}, s, "Ani (ani@example.id)");
  if (!answer) throw std::runtime_error(answer.error().message);
  return *answer;
}

TEST(SeriesRoad, ASeriesBecomesOneRecurringZoomMeetingWithItsOccurrences) {
  QueueFixture f;
  auto booked = book_weekly_series(f, 3);
  const auto ids = booked["meeting_ids"].get<std::vector<std::string>>();
  const std::string series_id = booked["series_id"];
  ASSERT_EQ(ids.size(), 3u);

  ASSERT_TRUE(process_operation_queue(f.state));
  auto creates = f.zoom.requests_to("POST", "/v2/users/u1/meetings");
  ASSERT_EQ(creates.size(), 1u);
  auto body = nlohmann::json::parse(creates[0].body);
  // Zoom type 8 is a recurring meeting with fixed times, so a single create serves all three
  // dates.
  EXPECT_EQ(body["type"], 8);
  // Nine in the morning at UTC+7 (WIB) is 02:00 UTC; the start is sent in UTC, with the zone named
  // separately.
  EXPECT_EQ(body["start_time"], "2027-01-18T02:00:00Z");
  EXPECT_EQ(body["timezone"], "Asia/Jakarta");
  // Zoom recurrence type 2 is weekly, and Zoom numbers weekdays from Sunday as 1, so "2" is
  // Monday; end_times is the number of dates, 3.
  EXPECT_EQ(body["recurrence"],
            nlohmann::json(
                {{"type", 2}, {"repeat_interval", 1}, {"weekly_days", "2"}, {"end_times", 3}}));
  const std::string agenda = body["agenda"];
  EXPECT_TRUE(agenda.ends_with("\n" + booking_reference_line(series_id))) << agenda;

  std::optional<std::string> zoom_id;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    auto m = f.meeting(ids[i]);
    EXPECT_EQ(m.status, MeetingStatus::confirmed);
    ASSERT_TRUE(m.zoom_id);
    if (!zoom_id) zoom_id = m.zoom_id;
    EXPECT_EQ(m.zoom_id, zoom_id);
    EXPECT_EQ(m.join_url, "https://zoom.example/j/" + *zoom_id);
    // Each booked date is one week after the previous one. Its Zoom occurrence id is that start in
    // milliseconds, so the second date's id is (kMondayNine + 604800) * 1000.
    const std::int64_t start = kMondayNine + static_cast<std::int64_t>(i) * kWeek;
    EXPECT_EQ(m.input.start_at, start);
    EXPECT_EQ(m.occurrence_id, std::to_string(start * 1000));
    EXPECT_FALSE(m.needs_review);
  }
  EXPECT_EQ(f.operation(booked["operation_id"].get<std::string>()).status,
            OperationStatus::succeeded);

  // One invitation covers the whole series, with three bullet lines and three calendar events, one
  // per date.
  auto mails = f.emails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].subject, "Undangan: Rapat mingguan");
  EXPECT_EQ(count_of(mails[0].body, "\n• "), 3u);
  ASSERT_TRUE(mails[0].ics);
  EXPECT_EQ(count_of(*mails[0].ics, "BEGIN:VEVENT"), 3u);
  bool audited = false;
  for (const auto& a : f.audits()) {
    audited = audited || (a.value("action", "") == "Meeting berulang terkonfirmasi" &&
                          a.value("detail", "") == "Rapat mingguan (3 tanggal)");
  }
  EXPECT_TRUE(audited);

  // The next sync finds the occurrences as the booked dates: nothing imported, nothing flagged.
  auto sync = enqueue_sync_operation(*f.state.pool);
  ASSERT_TRUE(sync);
  *f.now += 60;
  ASSERT_TRUE(process_operation_queue(f.state));
  EXPECT_EQ(f.operation(*sync).status, OperationStatus::succeeded) << f.operation(*sync).error;
  // There are still three meetings, all from the app: the sync matched Zoom's occurrences to the
  // booked dates instead of importing them as external meetings.
  auto all = list_items<Meeting>(*f.state.pool, "meeting").value();
  EXPECT_EQ(all.size(), 3u);
  for (const auto& m : all) {
    EXPECT_EQ(m.source, MeetingSource::app) << m.id;
    EXPECT_EQ(m.status, MeetingStatus::confirmed) << m.id;
    EXPECT_FALSE(m.needs_review) << m.id;
  }
  auto host = get_item<Host>(*f.state.pool, "host", "host-1").value();
  EXPECT_EQ(host.health, HostHealth::healthy);
  EXPECT_FALSE(host.unresolved_schedule);
}

}  // namespace
}  // namespace tavro::test
