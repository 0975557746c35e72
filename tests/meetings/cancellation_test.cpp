/*
 * Tests that cancelling one meeting or the rest of a weekly series goes through
 * submit_meeting_cancel and submit_series_cancel as the program would. Each test books and
 * confirms meetings through BookingFixture, then reaches the state it needs by editing stored
 * meetings directly and moving the clock with set_now. Each check compares the answer JSON, the
 * stored operation and meeting statuses, and counts of operation, audit and reservation rows, so a
 * refusal is also shown to write nothing.
 */
#include <gtest/gtest.h>

#include "meetings/booking_fixture.hpp"
#include "meetings/cancellation.hpp"
#include "records/json.hpp"
#include "records/operation.hpp"
#include "store/items.hpp"
#include "store/reservations.hpp"

namespace tavro::test {
namespace {

class Cancellation : public BookingFixture {};

TEST_F(Cancellation, CancellingOneMeeting) {
  const std::string id = book_confirmed("h1", nine(), "Batal");
  auto r = submit_meeting_cancel(pool(), id, "Ani");
  ASSERT_TRUE(r.has_value());
  // An accepted cancel answers "cancelling" with an operation id. The meeting keeps its
  // reservation while the operation is still open.
  EXPECT_EQ((*r)["status"], "cancelling");
  const auto op =
      get_item<Operation>(pool(), "operation", (*r)["operation_id"].get<std::string>()).value();
  EXPECT_EQ(op.action, OperationAction::cancel);
  EXPECT_EQ(dump_json(op.payload), "{\"meeting_id\":\"" + id + "\"}");
  EXPECT_EQ(meeting(id).status, MeetingStatus::cancelling);
  EXPECT_EQ(count("SELECT COUNT(*) FROM reservations WHERE meeting_id=$1", {id}), 1);
  const std::string refusal =
      "Meeting tidak dapat dibatalkan: sedang diproses, berlangsung, atau dikelola di Zoom";
  // A second cancel while the first is still open gets the same refusal as every other state that
  // cannot be cancelled.
  EXPECT_EQ(submit_meeting_cancel(pool(), id, "Ani").error().message, refusal);
  edit_meeting(id, [](Meeting& m) { m.status = MeetingStatus::cancelled; });
  const auto ops = count("SELECT COUNT(*) FROM items WHERE kind='operation'");
  // A meeting that is already cancelled gets a plain cancelled answer and no new operation, so a
  // repeated request is answered rather than refused.
  EXPECT_EQ(dump_json(submit_meeting_cancel(pool(), id, "Ani").value()),
            "{\"status\":\"cancelled\"}");
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='operation'"), ops);
  const std::string live = book_confirmed("h2", nine(), "Live");
  edit_meeting(live, [](Meeting& m) { m.execution = MeetingExecution::live; });
  EXPECT_EQ(submit_meeting_cancel(pool(), live, "Ani").error().status, 409);
  // A live meeting is refused with 409, while an unknown id gets 404.
  EXPECT_EQ(submit_meeting_cancel(pool(), "missing", "Ani").error().status, 404);
}

// Only a confirmed meeting that is neither running nor imported can be cancelled; practice
// meetings are cancelled like any other.
TEST_F(Cancellation, CancellationRefusesWhatItCannotTouch) {
  const std::string refusal =
      "Meeting tidak dapat dibatalkan: sedang diproses, berlangsung, atau dikelola di Zoom";
  const std::string id = book_confirmed("h1", nine(), "Batal Lagi");
  const auto ops = count("SELECT COUNT(*) FROM items WHERE kind='operation'");
  const auto audits = count("SELECT COUNT(*) FROM items WHERE kind='audit'");
  // Each edit starts from a meeting reset to confirmed and app-sourced, so each case breaks
  // exactly one condition. The last case builds the status from the word "Confirmed", and that is
  // refused too.
  for (const auto& edit : std::vector<std::function<void(Meeting&)>>{
           [](Meeting& m) { m.source = MeetingSource::external; },
           [](Meeting& m) { m.status = MeetingStatus::pending; },
           [](Meeting& m) { m.status = MeetingStatus::updating; },
           [](Meeting& m) { m.status = Word<MeetingStatus>("Confirmed"); },
       }) {
    edit_meeting(id, [](Meeting& m) {
      m.status = MeetingStatus::confirmed;
      m.source = MeetingSource::app;
    });
    edit_meeting(id, edit);
    auto r = submit_meeting_cancel(pool(), id, "Ani");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().status, 409);
    EXPECT_EQ(r.error().message, refusal);
  }
  // None of the refusals left an operation or an audit row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='operation'"), ops);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit'"), audits);
  // A demo-sourced meeting that is confirmed is cancelled like any other.
  edit_meeting(id, [](Meeting& m) {
    m.status = MeetingStatus::confirmed;
    m.source = MeetingSource::demo;
  });
  auto r = submit_meeting_cancel(pool(), id, "Ani (ani@example.id)");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(meeting(id).status, MeetingStatus::cancelling);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit' AND body LIKE "
                  "'%Pembatalan dijadwalkan%Batal Lagi%'"),
            1);
}

TEST_F(Cancellation, CancellingWhatIsLeftOfASeries) {
  const std::string series = book_confirmed("h1", nine(), "Seri", weekly(4));
  std::vector<Meeting> dates;
  for (const auto& m : list_items<Meeting>(pool(), "meeting").value()) dates.push_back(m);
  std::sort(dates.begin(), dates.end(),
            [](const Meeting& a, const Meeting& b) { return a.input.start_at < b.input.start_at; });
  // With the clock at the end of the first date, only the three later dates are cancelled. The
  // answer lists their ids in sorted order.
  set_now(dates[0].input.end_at);  // the first date has just ended
  auto r = submit_series_cancel(pool(), series, "Ani");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  std::vector<std::string> later = {dates[1].id, dates[2].id, dates[3].id};
  std::sort(later.begin(), later.end());
  EXPECT_EQ((*r)["meeting_ids"], nlohmann::json(later));
  const auto op =
      get_item<Operation>(pool(), "operation", (*r)["operation_id"].get<std::string>()).value();
  EXPECT_EQ(op.action, OperationAction::cancel_series);
  // The operation payload names the first of the sorted ids together with the series id.
  EXPECT_EQ(nlohmann::json(op.payload)["meeting_id"], later.front());
  EXPECT_EQ(nlohmann::json(op.payload)["series_id"], series);
  EXPECT_EQ(meeting(dates[0].id).status, MeetingStatus::confirmed);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit' AND body LIKE '%3 tanggal%'"), 1);
  // The three dates are now cancelling, so a second series cancel is refused as still being
  // processed.
  EXPECT_EQ(submit_series_cancel(pool(), series, "Ani").error().message,
            "Sebagian tanggal masih diproses. Coba lagi setelah selesai");
  // A meeting id is not taken as a series id.
  EXPECT_EQ(submit_series_cancel(pool(), dates[0].id, "Ani").error().message,
            "Seri meeting tidak ditemukan");
  for (const auto& id : later)
    edit_meeting(id, [](Meeting& m) { m.status = MeetingStatus::cancelled; });
  // Once every later date is cancelled, nothing upcoming is left and the request is refused.
  EXPECT_EQ(submit_series_cancel(pool(), series, "Ani").error().message,
            "Tidak ada tanggal mendatang yang dapat dibatalkan");
}

// A date still being processed refuses the whole series; a running date stays as it is; a date
// that has begun but is not reported running is cancelled with the later ones.
TEST_F(Cancellation, SeriesCancellationSkipsLiveDatesAndWaitsForPendingOnes) {
  const std::string series = book_confirmed("h1", nine(), "Seri Dua", weekly(3));
  std::vector<Meeting> dates = list_items<Meeting>(pool(), "meeting").value();
  std::sort(dates.begin(), dates.end(),
            [](const Meeting& a, const Meeting& b) { return a.input.start_at < b.input.start_at; });
  edit_meeting(dates[2].id, [](Meeting& m) { m.status = MeetingStatus::pending; });
  const auto ops = count("SELECT COUNT(*) FROM items WHERE kind='operation'");
  // A single pending date refuses the whole series and changes no date.
  EXPECT_EQ(submit_series_cancel(pool(), series, "Ani").error().message,
            "Sebagian tanggal masih diproses. Coba lagi setelah selesai");
  EXPECT_EQ(meeting(dates[0].id).status, MeetingStatus::confirmed);
  edit_meeting(dates[2].id, [](Meeting& m) { m.status = MeetingStatus::confirmed; });
  edit_meeting(dates[1].id, [](Meeting& m) { m.execution = MeetingExecution::live; });
  // dates[0] has begun but is not marked live, so it is cancelled with dates[2]. dates[1] is
  // marked live and is left confirmed.
  set_now(dates[0].input.start_at + 600);  // the first date began ten minutes ago
  auto r = submit_series_cancel(pool(), series, "Ani");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  std::vector<std::string> expected = {dates[0].id, dates[2].id};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ((*r)["meeting_ids"], nlohmann::json(expected));
  EXPECT_EQ(meeting(dates[0].id).status, MeetingStatus::cancelling);
  // The cancelled date is stamped with the current clock and has revision 1.
  EXPECT_EQ(meeting(dates[0].id).updated_at, now());
  EXPECT_EQ(meeting(dates[0].id).revision, 1);
  EXPECT_EQ(meeting(dates[1].id).status, MeetingStatus::confirmed);
  // One operation covers the whole series, and all three reservations are still held.
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='operation'"), ops + 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM reservations"), 3);
}

}  // namespace
}  // namespace tavro::test
