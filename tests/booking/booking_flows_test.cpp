/*
 * Exercises the booking flows against BookingFixture's pool: availability listing and its JSON,
 * policy changes, single and series cancellation, completing meeting information, series previews,
 * organisation settings, sync queueing and policy loading. Tests set up state with book_confirmed,
 * which submits and confirms bookings, and edit_meeting, which rewrites a stored meeting directly
 * to reach states the flows would not produce. set_now moves the fixture clock and lock_counter
 * counts the locks taken by requests. Refusals are checked by their status and exact message text.
 */
#include <gtest/gtest.h>

#include "booking/availability.hpp"
#include "booking/cancellation.hpp"
#include "booking/meeting_actions.hpp"
#include "booking/operations.hpp"
#include "booking/org_settings.hpp"
#include "booking/org_time.hpp"
#include "booking/policy.hpp"
#include "booking_fixture.hpp"
#include "records/json.hpp"
#include "records/operation.hpp"
#include "records/org.hpp"
#include "store/items.hpp"
#include "store/reservations.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

// Adds booking helpers to BookingFixture; every write goes through a committed write transaction.
class BookingFlows : public test::BookingFixture {
 protected:
  // Submits a one-hour booking, optionally recurring, and confirms every id in meeting_ids. It
  // returns the series_id for a recurrence and the meeting_id otherwise.
  std::string book_confirmed(const std::string& host_id, std::int64_t start,
                             const std::string& topic,
                             std::optional<Recurrence> rule = std::nullopt) {
    auto s = submission(host_id, start, 3600, topic);
    s.recurrence = rule;
    auto r = submit_booking(place(), s, "x");
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    for (const auto& id : (*r)["meeting_ids"]) confirm(id);
    return rule ? (*r)["series_id"].get<std::string>() : (*r)["meeting_id"].get<std::string>();
  }
  // Reads the meeting, applies edit and stores it, all in one transaction. This lets tests force
  // statuses, sources or execution states directly.
  void edit_meeting(const std::string& id, const std::function<void(Meeting&)>& edit) {
    auto tx = begin_write(pool());
    ASSERT_TRUE(tx.has_value());
    auto m = get_meeting_tx(*tx, id);
    ASSERT_TRUE(m.has_value());
    edit(*m);
    ASSERT_TRUE(put_meeting(*tx, *m).has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }
  std::int64_t nine() const { return next_monday_nine(); }
};

TEST_F(BookingFlows, AvailabilityOrdersHostsAndCountsBookedMinutes) {
  book_confirmed("h2", nine() + 86400, "Sibuk");  // 80 minutes with gaps
  {
    auto tx = begin_write(pool());
    ASSERT_TRUE(tx.has_value());
    // h0 is disabled and must be listed last, with the disabled-account reason.
    ASSERT_TRUE(put_host(*tx,
                         [] {
                           auto h = host("h0");
                           h.enabled = false;
                           return h;
                         }())
                    .has_value());
    // Each of h3's two reservations lasts 90 seconds. Minutes are truncated per reservation, 90
    // seconds to 1 minute each, which gives the h3:2 below.
    ASSERT_TRUE(
        insert_reservation(*tx, "r90a", "m90", {"h3", nine(), nine() + 90, 0, 0}).has_value());
    ASSERT_TRUE(insert_reservation(*tx, "r90b", "m91", {"h3", nine() + 7200, nine() + 7290, 0, 0})
                    .has_value());
    // This reservation ends exactly at now(). It adds nothing, so h4's 10 minutes come only from
    // the one under way.
    ASSERT_TRUE(
        insert_reservation(*tx, "old", "m92", {"h4", now() - 3600, now(), 0, 0}).has_value());
    // Under way: counts in full, 601 seconds truncated to 10 minutes.
    ASSERT_TRUE(insert_reservation(*tx, "running", "m93", {"h4", now() - 600, now() + 1, 0, 0})
                    .has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }
  // The window lies three to four hours after nine with 10 participants. None of the reservations
  // above overlap it, so every enabled host is available. Available hosts are ordered by booked
  // minutes ascending and the disabled host comes last.
  auto list = compute_availability(pool(), {nine() + 3 * 3600, nine() + 4 * 3600, 10, {}});
  ASSERT_TRUE(list.has_value());
  std::vector<std::string> order;
  for (const auto& e : *list) order.push_back(e.host.id + ":" + std::to_string(e.booked_minutes));
  EXPECT_EQ(order, (std::vector<std::string>{"h1:0", "h3:2", "h4:10", "h2:80", "h0:0"}));
  EXPECT_EQ(list->back().reason, "Akun dinonaktifkan");
  EXPECT_EQ(list->front().reason, "Jadwal tersedia dan kapasitas sesuai");
  // The JSON starts each entry with the host object and its connection_id, then available, reason
  // and booked_minutes in that order.
  const std::string json = availability_json(*list);
  EXPECT_TRUE(json.starts_with("[{\"host\":{\"id\":\"h1\",\"connection_id\":\"c1\""));
  EXPECT_NE(json.find("\"available\":true,\"reason\":\"Jadwal tersedia dan kapasitas "
                      "sesuai\",\"booked_minutes\":0}"),
            std::string::npos);

  // True only for a 400 refusal carrying the range-or-participants message.
  const auto bad = [&](std::int64_t s, std::int64_t e, std::int64_t p) {
    auto r = compute_availability(pool(), {s, e, p, {}});
    return !r && r.error().status == 400 &&
           r.error().message == "Rentang waktu atau jumlah peserta tidak valid";
  };
  // A start up to 60 seconds in the past is accepted and 61 is refused. A span of exactly 86400
  // seconds passes, one more fails, and an empty span fails. A start exactly 90 days ahead passes
  // and one second later fails. Zero participants fail.
  EXPECT_FALSE(bad(now() - 60, now() + 3600, 1));
  EXPECT_TRUE(bad(now() - 61, now() + 3600, 1));
  EXPECT_FALSE(bad(nine() + 30, nine() + 30 + 86400, 1));
  EXPECT_TRUE(bad(nine(), nine() + 86401, 1));
  EXPECT_TRUE(bad(nine(), nine(), 1));
  EXPECT_FALSE(bad(now() + 90 * 86400, now() + 90 * 86400 + 60, 1));
  EXPECT_TRUE(bad(now() + 90 * 86400 + 1, now() + 90 * 86400 + 60, 1));
  EXPECT_TRUE(bad(nine(), nine() + 60, 0));
}

// The meeting being edited does not block its own host, yet its reserved time still counts; an
// empty pool answers an empty list; each request moves the lock counter once and writes nothing.
TEST_F(BookingFlows, AvailabilityWithTheEditedMeetingLeftOut) {
  // The one-hour booking counts as 80 booked minutes, as the first availability test notes.
  const std::string id = book_confirmed("h1", nine(), "Diedit");
  const auto counter = lock_counter();
  const auto items_before = count("SELECT COUNT(*) FROM items");
  // This window overlaps h1's booking, so h1 is refused for a clash and moves to the end.
  auto blocked = compute_availability(pool(), {nine() + 1800, nine() + 5400, 10, {}});
  ASSERT_TRUE(blocked.has_value());
  EXPECT_EQ(blocked->back().host.id, "h1");
  EXPECT_EQ(blocked->back().reason, "Bentrok dengan jadwal atau jeda antarmeeting");
  // Leaving out the edited meeting frees h1. Its 80 booked minutes still count, which keeps it
  // last among the available hosts.
  auto left_out = compute_availability(pool(), {nine() + 1800, nine() + 5400, 10, id});
  ASSERT_TRUE(left_out.has_value());
  std::vector<std::string> order;
  for (const auto& e : *left_out) {
    order.push_back(e.host.id + ":" + (e.available ? "ya" : "tidak") + ":" +
                    std::to_string(e.booked_minutes));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"h2:ya:0", "h3:ya:0", "h4:ya:0", "h1:ya:80"}));
  // Two availability requests, two lock counts, and no items written.
  EXPECT_EQ(lock_counter(), counter + 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items"), items_before);

  auto tx = begin_write(pool());
  ASSERT_TRUE(tx.has_value());
  // With every host deleted, availability returns an empty list, serialised as [].
  for (const char* h : {"h1", "h2", "h3", "h4"}) {
    ASSERT_TRUE(tx->run("DELETE FROM items WHERE kind='host' AND id=$1", {std::string_view(h)})
                    .has_value());
  }
  ASSERT_TRUE(tx->commit().has_value());
  auto empty = compute_availability(pool(), {nine(), nine() + 3600, 10, {}});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(availability_json(*empty), "[]");
}

TEST_F(BookingFlows, PolicyGapsFreezeWhileReservationsLieAhead) {
  Policy p{};
  // 121 minutes before is over the 0 to 120 range. The message gives both the gap and the horizon
  // ranges.
  p.before_minutes = 121;
  p.after_minutes = 10;
  p.horizon_days = 90;
  EXPECT_EQ(update_policy(pool(), p, "a").error().message,
            "Jeda 0\u2013120 menit dan horizon 1\u2013180 hari");
  p.before_minutes = 10;
  p.horizon_days = 181;
  EXPECT_EQ(update_policy(pool(), p, "a").error().status, 400);
  p.horizon_days = 180;
  EXPECT_TRUE(update_policy(pool(), p, "a").has_value());
  book_confirmed("h1", nine(), "Aktif");
  EXPECT_TRUE(update_policy(pool(), p, "a").has_value());  // same gaps, horizon only
  p.before_minutes = 5;
  auto refused = update_policy(pool(), p, "a");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().status, 409);
  // The reservation ends an hour after nine plus the 10-minute after gap, so at this moment none
  // lies ahead and the gap change is accepted.
  set_now(nine() + 3600 + 600);  // the reservation ends exactly now
  EXPECT_TRUE(update_policy(pool(), p, "a").has_value());
  EXPECT_EQ(load_policy(pool())->before_minutes, 5);
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM items WHERE kind='audit' AND body LIKE '%Kebijakan diubah%'"), 3);
}

TEST_F(BookingFlows, CancellingOneMeeting) {
  const std::string id = book_confirmed("h1", nine(), "Batal");
  auto r = submit_meeting_cancel(pool(), id, "Ani");
  ASSERT_TRUE(r.has_value());
  // Cancelling queues a cancel operation whose payload names only the meeting, and sets the
  // meeting to cancelling. Its reservation stays in place while cancellation is in progress.
  EXPECT_EQ((*r)["status"], "cancelling");
  const auto op =
      get_item<Operation>(pool(), "operation", (*r)["operation_id"].get<std::string>()).value();
  EXPECT_EQ(op.action, OperationAction::cancel);
  EXPECT_EQ(dump_json(op.payload), "{\"meeting_id\":\"" + id + "\"}");
  EXPECT_EQ(meeting(id).status, MeetingStatus::cancelling);
  EXPECT_EQ(count("SELECT COUNT(*) FROM reservations WHERE meeting_id=$1", {id}), 1);
  const std::string refusal =
      "Meeting tidak dapat dibatalkan: sedang diproses, berlangsung, atau dikelola di Zoom";
  // A meeting already cancelling is refused with the same text used for any state that cannot be
  // cancelled.
  EXPECT_EQ(submit_meeting_cancel(pool(), id, "Ani").error().message, refusal);
  edit_meeting(id, [](Meeting& m) { m.status = MeetingStatus::cancelled; });
  const auto ops = count("SELECT COUNT(*) FROM items WHERE kind='operation'");
  // An already cancelled meeting answers cancelled again without queueing another operation.
  EXPECT_EQ(dump_json(submit_meeting_cancel(pool(), id, "Ani").value()),
            "{\"status\":\"cancelled\"}");
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='operation'"), ops);
  const std::string live = book_confirmed("h2", nine(), "Live");
  edit_meeting(live, [](Meeting& m) { m.execution = MeetingExecution::live; });
  EXPECT_EQ(submit_meeting_cancel(pool(), live, "Ani").error().status, 409);
  EXPECT_EQ(submit_meeting_cancel(pool(), "missing", "Ani").error().status, 404);
}

// Only a confirmed meeting that is neither running nor imported can be cancelled; practice
// meetings are cancelled like any other.
TEST_F(BookingFlows, CancellationRefusesWhatItCannotTouch) {
  const std::string refusal =
      "Meeting tidak dapat dibatalkan: sedang diproses, berlangsung, atau dikelola di Zoom";
  const std::string id = book_confirmed("h1", nine(), "Batal Lagi");
  const auto ops = count("SELECT COUNT(*) FROM items WHERE kind='operation'");
  const auto audits = count("SELECT COUNT(*) FROM items WHERE kind='audit'");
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
  // Refusals leave no operation and no audit behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='operation'"), ops);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit'"), audits);
  edit_meeting(id, [](Meeting& m) {
    m.status = MeetingStatus::confirmed;
    // A demo-source meeting is cancelled like an app one, and its audit body names the topic.
    m.source = MeetingSource::demo;
  });
  auto r = submit_meeting_cancel(pool(), id, "Ani (ani@example.id)");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(meeting(id).status, MeetingStatus::cancelling);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit' AND body LIKE "
                  "'%Pembatalan dijadwalkan%Batal Lagi%'"),
            1);
}

TEST_F(BookingFlows, CancellingWhatIsLeftOfASeries) {
  // weekly(4) gives four dates a week apart. They are sorted by start time, because list_items
  // does not promise an order.
  const std::string series = book_confirmed("h1", nine(), "Seri", weekly(4));
  std::vector<Meeting> dates;
  for (const auto& m : list_items<Meeting>(pool(), "meeting").value()) dates.push_back(m);
  std::sort(dates.begin(), dates.end(),
            [](const Meeting& a, const Meeting& b) { return a.input.start_at < b.input.start_at; });
  // The first date has ended, so only the three later ones are cancelled. meeting_ids lists them
  // in sorted id order, and the payload's meeting_id is the first of these.
  set_now(dates[0].input.end_at);  // the first date has just ended
  auto r = submit_series_cancel(pool(), series, "Ani");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  std::vector<std::string> later = {dates[1].id, dates[2].id, dates[3].id};
  std::sort(later.begin(), later.end());
  EXPECT_EQ((*r)["meeting_ids"], nlohmann::json(later));
  const auto op =
      get_item<Operation>(pool(), "operation", (*r)["operation_id"].get<std::string>()).value();
  EXPECT_EQ(op.action, OperationAction::cancel_series);
  EXPECT_EQ(op.payload["meeting_id"], later.front());
  EXPECT_EQ(op.payload["series_id"], series);
  EXPECT_EQ(meeting(dates[0].id).status, MeetingStatus::confirmed);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit' AND body LIKE '%3 tanggal%'"), 1);
  // The later dates are now cancelling, which counts as still in progress and refuses a second
  // series cancel.
  EXPECT_EQ(submit_series_cancel(pool(), series, "Ani").error().message,
            "Sebagian tanggal masih diproses. Coba lagi setelah selesai");
  // A meeting id is not a series id, so the series is not found.
  EXPECT_EQ(submit_series_cancel(pool(), dates[0].id, "Ani").error().message,
            "Seri meeting tidak ditemukan");
  for (const auto& id : later)
    edit_meeting(id, [](Meeting& m) { m.status = MeetingStatus::cancelled; });
  EXPECT_EQ(submit_series_cancel(pool(), series, "Ani").error().message,
            "Tidak ada tanggal mendatang yang dapat dibatalkan");
}

// A date still being processed refuses the whole series; a running date stays as it is; a date
// that has begun but is not reported running is cancelled with the later ones.
TEST_F(BookingFlows, SeriesCancellationSkipsLiveDatesAndWaitsForPendingOnes) {
  const std::string series = book_confirmed("h1", nine(), "Seri Dua", weekly(3));
  std::vector<Meeting> dates = list_items<Meeting>(pool(), "meeting").value();
  std::sort(dates.begin(), dates.end(),
            [](const Meeting& a, const Meeting& b) { return a.input.start_at < b.input.start_at; });
  // One pending date refuses the whole series. The first date stays confirmed, so nothing is
  // cancelled partway.
  edit_meeting(dates[2].id, [](Meeting& m) { m.status = MeetingStatus::pending; });
  const auto ops = count("SELECT COUNT(*) FROM items WHERE kind='operation'");
  EXPECT_EQ(submit_series_cancel(pool(), series, "Ani").error().message,
            "Sebagian tanggal masih diproses. Coba lagi setelah selesai");
  EXPECT_EQ(meeting(dates[0].id).status, MeetingStatus::confirmed);
  edit_meeting(dates[2].id, [](Meeting& m) { m.status = MeetingStatus::confirmed; });
  edit_meeting(dates[1].id, [](Meeting& m) { m.execution = MeetingExecution::live; });
  // The first date began ten minutes ago but is not marked live, so it is cancelled with the
  // third. The live second date keeps confirmed.
  set_now(dates[0].input.start_at + 600);  // the first date began ten minutes ago
  auto r = submit_series_cancel(pool(), series, "Ani");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  std::vector<std::string> expected = {dates[0].id, dates[2].id};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ((*r)["meeting_ids"], nlohmann::json(expected));
  EXPECT_EQ(meeting(dates[0].id).status, MeetingStatus::cancelling);
  // The cancelled date is stamped with the current time and its revision goes from 0 to 1.
  EXPECT_EQ(meeting(dates[0].id).updated_at, now());
  EXPECT_EQ(meeting(dates[0].id).revision, 1);
  EXPECT_EQ(meeting(dates[1].id).status, MeetingStatus::confirmed);
  // One operation covers the whole series, and all three reservations remain while it runs.
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='operation'"), ops + 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM reservations"), 3);
}

// Completion stores the trimmed texts; only "reviewed" clears the review mark, and the audit
// action says which of the two it was. Imported and running meetings may be completed.
TEST_F(BookingFlows, InformationCompletionLabelsAndReviewMark) {
  const std::string id = book_confirmed("h1", nine(), "Impor");
  edit_meeting(id, [](Meeting& m) {
    m.source = MeetingSource::external;
    m.execution = MeetingExecution::live;
    m.needs_review = true;
  });
  set_now(now() + 60);
  // Fields in order: division, requester, contact, PIC, participants, reviewed. Requester and PIC
  // are stored trimmed. With reviewed false, needs_review stays set.
  MeetingInfoUpdate info{"Keuangan", " Sari ", "", "Budi ", 7, false};
  auto done = complete_meeting_info(pool(), id, info, "Ani (ani@example.id)");
  ASSERT_TRUE(done.has_value()) << done.error().message;
  EXPECT_TRUE(done->needs_review);
  EXPECT_EQ(done->input.requester, "Sari");
  EXPECT_EQ(done->input.pic, "Budi");
  EXPECT_EQ(done->input.contact, "");
  EXPECT_EQ(done->input.participants, 7);
  EXPECT_EQ(done->updated_at, now());
  EXPECT_EQ(meeting(id), *done);
  // reviewed true clears the mark. The second audit uses the reviewed action instead of the
  // completion one, so each text appears once.
  info.reviewed = true;
  ASSERT_TRUE(complete_meeting_info(pool(), id, info, "Ani (ani@example.id)").has_value());
  EXPECT_FALSE(meeting(id).needs_review);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit' AND body LIKE "
                  "'%Informasi meeting dilengkapi%'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit' AND body LIKE "
                  "'%Meeting ditinjau%'"),
            1);
  const std::string refusal = "Lengkapi divisi, pemohon, dan PIC; peserta minimal 1";
  // Refused each in turn: a blank division, zero participants, and a 101-character PIC.
  for (const auto& bad : {MeetingInfoUpdate{"  ", "Ani", "", "Budi", 5, false},
                          MeetingInfoUpdate{"HR", "Ani", "", "Budi", 0, false},
                          MeetingInfoUpdate{"HR", "Ani", "", std::string(101, 'p'), 5, false}}) {
    EXPECT_EQ(complete_meeting_info(pool(), id, bad, "a").error().message, refusal);
  }
  EXPECT_TRUE(complete_meeting_info(pool(), id,
                                    MeetingInfoUpdate{"HR", "Ani", "", "Budi", 100000, false}, "a")
                  .has_value());
  EXPECT_EQ(complete_meeting_info(pool(), "tidak-ada", info, "a").error().status, 404);
  edit_meeting(id, [](Meeting& m) { m.status = MeetingStatus::cancelled; });
  EXPECT_EQ(complete_meeting_info(pool(), id, info, "a").error().status, 409);
}

TEST_F(BookingFlows, SeriesPreviewReportsTheFirstBlockedDatePerHost) {
  // The blocking booking falls on the third weekly date, so h2's reason names that date.
  book_confirmed("h2", nine() + 14 * 86400, "Penghalang");
  {
    auto tx = begin_write(pool());
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(put_host(*tx,
                         [] {
                           auto h = host("h0");
                           h.enabled = false;
                           return h;
                         }())
                    .has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }
  const auto counter = lock_counter();
  auto preview = preview_series(pool(), nine(), nine() + 3600, 10, weekly(4));
  ASSERT_TRUE(preview.has_value()) << preview.error().message;
  // One preview, one lock, however many dates it checks.
  EXPECT_EQ(lock_counter(), counter + 1);
  const auto doc = nlohmann::json::parse(*preview);
  std::vector<std::string> hosts;
  for (const auto& e : doc["hosts"])
    hosts.push_back(e["host"]["id"].get<std::string>() + "|" + e["reason"].get<std::string>());
  // Available hosts come first. Each unavailable host reports only its first blocked date,
  // prefixed by the formatted day, with the disabled host before the clashing one.
  EXPECT_EQ(hosts,
            (std::vector<std::string>{
                "h1|Tersedia di semua tanggal", "h3|Tersedia di semua tanggal",
                "h4|Tersedia di semua tanggal", "h0|Rabu, 7 Januari 2026: Akun dinonaktifkan",
                "h2|Rabu, 21 Januari 2026: Bentrok dengan jadwal atau jeda antarmeeting"}));
  ASSERT_EQ(doc["occurrences"].size(), 4u);
  EXPECT_EQ(doc["occurrences"][3]["start_at"], nine() + 21 * 86400);
  // In the preview's host entries, available is written before host.
  EXPECT_TRUE(preview->find("{\"available\":true,\"host\":{\"id\":\"h1\"") != std::string::npos);
  Recurrence bad = weekly(4);
  // An interval of 0 is outside the 1 to 12 range and is refused.
  bad.interval = 0;
  EXPECT_EQ(preview_series(pool(), nine(), nine() + 3600, 10, bad).error().message,
            "Interval pengulangan 1\u201312");
}

// Work-hour refusals come before the slot check of the same date and carry no date prefix of
// their own; a capacity refusal names the first date.
TEST_F(BookingFlows, SeriesPreviewWorkHoursAndCapacity) {
  const auto reasons = [&](std::int64_t participants) {
    auto preview = preview_series(pool(), nine(), nine() + 3600, participants, weekly(4));
    EXPECT_TRUE(preview.has_value()) << (preview ? "" : preview.error().message);
    std::vector<std::string> out;
    if (!preview) return out;
    const auto doc = nlohmann::json::parse(*preview);
    for (const auto& e : doc["hosts"]) {
      out.push_back(e["host"]["id"].get<std::string>() + "|" + e["reason"].get<std::string>());
    }
    return out;
  };
  // Over capacity every host fails on the first date, and that date prefixes the capacity message.
  const std::string capacity = "Rabu, 7 Januari 2026: Kapasitas maksimal 100 peserta";
  EXPECT_EQ(reasons(101), (std::vector<std::string>{"h1|" + capacity, "h2|" + capacity,
                                                    "h3|" + capacity, "h4|" + capacity}));
  // h2 also clashes on the holiday; the holiday text still wins there.
  book_confirmed("h2", nine() + 7 * 86400, "Bentrok di hari libur");
  Org org = default_org();
  // enforce_hours makes the holiday count. Every host then reports the holiday text without a
  // second date prefix.
  org.enforce_hours = true;
  org.holidays = {{"2026-01-14", "Libur Kantor"}};
  ASSERT_TRUE(update_org(pool(), org, "Admin").has_value());
  const std::string holiday = "Rabu, 14 Januari 2026 adalah hari libur (Libur Kantor)";
  EXPECT_EQ(reasons(10), (std::vector<std::string>{"h1|" + holiday, "h2|" + holiday,
                                                   "h3|" + holiday, "h4|" + holiday}));
}

TEST_F(BookingFlows, OrganisationProfileIsNormalisedAndChecked) {
  EXPECT_EQ(get_org_settings(pool())->name, "Kantor");
  Org org = default_org();
  org.name = "  Dinas Kominfo  ";
  // Work days come back sorted without repeats. Holidays are kept once per date, the first name
  // winning, and sorted by date, which is why the second entry here is the December one.
  org.work_days = {5, 1, 1, 3};
  org.holidays = {{"2026-12-25", "Natal"}, {"2026-01-01", "Tahun Baru"}, {"2026-12-25", "Dobel"}};
  auto saved = update_org(pool(), org, "Admin");
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  EXPECT_EQ(saved->name, "Dinas Kominfo");
  EXPECT_EQ(saved->work_days, (std::vector<std::uint8_t>{1, 3, 5}));
  ASSERT_EQ(saved->holidays.size(), 2u);
  EXPECT_EQ(saved->holidays[1].name, "Natal");
  EXPECT_EQ(*get_org_settings(pool()), *saved);

  const auto refusal = [&](const std::function<void(Org&)>& edit) {
    Org o = default_org();
    edit(o);
    auto r = update_org(pool(), o, "Admin");
    return r ? std::string() : r.error().message;
  };
  const std::string hours = "Jam kerja tidak valid; jam selesai harus setelah jam mulai";
  // Both name and timezone are wrong, but the name message is returned, so the name is checked
  // first.
  EXPECT_EQ(refusal([](Org& o) {
              o.name = " ";
              o.timezone = "x";
            }),
            "Nama organisasi wajib diisi (maks. 120 karakter)");
  std::string long_name;
  // 120 two-byte characters are accepted and one more is refused, so the limit counts characters,
  // not bytes.
  for (int i = 0; i < 120; ++i) long_name += "\u00e9";
  EXPECT_EQ(refusal([&](Org& o) { o.name = long_name; }), "");
  EXPECT_EQ(refusal([&](Org& o) { o.name = long_name + "e"; }),
            "Nama organisasi wajib diisi (maks. 120 karakter)");
  // Timezone names must match case: lowercase wib is refused.
  EXPECT_EQ(refusal([](Org& o) { o.timezone = "wib"; }), "Zona waktu harus WIB, WITA, atau WIT");
  // An end equal to the start, a single-digit hour and 24:00 are all refused with the hours
  // message.
  EXPECT_EQ(refusal([](Org& o) { o.work_end = o.work_start; }), hours);
  EXPECT_EQ(refusal([](Org& o) { o.work_start = "7:00"; }), hours);
  EXPECT_EQ(refusal([](Org& o) { o.work_start = "24:00"; }), hours);
  EXPECT_EQ(refusal([](Org& o) { o.work_start = " 7:00"; }), "");
  EXPECT_EQ(refusal([](Org& o) { o.work_days = {}; }), "Pilih minimal satu hari kerja");
  // 0 is not an accepted day number, so a list containing it is refused like an empty one.
  EXPECT_EQ(refusal([](Org& o) { o.work_days = {0, 1}; }), "Pilih minimal satu hari kerja");
  const std::string holidays = "Daftar hari libur tidak valid (tanggal YYYY-MM-DD dan nama wajib)";
  // An impossible calendar date, a blank name and a 101-character name are refused; a
  // 100-character name passes.
  EXPECT_EQ(refusal([](Org& o) { o.holidays = {{"2026-02-30", "x"}}; }), holidays);
  EXPECT_EQ(refusal([](Org& o) { o.holidays = {{"2026-02-03", "  "}}; }), holidays);
  EXPECT_EQ(refusal([](Org& o) {
              o.holidays = {{"2026-02-03", std::string(101, 'n')}};
            }),
            holidays);
  EXPECT_EQ(refusal([](Org& o) { o.holidays = {{"2026-02-03", std::string(100, 'n')}}; }), "");

  auto tx = begin_write(pool());
  ASSERT_TRUE(tx.has_value());
  // The stored org is replaced with JSON missing most fields, and reading it back then fails with
  // the format message.
  ASSERT_TRUE(put_item_text(*tx, "setting", "org", "{\"name\":\"x\"}").has_value());
  ASSERT_TRUE(tx->commit().has_value());
  EXPECT_EQ(get_org_settings(pool()).error().message, "Format data tidak valid");
}

// The 400 holidays are counted after repeated dates are dropped.
TEST_F(BookingFlows, OrganisationHolidayLimitCountsDistinctDates) {
  Org org = default_org();
  for (int i = 0; i < 400; ++i) {
    // 400 consecutive local dates, then a repeat of the first. Repeats are dropped before
    // counting, so this is accepted with 400 holidays.
    org.holidays.push_back({format_local_date("WIB", kStart + i * 86400), "Libur"});
  }
  org.holidays.push_back(org.holidays.front());
  auto saved = update_org(pool(), org, "Admin");
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  EXPECT_EQ(saved->holidays.size(), 400u);
  // Swapping the repeat for a 401st distinct date goes over the limit and is refused.
  org.holidays.back() = {format_local_date("WIB", kStart + 400 * 86400), "Libur"};
  EXPECT_EQ(update_org(pool(), org, "Admin").error().message,
            "Daftar hari libur tidak valid (tanggal YYYY-MM-DD dan nama wajib)");
}

TEST_F(BookingFlows, InformationCompletionAndInvitation) {
  auto booked = submit_booking(place(), submission("h1", nine(), 3600, "Info"), "x");
  ASSERT_TRUE(booked.has_value());
  const std::string id = (*booked)["meeting_id"];
  MeetingInfoUpdate info{"  Keuangan ", "Ani", "", "Budi", 100000, true};
  // Before confirmation, both completing information and fetching the invitation are refused.
  EXPECT_EQ(complete_meeting_info(pool(), id, info, "a").error().message,
            "Informasi dapat dilengkapi setelah meeting terkonfirmasi");
  EXPECT_EQ(invitation_ics(pool(), id).error().message,
            "Undangan tersedia setelah meeting terkonfirmasi");
  confirm(id);
  edit_meeting(id, [](Meeting& m) { m.needs_review = true; });
  auto done = complete_meeting_info(pool(), id, info, "a");
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->input.division, "Keuangan");
  EXPECT_FALSE(done->needs_review);
  EXPECT_EQ(done->revision, 1);
  // A bad participant count gives 400 even for an id that does not exist, so validation runs
  // before the lookup.
  info.participants = 100001;
  EXPECT_EQ(complete_meeting_info(pool(), "missing", info, "a").error().status, 400);
  info.participants = 5;
  // A 200-character contact with a trailing space is refused with 400.
  info.contact = std::string(200, 'c') + " ";
  EXPECT_EQ(complete_meeting_info(pool(), id, info, "a").error().status, 400);
  auto ics = invitation_ics(pool(), id);
  ASSERT_TRUE(ics.has_value());
  // The invitation is an iCalendar text with CRLF line ends, no calendar-name property, and a UID
  // built from the meeting id.
  EXPECT_NE(ics->find("METHOD:PUBLISH\r\n"), std::string::npos);
  EXPECT_EQ(ics->find("X-WR-CALNAME"), std::string::npos);
  EXPECT_NE(ics->find("UID:" + id + "@tavro-meeting"), std::string::npos);
}

TEST_F(BookingFlows, SyncOperationIsQueuedOnce) {
  auto first = enqueue_sync_operation(pool());
  ASSERT_TRUE(first.has_value());
  // While the first sync operation is unfinished, enqueueing returns its id instead of queueing
  // another.
  EXPECT_EQ(enqueue_sync_operation(pool()).value(), *first);
  auto tx = begin_write(pool());
  auto op = get_item<Operation>(*tx, "operation", *first).value();
  op.status = OperationStatus::succeeded;
  ASSERT_TRUE(put_item(*tx, "operation", op.id, op).has_value());
  ASSERT_TRUE(tx->commit().has_value());
  // Once that operation has succeeded, a new one is queued.
  EXPECT_NE(enqueue_sync_operation(pool()).value(), *first);

  // Non-string entries in meeting_ids are skipped. An empty array falls back to meeting_id, and an
  // object with neither gives an empty list.
  EXPECT_EQ(json_meeting_ids({{"meeting_id", "a"}, {"meeting_ids", {1, "b"}}}),
            std::vector<std::string>{"b"});
  EXPECT_EQ(json_meeting_ids({{"meeting_id", "a"}, {"meeting_ids", nlohmann::json::array()}}),
            std::vector<std::string>{"a"});
  EXPECT_TRUE(json_meeting_ids(nlohmann::json::object()).empty());
  EXPECT_EQ(operation_payload_meeting({{"data", {{"topic", "x"}}}}).error().message,
            "Format data tidak valid");
}

// A plain database with no fixture: load_policy returns not_found_error until a policy is stored,
// and the stored JSON keeps the field order shown.
TEST(Policy, HasNoDefaultOfItsOwn) {
  TestDb db;
  auto pool = db.connect();
  EXPECT_EQ(load_policy(*pool).error(), not_found_error());
  auto tx = begin_write(*pool).value();
  ASSERT_TRUE(put_item(tx, "policy", "default", Policy{10, 10, 90}));
  ASSERT_TRUE(tx.commit());
  EXPECT_EQ(get_item_text(*pool, "policy", "default").value(),
            "{\"before_minutes\":10,\"after_minutes\":10,\"horizon_days\":90}");
  EXPECT_EQ(load_policy(*pool).value(), (Policy{10, 10, 90}));
}

}  // namespace
}  // namespace tavro::test
