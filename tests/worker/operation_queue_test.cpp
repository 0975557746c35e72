/*
 * Drives the worker's operation queue against a QueueFixture that holds a fake Zoom server, an
 * adjustable clock (f.now) and store helpers. Each test seeds meetings, reservations (holds) and
 * operations in a write transaction. It then calls process_operation_queue,
 * settle_failed_operation, settle_interrupted_operations or finish_operation. Finally it reads
 * back operation and meeting status, holds, mails and audit entries. As the tests here show, a
 * call to process_operation_queue takes at most one due operation and settles stale processing
 * ones on the way. Failures are settled by the kind of Zoom answer, and completions decide the
 * mails and audits.
 */
#include "worker/operation_queue.hpp"

#include <gtest/gtest.h>

#include "core/rfc3339.hpp"
#include "queue_fixture.hpp"
#include "worker/failure_settling.hpp"
#include "worker/operation_completion.hpp"
#include "zoom/meeting_body.hpp"

namespace tavro::test {
namespace {

using test::QueueFixture;

// The size check comes first so substr never starts past the end; an empty tail always matches.
bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

TEST(OperationQueue, BookingReachesZoomAndIsConfirmedWithInvitation) {
  QueueFixture f;
  f.book("m1", "op-1");
  // book queues a create operation for m1 whose hold carries the operation's id, and this one call
  // takes it and asks Zoom to create the meeting for user u1.
  ASSERT_TRUE(process_operation_queue(f.state));

  auto creates = f.zoom.requests_to("POST", "/v2/users/u1/meetings");
  ASSERT_EQ(creates.size(), 1u);
  auto body = nlohmann::json::parse(creates[0].body);
  // The agenda must end with m1's booking reference line, tying the Zoom meeting back to the
  // booking.
  EXPECT_TRUE(ends_with(body["agenda"].get<std::string>(), booking_reference_line("m1")));

  auto m = f.meeting("m1");
  EXPECT_EQ(m.status, MeetingStatus::confirmed);
  ASSERT_TRUE(m.zoom_id);
  ASSERT_TRUE(f.zoom.meeting(*m.zoom_id));
  EXPECT_EQ(m.join_url, "https://zoom.example/j/" + *m.zoom_id);
  // The reservation made under op-1 stays as the confirmed meeting's hold.
  EXPECT_EQ(f.holds("m1"), std::vector<std::string>{"op-1"});

  auto op = f.operation("op-1");
  EXPECT_EQ(op.status, OperationStatus::succeeded);
  EXPECT_EQ(op.attempts, 1);
  EXPECT_EQ(op.error, "");

  auto mails = f.emails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].to, std::vector<std::string>{"tamu@example.com"});
  EXPECT_EQ(mails[0].subject, "Undangan: Rapat m1");
  EXPECT_NE(mails[0].body.find("Gabung Zoom: https://zoom.example/j/" + *m.zoom_id),
            std::string::npos);
  EXPECT_NE(mails[0].body.find("Akun Zoom: Akun A\nPIC: Budi\n"), std::string::npos);
  EXPECT_TRUE(ends_with(mails[0].body,
                        "Pesan otomatis dari Tavro Meeting Kantor. Balas ke IT "
                        "Support bila ada pertanyaan."));
  // An invitation carries an ICS REQUEST; cancellations further down carry CANCEL instead.
  EXPECT_EQ(mails[0].ics_method, "REQUEST");
  ASSERT_TRUE(mails[0].ics);
  EXPECT_NE(mails[0].ics->find("BEGIN:VEVENT"), std::string::npos);
  EXPECT_TRUE(f.audited("Meeting terkonfirmasi"));

  // Nothing is left to take.
  ASSERT_TRUE(process_operation_queue(f.state));
  EXPECT_EQ(f.zoom.requests_to("POST", "/v2/users/u1/meetings").size(), 1u);
}

TEST(OperationQueue, PracticeModeConfirmsWithoutZoom) {
  // In demo mode no request reaches Zoom; the meeting is confirmed without zoom_id or join_url,
  // and the mail's join line says so.
  QueueFixture f(AppMode::demo);
  f.book("m1", "op-1");
  ASSERT_TRUE(process_operation_queue(f.state));
  EXPECT_TRUE(f.zoom.requests().empty());
  auto m = f.meeting("m1");
  EXPECT_EQ(m.status, MeetingStatus::confirmed);
  EXPECT_FALSE(m.zoom_id);
  EXPECT_FALSE(m.join_url);
  auto mails = f.emails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].body.find("Gabung Zoom: Mode latihan — tidak ada link Zoom asli"),
            std::string::npos);
}

TEST(OperationQueue, PracticeSyncMarksEveryHostHealthyWithoutZoom) {
  QueueFixture f(AppMode::demo);
  {
    auto tx = f.write();
    Host orphan;
    orphan.id = "host-2";
    orphan.connection_id = "conn-gone";
    orphan.name = "Akun B";
    orphan.zoom_user_id = "u2";
    orphan.health = HostHealth::error;
    orphan.last_sync = 5;
    // host-2's connection does not exist and its health starts as error, yet practice sync still
    // marks it healthy.
    QueueFixture::expect(put_item(tx, "host", orphan.id, orphan));
    QueueFixture::expect(tx.commit());
  }
  auto id = enqueue_sync_operation(*f.state.pool);
  ASSERT_TRUE(id);
  *f.now += 7;
  // The clock moved 7 seconds after queueing, so last_sync equal to now shows the stamp is taken
  // when the sync runs.
  ASSERT_TRUE(process_operation_queue(f.state));
  EXPECT_EQ(f.operation(*id).status, OperationStatus::succeeded);
  EXPECT_EQ(f.operation(*id).error, "");
  for (const auto& host : list_items<Host>(*f.state.pool, "host").value()) {
    EXPECT_EQ(host.health, HostHealth::healthy) << host.id;
    EXPECT_EQ(host.last_sync, f.now->load()) << host.id;
  }
  EXPECT_TRUE(f.audits().empty());
  EXPECT_TRUE(f.zoom.requests().empty());
}

TEST(OperationQueue, ZoomFailuresAreSettledByStatus) {
  const std::string refused =
      "Zoom menolak permintaan. Periksa pengaturan meeting, kebijakan akun, dan alternative host";
  const std::string limited = "Batas API Zoom tercapai; pekerjaan akan dicoba kembali";
  const std::string dropped = "Koneksi ke Zoom terputus; hasil perlu diverifikasi";
  struct Case {
    std::uint16_t status;  // 0: Zoom cannot be reached
    std::optional<std::string> retry_after;
    std::string op_status;
    std::int64_t next_delay;  // for a requeue
    std::string meeting_status;
    std::size_t holds;
    std::string error;
    std::string body = R"({"code":1,"message":"Ditolak Zoom"})";
  };
  // Worked Retry-After delays for 429: "5" and "-4" give 30, "+45" gives 45, "100000" and "86401"
  // are capped at 86400, and both an absent value and a date-form value give 60. Other statuses
  // never requeue: 400 and 404 fail the meeting and drop its hold, while 503, an unreachable Zoom
  // and an unreadable or id-less 201 leave the operation uncertain with the hold kept.
  const std::vector<Case> cases = {
      {429, "5", "queued", 30, "pending", 1, limited},
      {429, "30", "queued", 30, "pending", 1, limited},
      {429, "+45", "queued", 45, "pending", 1, limited},
      {429, "100000", "queued", 86'400, "pending", 1, limited},
      {429, "86401", "queued", 86'400, "pending", 1, limited},
      {429, std::nullopt, "queued", 60, "pending", 1, limited},
      {429, "-4", "queued", 30, "pending", 1, limited},
      {429, "Wed, 21 Oct 2026 07:28:00 GMT", "queued", 60, "pending", 1, limited},
      {400, std::nullopt, "failed", 0, "failed", 0, refused},
      {404, std::nullopt, "failed", 0, "failed", 0,
       "Meeting atau pengguna tidak ditemukan di Zoom"},
      {503, std::nullopt, "uncertain", 0, "pending", 1,
       "Layanan Zoom bermasalah; hasil perlu diverifikasi"},
      {0, std::nullopt, "uncertain", 0, "pending", 1, dropped},
      // A success that cannot be read, or that names no meeting, may still have made one.
      {201, std::nullopt, "uncertain", 0, "pending", 1, dropped, "ok"},
      {201, std::nullopt, "uncertain", 0, "pending", 1, dropped, R"({"join_url":"x"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.status << " " << c.retry_after.value_or("-") << " " << c.body);
    // Each case gets a fresh fixture, so one case's canned answer or clock cannot leak into the
    // next.
    QueueFixture f;
    f.book("m1", "op-1");
    if (c.status == 0) {
      test::FakeHttpServer gone;
      // The server is destroyed at the end of this block, leaving api_base pointing at an address
      // where nothing listens.
      f.state.zoom->api_base = gone.base_url();
    } else {
      Response answer = json_response(c.status, c.body);
      if (c.retry_after) answer.headers.add("Retry-After", *c.retry_after);
      // once answers only the first create call with the canned response.
      f.zoom.server().once("POST", "/v2/users/u1/meetings", answer);
    }
    ASSERT_TRUE(process_operation_queue(f.state));

    auto op = f.operation("op-1");
    EXPECT_EQ(op.status, c.op_status);
    EXPECT_EQ(op.error, c.error);
    EXPECT_EQ(op.attempts, 1);
    if (c.op_status == "queued") {
      // A requeue counts its delay from the current clock: with delay 45, next_at is now + 45.
      EXPECT_EQ(op.next_at, f.now->load() + c.next_delay);
    }
    EXPECT_EQ(f.meeting("m1").status, c.meeting_status);
    EXPECT_EQ(f.holds("m1").size(), c.holds);
    // Every case, whatever its outcome, leaves the same attention audit and sends no mail.
    EXPECT_TRUE(f.audited("Integrasi perlu perhatian"));
    EXPECT_TRUE(f.emails().empty());
  }
}

TEST(OperationQueue, RequeuedOperationWaitsForItsTime) {
  QueueFixture f;
  f.book("m1", "op-1");
  Response limited = json_response(429, R"({"code":429,"message":"Terlalu banyak"})");
  limited.headers.add("Retry-After", "120");
  f.zoom.server().once("POST", "/v2/users/u1/meetings", limited);
  ASSERT_TRUE(process_operation_queue(f.state));
  // The second call comes before the 120 seconds have passed, so the operation must stay queued
  // and untouched.
  ASSERT_TRUE(process_operation_queue(f.state));
  EXPECT_EQ(f.operation("op-1").status, OperationStatus::queued);
  *f.now += 120;
  // After the clock moves 120 seconds the operation is due again; the canned 429 has been used up,
  // so the fake's normal create succeeds on attempt 2.
  ASSERT_TRUE(process_operation_queue(f.state));
  auto op = f.operation("op-1");
  EXPECT_EQ(op.status, OperationStatus::succeeded);
  EXPECT_EQ(op.attempts, 2);
}

TEST(OperationQueue, TakesOldestDueByIdAndEndsStuckOperations) {
  QueueFixture f;
  {
    auto tx = f.write();
    auto m1 = f.put_meeting_with_hold(tx, "m1", "pending", "op-b");
    // m2 gets its own start time, so the two bookings do not share a slot.
    auto m2 = f.put_meeting_with_hold(tx, "m2", "pending", "op-a", 1'800'200'000);
    auto payload = [](const Meeting& m) {
      return nlohmann::json{{"meeting_id", m.id}, {"data", meeting_input_to_value(m.input)}};
    };
    f.queue(tx, "op-b", "create", payload(m1));
    f.queue(tx, "op-a", "create", payload(m2));
    auto later = f.queue(tx, "op-0", "create", payload(m1));
    // op-0's id sorts first, but its next_at is 50 seconds ahead, so it is not due and is skipped.
    later.next_at = *f.now + 50;
    QueueFixture::expect(put_operation(tx, later));
    // The ages straddle the stuck limit: op-s at 1000 s and op-t at 901 s are past it, while op-u
    // at exactly 900 s is not.
    auto stuck =
        new_operation("op-s", OperationAction::update,
                      nlohmann::json{{"meeting_id", "m1"}}.get<OperationPayload>(), *f.now - 1000);
    stuck.status = OperationStatus::processing;
    QueueFixture::expect(put_operation(tx, stuck));
    auto stuck_sync =
        new_operation("op-t", OperationAction::sync, OperationPayload{}, *f.now - 901);
    stuck_sync.status = OperationStatus::processing;
    QueueFixture::expect(put_operation(tx, stuck_sync));
    auto fresh =
        new_operation("op-u", OperationAction::update,
                      nlohmann::json{{"meeting_id", "m1"}}.get<OperationPayload>(), *f.now - 900);
    fresh.status = OperationStatus::processing;
    QueueFixture::expect(put_operation(tx, fresh));
    QueueFixture::expect(tx.commit());
  }
  // Only one operation is taken per call: op-a runs and op-b stays queued, so among due operations
  // with the same time the lower id comes first.
  ASSERT_TRUE(process_operation_queue(f.state));
  EXPECT_EQ(f.operation("op-a").status, OperationStatus::succeeded);
  EXPECT_EQ(f.operation("op-b").status, OperationStatus::queued);
  EXPECT_EQ(f.operation("op-0").status, OperationStatus::queued);
  auto stuck = f.operation("op-s");
  // A stuck update becomes uncertain, because Zoom may have applied it, whereas the stuck sync
  // below is simply failed.
  EXPECT_EQ(stuck.status, OperationStatus::uncertain);
  EXPECT_EQ(stuck.error, "Proses terhenti; sinkronkan untuk memeriksa hasil di Zoom");
  // Settling a stuck operation does not restamp updated_at, which keeps its value from 1000
  // seconds ago.
  EXPECT_EQ(stuck.updated_at, f.now->load() - 1000);
  EXPECT_EQ(f.operation("op-t").status, OperationStatus::failed);
  EXPECT_EQ(f.operation("op-u").status, OperationStatus::processing);
}

// At start nothing can still be working on a `processing` operation, however young: each is
// settled as the stuck rule would, and one sync is queued to find out what became of them.
TEST(OperationQueue, StartSettlesWhatTheLastProgramLeftProcessing) {
  QueueFixture f;
  // With nothing left processing, settling returns 0 and queues no sync.
  EXPECT_EQ(settle_interrupted_operations(f.state).value(), 0);
  EXPECT_TRUE(f.operations().empty()) << "no sync without anything to settle";
  {
    auto tx = f.write();
    auto m1 = f.put_meeting_with_hold(tx, "m1", "pending", "op-q");
    f.queue(tx, "op-q", "create",
            {{"meeting_id", "m1"}, {"data", meeting_input_to_value(m1.input)}});
    // Both operations are only 5 seconds old, far under the stuck limit, yet at start they are
    // settled all the same.
    for (auto [id, action] :
         {std::pair{"op-c", OperationAction::create}, std::pair{"op-s", OperationAction::sync}}) {
      auto op = new_operation(
          id, action, nlohmann::json{{"meeting_id", "m1"}}.get<OperationPayload>(), *f.now - 5);
      op.status = OperationStatus::processing;
      QueueFixture::expect(put_operation(tx, op));
    }
    QueueFixture::expect(tx.commit());
  }
  // The count is 2: the queued op-q is not settled.
  EXPECT_EQ(settle_interrupted_operations(f.state).value(), 2);
  auto create = f.operation("op-c");
  EXPECT_EQ(create.status, OperationStatus::uncertain);
  EXPECT_EQ(create.error, kStuckText);
  EXPECT_EQ(create.updated_at, f.now->load() - 5);
  EXPECT_EQ(f.operation("op-s").status, OperationStatus::failed);
  EXPECT_EQ(f.operation("op-q").status, OperationStatus::queued);
  int queued_syncs = 0;
  for (const auto& op : f.operations()) {
    queued_syncs += op.action == OperationAction::sync && op.status == OperationStatus::queued;
  }
  // Exactly one new sync is queued to check the two settled operations; the failed op-s does not
  // count because it is no longer queued.
  EXPECT_EQ(queued_syncs, 1);
}

TEST(OperationQueue, MoveCancelsTheEarlierMeetingWithoutSecondMail) {
  QueueFixture f;
  std::string old_zoom = f.zoom.add_meeting("u1", {{"topic", "Lama"}});
  {
    auto tx = f.write();
    auto old = f.put_meeting_with_hold(tx, "m0", "confirmed", "hold-0");
    old.zoom_id = old_zoom;
    QueueFixture::expect(put_meeting(tx, old));
    auto m = f.put_meeting_with_hold(tx, "m1", "pending", "op-1");
    // m1 replaces m0, so confirming m1 turns this booking into a move away from m0.
    m.replaces = "m0";
    QueueFixture::expect(put_meeting(tx, m));
    f.queue(tx, "op-1", "create",
            {{"meeting_id", "m1"}, {"data", meeting_input_to_value(m.input)}});
    QueueFixture::expect(tx.commit());
  }
  ASSERT_TRUE(process_operation_queue(f.state));
  EXPECT_EQ(f.meeting("m1").status, MeetingStatus::confirmed);
  auto old = f.meeting("m0");
  EXPECT_EQ(old.status, MeetingStatus::cancelling);
  // After the move m0 is cancelling and points at m1, and a follow-up cancel of m0 is queued for
  // the next call.
  EXPECT_EQ(old.moved_to, "m1");
  auto mails = f.emails();
  ASSERT_EQ(mails.size(), 1u);
  // A move's mail is the new-link notice, not an invitation.
  EXPECT_EQ(mails[0].subject, "Link baru: Rapat m1");
  EXPECT_TRUE(f.audited("Meeting dipindahkan ke akun lain"));

  // The second call runs the follow-up cancel: the old Zoom meeting is deleted, m0 is cancelled
  // and its hold released, and the mail count stays at 1.
  ASSERT_TRUE(process_operation_queue(f.state));
  EXPECT_FALSE(f.zoom.meeting(old_zoom));
  EXPECT_EQ(f.meeting("m0").status, MeetingStatus::cancelled);
  EXPECT_TRUE(f.holds("m0").empty());
  EXPECT_EQ(f.emails().size(), 1u);
  EXPECT_TRUE(f.audited("Meeting dibatalkan"));
}

TEST(OperationQueue, FailedFollowUpCancelOfMoveNeedsReview) {
  QueueFixture f;
  Operation op;
  {
    auto tx = f.write();
    auto old = f.put_meeting_with_hold(tx, "m0", "cancelling", "hold-0");
    old.moved_to = "m1";
    QueueFixture::expect(put_meeting(tx, old));
    // The moved flag marks this as the follow-up cancel of a move.
    op = f.queue(tx, "op-c", "cancel", {{"meeting_id", "m0"}, {"moved", true}});
    QueueFixture::expect(tx.commit());
  }
  // A 400 refusal of a move's follow-up cancel restores m0 to confirmed, clears moved_to and flags
  // the meeting for review.
  ASSERT_TRUE(settle_failed_operation(ZoomError("Ditolak", 0, 400), f.state, op));
  auto old = f.meeting("m0");
  EXPECT_EQ(old.status, MeetingStatus::confirmed);
  EXPECT_FALSE(old.moved_to);
  EXPECT_TRUE(old.needs_review);
  EXPECT_EQ(f.operation("op-c").status, OperationStatus::failed);
}

TEST(OperationQueue, SettlingOverAVanishedMeetingKeepsNothing) {
  QueueFixture f;
  Operation op;
  {
    auto tx = f.write();
    f.put_meeting_with_hold(tx, "s0", "pending", "hold-0");
    op = f.queue(tx, "op-s", "create_series",
                 {{"meeting_id", "s0"}, {"meeting_ids", {"s0", "gone"}}, {"series_id", "x"}});
    op.status = OperationStatus::processing;
    QueueFixture::expect(put_operation(tx, op));
    QueueFixture::expect(tx.commit());
  }
  auto r = settle_failed_operation(ZoomError("Ditolak", 0, 400), f.state, op);
  // Settling fails with a 404 and writes nothing: the operation stays processing, s0 stays pending
  // with its hold, and no audit is added.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 404);
  EXPECT_EQ(r.error().message, "Data tidak ditemukan");
  EXPECT_EQ(f.operation("op-s").status, OperationStatus::processing);
  EXPECT_EQ(f.meeting("s0").status, MeetingStatus::pending);
  EXPECT_EQ(f.holds("s0").size(), 1u);
  EXPECT_TRUE(f.audits().empty());
}

TEST(OperationQueue, UpdateRefusalKeepsTheEarlierHold) {
  QueueFixture f;
  Operation op;
  {
    auto tx = f.write();
    auto m = f.put_meeting_with_hold(tx, "m1", "updating", "hold-old");
    // The update's own reservation, two hours later under op-u, sits beside the earlier hold-old.
    QueueFixture::expect(insert_reservation(
        tx, "op-u", "m1",
        ReservationInput{"host-1", m.input.start_at + 7200, m.input.end_at + 7200}));
    op = f.queue(tx, "op-u", "update",
                 {{"meeting_id", "m1"}, {"data", meeting_input_to_value(m.input)}});
    QueueFixture::expect(tx.commit());
  }
  // A 404 refusal of the update returns the meeting to confirmed and drops op-u's reservation, so
  // only hold-old is left.
  ASSERT_TRUE(settle_failed_operation(ZoomError("Tidak ditemukan", 0, 404), f.state, op));
  EXPECT_EQ(f.meeting("m1").status, MeetingStatus::confirmed);
  EXPECT_EQ(f.holds("m1"), std::vector<std::string>{"hold-old"});
}

TEST(OperationQueue, MeetingWithoutZoomIdIsNeverAddressedInZoom) {
  QueueFixture f;
  {
    auto tx = f.write();
    auto a = f.put_meeting_with_hold(tx, "m1", "updating", "hold-1");
    f.queue(tx, "op-1", "update",
            {{"meeting_id", "m1"}, {"data", meeting_input_to_value(a.input)}});
    // Neither meeting has a zoom_id, so neither operation can name a Zoom meeting.
    f.put_meeting_with_hold(tx, "m2", "cancelling", "hold-2");
    f.queue(tx, "op-2", "cancel", {{"meeting_id", "m2"}});
    QueueFixture::expect(tx.commit());
  }
  ASSERT_TRUE(process_operation_queue(f.state));
  ASSERT_TRUE(process_operation_queue(f.state));
  EXPECT_TRUE(f.zoom.requests_to("PATCH", "/v2/meetings/").empty());
  EXPECT_TRUE(f.zoom.requests_to("DELETE", "/v2/meetings/").empty());
  // Without a zoom_id the update fails, while the cancel still succeeds and releases m2's hold.
  EXPECT_EQ(f.operation("op-1").status, OperationStatus::failed);
  EXPECT_EQ(f.meeting("m1").status, MeetingStatus::confirmed);
  EXPECT_EQ(f.operation("op-2").status, OperationStatus::succeeded);
  EXPECT_EQ(f.meeting("m2").status, MeetingStatus::cancelled);
  EXPECT_TRUE(f.holds("m2").empty());
}

// Changes and cancels address the Zoom meeting, or one occurrence of it; a meeting Zoom no longer
// knows is cancelled all the same, but cannot be changed.
TEST(OperationQueue, ChangesAndCancelsReachTheRightZoomMeeting) {
  struct Case {
    std::string name;
    std::string action;
    bool occurrence;
    bool gone_in_zoom;
    std::string method;
    std::string query;
    std::string op_status;
    std::string meeting_status;
    std::string subject;  // empty: no mail
  };
  // occurrence sets occurrence_id o2, and the query then targets that occurrence, except for
  // cancel_series, which deletes the whole meeting. gone_in_zoom removes the meeting from the fake
  // first: a cancel still succeeds, while an update fails with the not-found text.
  const std::vector<Case> cases = {
      {"update occurrence", "update", true, false, "PATCH", "occurrence_id=o2", "succeeded",
       "confirmed", "Jadwal diubah: Rapat m1"},
      {"update whole", "update", false, false, "PATCH", "", "succeeded", "confirmed",
       "Jadwal diubah: Rapat m1"},
      {"cancel occurrence", "cancel", true, false, "DELETE", "occurrence_id=o2", "succeeded",
       "cancelled", "Dibatalkan: Rapat m1"},
      {"cancel series", "cancel_series", true, false, "DELETE", "", "succeeded", "cancelled",
       "Dibatalkan: Rapat m1"},
      {"cancel gone", "cancel", false, true, "DELETE", "", "succeeded", "cancelled",
       "Dibatalkan: Rapat m1"},
      {"update gone", "update", false, true, "PATCH", "", "failed", "confirmed", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QueueFixture f;
    std::string zid = f.zoom.add_meeting("u1", {{"topic", "Rapat m1"}, {"type", 8}});
    if (c.gone_in_zoom) f.zoom.remove_meeting(zid);
    {
      auto tx = f.write();
      const bool update = c.action == "update";
      // update cases start in updating, all others in cancelling, matching what each operation
      // expects to complete.
      auto m = f.put_meeting_with_hold(tx, "m1", update ? "updating" : "cancelling", "hold-1");
      m.zoom_id = zid;
      if (c.occurrence) m.occurrence_id = "o2";
      QueueFixture::expect(put_meeting(tx, m));
      nlohmann::json payload = {{"meeting_id", "m1"}};
      if (update) {
        // The change moves the meeting 1800 seconds later and reserves the new slot under op-1.
        m.input.start_at += 1800;
        m.input.end_at += 1800;
        QueueFixture::expect(insert_reservation(
            tx, "op-1", "m1", ReservationInput{"host-1", m.input.start_at, m.input.end_at}));
        payload["data"] = meeting_input_to_value(m.input);
      }
      if (c.action == "cancel_series") payload["meeting_ids"] = {"m1"};
      f.queue(tx, "op-1", c.action, payload);
      QueueFixture::expect(tx.commit());
    }
    ASSERT_TRUE(process_operation_queue(f.state));

    auto sent = f.zoom.requests_to(c.method, "/v2/meetings/" + zid);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, c.query);
    if (c.method == "PATCH") {
      auto body = nlohmann::json::parse(sent[0].body);
      // A PATCH on one occurrence leaves out topic and type, which belong to the whole meeting;
      // start_time is always sent.
      EXPECT_EQ(body.contains("topic"), !c.occurrence);
      EXPECT_EQ(body.contains("type"), !c.occurrence);
      EXPECT_TRUE(body.contains("start_time"));
    }
    auto op = f.operation("op-1");
    EXPECT_EQ(op.status, c.op_status);
    auto m = f.meeting("m1");
    EXPECT_EQ(m.status, c.meeting_status);
    EXPECT_EQ(m.zoom_id, zid);
    auto mails = f.emails();
    if (c.subject.empty()) {
      EXPECT_TRUE(mails.empty());
      EXPECT_EQ(op.error, "Meeting atau pengguna tidak ditemukan di Zoom");
      // The earlier booking keeps its hold; the change's own goes.
      EXPECT_EQ(f.holds("m1"), std::vector<std::string>{"hold-1"});
    } else {
      ASSERT_EQ(mails.size(), 1u);
      EXPECT_EQ(mails[0].subject, c.subject);
      // After an update only the new op-1 reservation remains; a cancel releases every hold.
      EXPECT_EQ(f.holds("m1"), c.action == "update" ? std::vector<std::string>{"op-1"}
                                                    : std::vector<std::string>{});
    }
  }
}

TEST(OperationQueue, OperationWithoutMeetingStaysProcessing) {
  QueueFixture f;
  {
    auto tx = f.write();
    // The payload has no meeting_id.
    f.queue(tx, "op-1", "create", nlohmann::json::object());
    QueueFixture::expect(tx.commit());
  }
  auto r = process_operation_queue(f.state);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Operasi tidak memiliki meeting");
  // The error is returned and the operation stays processing, so it was taken before its payload
  // was read.
  EXPECT_EQ(f.operation("op-1").status, OperationStatus::processing);
}

TEST(OperationQueue, SyncMarksHostsAndSupersedesOlderFailures) {
  QueueFixture f;
  {
    auto tx = f.write();
    Host orphan;
    orphan.id = "host-2";
    orphan.connection_id = "conn-gone";
    orphan.name = "Akun B";
    orphan.zoom_user_id = "u2";
    orphan.health = HostHealth::unknown;
    // host-2 belongs to a connection that does not exist, so a live sync cannot reach its account.
    QueueFixture::expect(put_item(tx, "host", orphan.id, orphan));
    auto old = new_operation("op-old", OperationAction::sync, OperationPayload{}, *f.now - 10);
    old.status = OperationStatus::failed;
    QueueFixture::expect(put_operation(tx, old));
    QueueFixture::expect(tx.commit());
  }
  auto id = enqueue_sync_operation(*f.state.pool);
  ASSERT_TRUE(id);
  ASSERT_TRUE(process_operation_queue(f.state));
  auto op = f.operation(*id);
  // A sync with any host failing ends failed, with the partial-failure text.
  EXPECT_EQ(op.status, OperationStatus::failed);
  EXPECT_EQ(op.error, "Sebagian akun gagal disinkronkan");
  // An earlier failed sync is superseded by this newer one, even though this one failed too.
  EXPECT_EQ(f.operation("op-old").status, OperationStatus::superseded);
  auto host = [&](std::string_view id) {
    return get_item<Host>(*f.state.pool, "host", id).value();
  };
  EXPECT_EQ(host("host-1").health, HostHealth::healthy);
  EXPECT_EQ(host("host-1").last_sync, f.now->load());
  // host-1 is synced and healthy; host-2 is marked error, and the audit detail names it with the
  // reason.
  EXPECT_EQ(host("host-2").health, HostHealth::error);
  bool detail = false;
  for (const auto& a : f.audits()) {
    detail = detail || a.value("detail", "") ==
                           "Akun B: Koneksi akun tidak tersedia; hubungkan ulang akun Zoom";
  }
  EXPECT_TRUE(detail);
  EXPECT_TRUE(f.audited("Sinkronisasi bermasalah"));
}

TEST(OperationCompletion, SeriesMatchesOccurrencesByStart) {
  QueueFixture f;
  Operation op;
  {
    auto tx = f.write();
    // 2027-01-15 and the two weeks after, 02:00 UTC.
    const std::int64_t first = 1'799'978'400;
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
      std::string id = "s" + std::to_string(i);
      // Three weekly meetings, each 7 × 86400 seconds after the previous one.
      f.put_meeting_with_hold(tx, id, "pending", "hold-" + id, first + i * 7 * 86400);
      ids.push_back(id);
    }
    op = f.queue(tx, "op-s", "create_series",
                 {{"meeting_id", "s0"}, {"meeting_ids", ids}, {"series_id", "series-1"}});
    op.status = OperationStatus::processing;
    QueueFixture::expect(put_operation(tx, op));
    QueueFixture::expect(tx.commit());
  }
  // o2's start is written with a +07:00 offset and still matches s1, so starts are compared as
  // instants, not as text; o3's start cannot be read, so nothing matches s2.
  nlohmann::json result = {{"id", 8812345},
                           {"join_url", "https://zoom.example/j/8812345"},
                           {"occurrences",
                            {{{"occurrence_id", "o1"}, {"start_time", "2027-01-15T02:00:00Z"}},
                             {{"occurrence_id", "o2"}, {"start_time", "2027-01-22T09:00:00+07:00"}},
                             {{"occurrence_id", "o3"}, {"start_time", "not a time"}}}}};
  ASSERT_TRUE(finish_operation(f.state, op, result));
  EXPECT_EQ(f.meeting("s0").occurrence_id, "o1");
  EXPECT_EQ(f.meeting("s1").occurrence_id, "o2");
  // A meeting left without an occurrence still gets the series' zoom_id but is flagged for review.
  EXPECT_FALSE(f.meeting("s2").occurrence_id);
  EXPECT_TRUE(f.meeting("s2").needs_review);
  EXPECT_FALSE(f.meeting("s0").needs_review);
  EXPECT_EQ(f.meeting("s2").zoom_id, "8812345");
  auto mails = f.emails();
  ASSERT_EQ(mails.size(), 1u);
  // One mail covers the whole series, listing its dates under the first meeting's title.
  EXPECT_NE(mails[0].body.find("Rapat s0\n• "), std::string::npos);
  bool detail = false;
  for (const auto& a : f.audits()) {
    detail = detail || (a.value("action", "") == "Meeting berulang terkonfirmasi" &&
                        a.value("detail", "") == "Rapat s0 (3 tanggal)");
  }
  EXPECT_TRUE(detail);

  // A second completion of the same operation changes nothing.
  auto before = f.operation("op-s");
  *f.now += 10;
  ASSERT_TRUE(finish_operation(f.state, op, result));
  // Running the completion again after the clock moves 10 seconds changes neither the operation
  // nor the mail count, so a repeat completion is a no-op.
  EXPECT_EQ(f.operation("op-s"), before);
  EXPECT_EQ(f.emails().size(), 1u);
}

TEST(OperationCompletion, CancelsTouchOnlyMeetingsStillCancelling) {
  QueueFixture f;
  Operation series_cancel;
  Operation plain_cancel;
  {
    auto tx = f.write();
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
      std::string id = "s" + std::to_string(i);
      // s0 and s1 are already cancelled; s2 to s4 are still cancelling.
      f.put_meeting_with_hold(tx, id, i < 2 ? "cancelled" : "cancelling", "hold-" + id,
                              1'800'100'000 + i * 7 * 86'400);
      ids.push_back(id);
    }
    series_cancel = f.queue(tx, "op-s", "cancel_series",
                            {{"meeting_id", "s0"}, {"meeting_ids", ids}, {"series_id", "x"}});
    f.put_meeting_with_hold(tx, "m1", "confirmed", "hold-m1");
    plain_cancel = f.queue(tx, "op-c", "cancel", {{"meeting_id", "m1"}});
    QueueFixture::expect(tx.commit());
  }
  ASSERT_TRUE(finish_operation(f.state, series_cancel, nlohmann::json::object()));
  for (int i = 0; i < 5; ++i) {
    std::string id = "s" + std::to_string(i);
    EXPECT_EQ(f.meeting(id).status, MeetingStatus::cancelled) << id;
    // Reservations go only with the meetings this completion cancels.
    EXPECT_EQ(f.holds(id).size(), i < 2 ? 1u : 0u) << id;
  }
  auto mails = f.emails();
  ASSERT_EQ(mails.size(), 1u);
  // The mail is named after s2, the first meeting this completion cancels, and its ICS holds one
  // VEVENT for each of the three.
  EXPECT_EQ(mails[0].subject, "Dibatalkan: Rapat s2");
  EXPECT_EQ(mails[0].ics_method, "CANCEL");
  EXPECT_EQ(mails[0].body.find("Gabung Zoom"), std::string::npos);
  ASSERT_TRUE(mails[0].ics);
  std::size_t events = 0;
  for (auto at = mails[0].ics->find("BEGIN:VEVENT"); at != std::string::npos;
       at = mails[0].ics->find("BEGIN:VEVENT", at + 1)) {
    ++events;
  }
  EXPECT_EQ(events, 3u);
  auto audits = f.audits();
  ASSERT_EQ(audits.size(), 1u);
  EXPECT_EQ(audits[0].value("action", ""), "Meeting dibatalkan");
  // The audit counts only the three meetings this completion cancelled.
  EXPECT_EQ(audits[0].value("detail", ""), "Rapat s2 (3 tanggal)");

  // A cancel whose meeting is no longer being cancelled completes without mail or audit.
  ASSERT_TRUE(finish_operation(f.state, plain_cancel, nlohmann::json::object()));
  EXPECT_EQ(f.operation("op-c").status, OperationStatus::succeeded);
  // m1 is confirmed rather than cancelling, so the cancel only marks the operation succeeded and
  // leaves the meeting, hold, mail and audit as they were.
  EXPECT_EQ(f.meeting("m1").status, MeetingStatus::confirmed);
  EXPECT_EQ(f.holds("m1").size(), 1u);
  EXPECT_EQ(f.emails().size(), 1u);
  EXPECT_EQ(f.audits().size(), 1u);
}

TEST(OperationCompletion, UpdateKeepsTheZoomMeetingAndRaisesTheRevision) {
  QueueFixture f;
  Operation op;
  {
    auto tx = f.write();
    auto m = f.put_meeting_with_hold(tx, "m1", "updating", "hold-old");
    m.zoom_id = "555";
    m.join_url = "https://zoom.example/j/555";
    m.passcode = "abc";
    m.revision = 3;
    QueueFixture::expect(put_meeting(tx, m));
    auto changed = m.input;
    changed.topic = "Rapat baru";
    changed.start_at += 3600;
    changed.end_at += 3600;
    QueueFixture::expect(insert_reservation(
        tx, "op-u", "m1", ReservationInput{"host-1", changed.start_at, changed.end_at}));
    op = f.queue(tx, "op-u", "update",
                 {{"meeting_id", "m1"}, {"data", meeting_input_to_value(changed)}});
    QueueFixture::expect(tx.commit());
  }
  // Zoom's answer to a change says nothing about the meeting's identity.
  ASSERT_TRUE(finish_operation(f.state, op, {{"id", 999}, {"join_url", "https://other"}}));
  auto m = f.meeting("m1");
  EXPECT_EQ(m.status, MeetingStatus::confirmed);
  // The revision rises from 3 to 4, and the ICS SEQUENCE follows it.
  EXPECT_EQ(m.revision, 4);
  EXPECT_EQ(m.input.topic, "Rapat baru");
  EXPECT_EQ(m.zoom_id, "555");
  EXPECT_EQ(m.join_url, "https://zoom.example/j/555");
  EXPECT_EQ(m.passcode, "abc");
  // The old hold goes and the update's reservation under op-u becomes the meeting's hold.
  EXPECT_EQ(f.holds("m1"), std::vector<std::string>{"op-u"});
  auto mails = f.emails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].subject, "Jadwal diubah: Rapat baru");
  ASSERT_TRUE(mails[0].ics);
  EXPECT_NE(mails[0].ics->find("SEQUENCE:4"), std::string::npos);
  EXPECT_TRUE(f.audited("Meeting diperbarui"));
}

TEST(OperationCompletion, MoveLeavesARunningOrChangedEarlierMeetingAlone) {
  struct Case {
    std::string status;
    std::string execution;
  };
  // Two earlier meetings a move must not touch: one confirmed but running live, and one already
  // cancelled.
  for (const auto& c : std::vector<Case>{{"confirmed", "live"}, {"cancelled", "scheduled"}}) {
    SCOPED_TRACE(c.status + " " + c.execution);
    QueueFixture f;
    Operation op;
    {
      auto tx = f.write();
      auto old = f.put_meeting_with_hold(tx, "m0", c.status, "hold-0");
      old.execution = Word<MeetingExecution>(c.execution);
      QueueFixture::expect(put_meeting(tx, old));
      auto m = f.put_meeting_with_hold(tx, "m1", "pending", "op-1");
      m.replaces = "m0";
      QueueFixture::expect(put_meeting(tx, m));
      op = f.queue(tx, "op-1", "create",
                   {{"meeting_id", "m1"}, {"data", meeting_input_to_value(m.input)}});
      QueueFixture::expect(tx.commit());
    }
    ASSERT_TRUE(finish_operation(f.state, op, {{"id", "777"}}));
    EXPECT_EQ(f.meeting("m1").status, MeetingStatus::confirmed);
    auto old = f.meeting("m0");
    EXPECT_EQ(old.status, c.status);
    EXPECT_FALSE(old.moved_to);
    // No follow-up cancel is queued; only the create operation exists.
    EXPECT_EQ(f.operations().size(), 1u);
    auto mails = f.emails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].subject, "Link baru: Rapat m1");
  }
}

TEST(OperationCompletion, LiveCreateWithoutIdIsUncertain) {
  QueueFixture f;
  auto op = f.book("m1", "op-1");
  // A live create result without an id could still have made a meeting, so the operation is
  // uncertain and m1 keeps its pending status and hold.
  ASSERT_TRUE(finish_operation(f.state, op, {{"join_url", "x"}}));
  EXPECT_EQ(f.operation("op-1").status, OperationStatus::uncertain);
  EXPECT_EQ(f.operation("op-1").error, "Koneksi ke Zoom terputus; hasil perlu diverifikasi");
  EXPECT_EQ(f.meeting("m1").status, MeetingStatus::pending);
  EXPECT_EQ(f.holds("m1").size(), 1u);
}

TEST(OperationCompletion, ParsesRfc3339) {
  EXPECT_EQ(parse_rfc3339("1970-01-01T00:00:00Z"), 0);
  // 07:00 at +07:00 is 00:00 UTC, giving 0; a lower-case t is accepted and the .250 fraction is
  // dropped.
  EXPECT_EQ(parse_rfc3339("1970-01-01t07:00:00.250+07:00"), 0);
  // 00:00 at -01:30 is 01:30 UTC, which is 5400 seconds; a space is accepted in place of T.
  EXPECT_EQ(parse_rfc3339("1970-01-01 00:00:00-01:30"), 5400);
  EXPECT_EQ(parse_rfc3339("2027-01-15T02:00:00Z"), 1'799'978'400);
  for (const char* bad :
       {"", "2027-01-15", "2027-02-30T00:00:00Z", "2027-01-15T02:00:00", "2027-01-15T02:00:00.Z",
        "2027-01-15X02:00:00Z", "2027-01-15T02:00:00Zx"}) {
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  }
}

}  // namespace
}  // namespace tavro::test
