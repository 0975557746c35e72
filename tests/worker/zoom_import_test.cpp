/*
 * Tests how a sync pass handles a Zoom host's meetings. Meetings made directly in Zoom are
 * imported as external meetings that hold their slot, booked meetings take over changes made in
 * Zoom, and meetings gone from Zoom are cancelled. Operations whose outcome was uncertain are
 * completed from what Zoom shows. Most tests run a pass the way the service does, by queueing a
 * sync operation and processing the queue against the fake Zoom, and then inspect the stored
 * meetings, reservations, host flags and audits. Helpers build Zoom meeting JSON, predict the id
 * an import gets and carry a booking to Zoom so it starts out confirmed with a Zoom id.
 */
#include "worker/zoom_import.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <span>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "http/response.hpp"
#include "meetings/slot_check.hpp"
#include "queue_fixture.hpp"
#include "worker/booking_reference.hpp"
#include "worker/operation_queue.hpp"
#include "worker/sync_pass.hpp"
#include "worker/worker_loop.hpp"
#include "zoom/zoom_calls.hpp"

namespace tavro::test {
namespace {

using Json = nlohmann::json;
using test::QueueFixture;

constexpr std::int64_t kNine = 1'800'003'600;  // 2027-01-15 09:00 UTC, an hour after the start

// Formats epoch seconds as a UTC timestamp ending in Z, the form start_time takes in the Zoom
// meeting JSON here.
std::string utc(std::int64_t t) {
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", std::chrono::sys_seconds{std::chrono::seconds{t}});
}

// A sync pass the way the service runs one: queued, then taken by the queue job.
Operation sync(QueueFixture& f) {
  // Throws only when queueing or the queue job itself fails. A pass that fails for a host still
  // returns, with the operation's status failed and its error text, which
  // ZoomFailureLeavesTheStoreAsItWas relies on.
  auto id = enqueue_sync_operation(*f.state.pool);
  if (!id) throw std::runtime_error(id.error().message);
  auto r = process_operation_queue(f.state);
  if (!r) throw std::runtime_error(r.error().message);
  return f.operation(*id);
}

Host host(QueueFixture& f) { return get_item<Host>(*f.state.pool, "host", "host-1").value(); }

std::vector<Meeting> meetings(QueueFixture& f) {
  return list_items<Meeting>(*f.state.pool, "meeting").value();
}

// Lists every reservation as "id meeting_id start_at end_at", ordered by id, so tests can compare
// or search whole rows across all meetings.
std::vector<std::string> all_holds(QueueFixture& f) {
  auto tx = f.write();
  auto rows =
      tx.run("SELECT id, meeting_id, start_at, end_at FROM reservations ORDER BY id").value();
  std::vector<std::string> out;
  for (const auto& row : rows.rows) {
    out.push_back(fmt::format("{} {} {} {}", row.text(0).value(), row.text(1).value(),
                              row.int64(2).value(), row.int64(3).value()));
  }
  return out;
}

// A plain scheduled Zoom meeting (type 2) with a fixed link and passcode, an agenda without a
// booking reference and the waiting room off, so an import can be told apart from the fixture's
// booked defaults.
Json zoom_meeting(std::string topic, std::int64_t start, int minutes) {
  return {{"type", 2},
          {"topic", std::move(topic)},
          {"start_time", utc(start)},
          {"duration", minutes},
          {"join_url", "https://zoom.example/j/direct"},
          {"password", "k1"},
          {"agenda", "Dibuat langsung"},
          {"settings", {{"waiting_room", false}}}};
}

// The id the import gives a Zoom meeting on host-1. For a one-time meeting the occurrence is
// empty, so the id ends in a dash.
std::string external_id(const std::string& zoom_id, std::string_view occurrence = "") {
  return fmt::format("external-host-1-{}-{}", zoom_id, occurrence);
}

// A booked meeting carried to Zoom by the queue job, confirmed with its Zoom id.
Meeting booked(QueueFixture& f, const std::string& id, std::int64_t start) {
  auto tx = f.write();
  // The operation id "op-" + id is also the reservation id, so the hold starts under that name.
  auto m = f.put_meeting_with_hold(tx, id, "pending", "op-" + id, start);
  f.queue(tx, "op-" + id, "create",
          {{"meeting_id", id},
           {"meeting_ids", {id}},
           {"series_id", nullptr},
           {"data", meeting_input_to_value(m.input)},
           {"recurrence", nullptr},
           {"reservation_id", "op-" + id}});
  QueueFixture::expect(tx.commit());
  // Processing the queue sends the create to the fake Zoom; the meeting is read back afterwards to
  // get its Zoom id and confirmed state.
  if (!process_operation_queue(f.state)) throw std::runtime_error("create failed");
  return f.meeting(id);
}

TEST(ZoomImport, MeetingMadeInZoomIsImportedAndHoldsItsSlot) {
  QueueFixture f;
  auto zid = f.zoom.add_meeting("u1", zoom_meeting("Rapat vendor", kNine, 45));

  auto op = sync(f);
  EXPECT_EQ(op.status, OperationStatus::succeeded);
  EXPECT_EQ(op.error, "");

  auto lists = f.zoom.requests_to("GET", "/v2/users/u1/meetings");
  ASSERT_EQ(lists.size(), 1u);
  // The first listing asks for scheduled meetings, 300 per page, with an empty page token.
  EXPECT_EQ(lists[0].target, "/v2/users/u1/meetings?type=scheduled&page_size=300&next_page_token=");

  // Fields Zoom does not supply take the placeholders checked below. Contact and agenda stay
  // empty, so the Zoom agenda is not copied.
  auto m = f.meeting(external_id(zid));
  EXPECT_EQ(m.input.topic, "Rapat vendor");
  EXPECT_EQ(m.input.division, "Belum dikategorikan");
  EXPECT_EQ(m.input.requester, "Dibuat di Zoom");
  EXPECT_EQ(m.input.pic, "Belum ditentukan");
  EXPECT_EQ(m.input.contact, "");
  EXPECT_EQ(m.input.agenda, "");
  EXPECT_EQ(m.input.host_id, "host-1");
  EXPECT_EQ(m.input.start_at, kNine);
  EXPECT_EQ(m.input.end_at, kNine + 45 * 60);
  EXPECT_EQ(m.input.participants, 1);
  EXPECT_EQ(m.input.start_method, StartMethod::it);
  EXPECT_EQ(m.input.recording, "none");
  EXPECT_TRUE(m.input.mute_on_entry);
  EXPECT_FALSE(m.input.waiting_room);
  EXPECT_EQ(m.zoom_id, zid);
  EXPECT_EQ(m.join_url, "https://zoom.example/j/direct");
  EXPECT_EQ(m.passcode, "k1");
  EXPECT_EQ(m.status, MeetingStatus::confirmed);
  EXPECT_EQ(m.execution, MeetingExecution::scheduled);
  EXPECT_EQ(m.source, MeetingSource::external);
  EXPECT_EQ(m.revision, 1);
  EXPECT_EQ(m.created_at, *f.now);
  EXPECT_FALSE(m.needs_review);
  EXPECT_FALSE(m.occurrence_id);
  // The import's hold is stored under the meeting's own id.
  EXPECT_EQ(f.holds(m.id), std::vector<std::string>{m.id});

  auto h = host(f);
  EXPECT_EQ(h.health, HostHealth::healthy);
  EXPECT_EQ(h.last_sync, *f.now);
  EXPECT_FALSE(h.unresolved_schedule);

  // The imported meeting holds its host: a booking over the same time is refused, a later one
  // is not.
  {
    auto tx = f.write();
    h.capacity = 100;
    Policy policy{0, 0, 90};
    // The import runs from kNine to kNine + 2700 (45 minutes). With the policy's zero gaps, kNine
    // + 600..1200 falls inside it and kNine + 3600..7200 does not.
    auto clash = check_host_conflicts(tx, h, SyncPeriod{}, policy, kNine + 600, kNine + 1200, 2,
                                      std::nullopt);
    ASSERT_TRUE(clash);
    EXPECT_EQ(*clash, "Bentrok dengan jadwal atau jeda antarmeeting");
    auto free = check_host_conflicts(tx, h, SyncPeriod{}, policy, kNine + 3600, kNine + 7200, 2,
                                     std::nullopt);
    ASSERT_TRUE(free);
    EXPECT_FALSE(*free);
  }

  // A second pass finds nothing new: no copy, the revision stays.
  *f.now += 60;
  EXPECT_EQ(sync(f).status, OperationStatus::succeeded);
  EXPECT_EQ(meetings(f).size(), 1u);
  EXPECT_EQ(f.meeting(m.id).revision, 1);
  // Only updated_at follows the clock on a pass that changes nothing.
  EXPECT_EQ(f.meeting(m.id).updated_at, *f.now);
}

TEST(ZoomImport, MissingTopicAndDurationTakeDefaults) {
  struct Case {
    Json patch;
    std::string topic;
    std::int64_t minutes;
    std::int64_t revision;
  };
  // A null topic becomes "Meeting Zoom" and a null duration 60 minutes. A duration of zero or
  // below becomes one minute, a duration given as text is not read so the 60-minute default
  // applies, and an empty topic is kept empty.
  const std::vector<Case> cases = {
      {{{"topic", nullptr}, {"duration", nullptr}}, "Meeting Zoom", 60, 1},
      {{{"topic", ""}}, "", 45, 0},
      {{{"duration", 0}}, "Rapat vendor", 1, 1},
      {{{"duration", -30}}, "Rapat vendor", 1, 1},
      {{{"duration", "45"}}, "Rapat vendor", 60, 1},
  };
  for (const auto& c : cases) {
    QueueFixture f;
    auto zid = f.zoom.add_meeting("u1", zoom_meeting("Rapat vendor", kNine, 45));
    f.zoom.edit_meeting(zid, c.patch);
    ASSERT_EQ(sync(f).status, OperationStatus::succeeded) << c.patch;
    auto m = f.meeting(external_id(zid));
    EXPECT_EQ(m.input.topic, c.topic) << c.patch;
    EXPECT_EQ(m.input.end_at - m.input.start_at, c.minutes * 60) << c.patch;
    EXPECT_EQ(m.revision, c.revision) << c.patch;
  }
}

TEST(ZoomImport, RecurringMeetingsAndUnplaceableEntries) {
  QueueFixture f;
  Json series = zoom_meeting("Rapat mingguan", kNine, 30);
  series["type"] = 8;
  // The occurrence marked deleted is skipped, so only 1001 and 1003 are imported, each under its
  // own id and at its own start, with the series topic.
  series["occurrences"] = {
      {{"occurrence_id", "1001"}, {"start_time", utc(kNine)}, {"duration", 30}},
      {{"occurrence_id", "1002"},
       {"start_time", utc(kNine + 7 * 86400)},
       {"duration", 30},
       {"status", "deleted"}},
      {{"occurrence_id", "1003"}, {"start_time", utc(kNine + 14 * 86400)}, {"duration", 30}},
  };
  auto sid = f.zoom.add_meeting("u1", series);

  ASSERT_EQ(sync(f).status, OperationStatus::succeeded);
  std::vector<std::string> ids;
  for (const auto& m : meetings(f)) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{external_id(sid, "1001"), external_id(sid, "1003")}));
  EXPECT_EQ(f.meeting(external_id(sid, "1003")).input.start_at, kNine + 14 * 86400);
  EXPECT_EQ(f.meeting(external_id(sid, "1003")).input.topic, "Rapat mingguan");
  EXPECT_FALSE(host(f).unresolved_schedule);

  // A recurring meeting without fixed times has no slot: nothing imported, the host flagged.
  Json floating = zoom_meeting("Ruang tetap", kNine, 30);
  // Zoom type 3 is a recurring meeting without a fixed time.
  floating["type"] = 3;
  auto fid = f.zoom.add_meeting("u1", floating);
  *f.now += 60;
  ASSERT_EQ(sync(f).status, OperationStatus::succeeded);
  EXPECT_EQ(meetings(f).size(), 2u);
  EXPECT_TRUE(host(f).unresolved_schedule);

  // An occurrence whose time cannot be read is skipped; its imported copy, no longer placed,
  // is flagged for review instead of being left to look current.
  f.zoom.remove_meeting(fid);
  // The unreadable start leaves 1003 unplaced while 1001 still matches. The floating meeting was
  // removed first, so the host flag here comes from 1003 alone.
  series["occurrences"][2]["start_time"] = "minggu depan";
  f.zoom.edit_meeting(sid, {{"occurrences", series["occurrences"]}});
  *f.now += 60;
  ASSERT_EQ(sync(f).status, OperationStatus::succeeded);
  EXPECT_TRUE(host(f).unresolved_schedule);
  auto stale = f.meeting(external_id(sid, "1003"));
  EXPECT_TRUE(stale.needs_review);
  EXPECT_EQ(stale.status, MeetingStatus::confirmed);
  EXPECT_FALSE(f.meeting(external_id(sid, "1001")).needs_review);

  // Once Zoom is readable again the flags clear.
  series["occurrences"][2]["start_time"] = utc(kNine + 14 * 86400);
  f.zoom.edit_meeting(sid, {{"occurrences", series["occurrences"]}});
  *f.now += 60;
  ASSERT_EQ(sync(f).status, OperationStatus::succeeded);
  EXPECT_FALSE(host(f).unresolved_schedule);
  EXPECT_FALSE(f.meeting(external_id(sid, "1003")).needs_review);
}

TEST(ZoomImport, DurationBeyondAnyTimeIsUnplaceableNotAFailure) {
  QueueFixture f;
  auto huge = zoom_meeting("Tanpa akhir", kNine, 45);
  // The largest duration makes the end time overflow, so this meeting cannot be placed: it is
  // skipped and the host flagged, while the other meeting is imported and both the pass and the
  // host health stay successful.
  huge["duration"] = std::numeric_limits<std::int64_t>::max();
  f.zoom.add_meeting("u1", huge);
  auto fine = f.zoom.add_meeting("u1", zoom_meeting("Biasa", kNine + 7200, 30));
  ASSERT_EQ(sync(f).status, OperationStatus::succeeded);
  auto stored = meetings(f);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].id, external_id(fine));
  EXPECT_TRUE(host(f).unresolved_schedule);
  EXPECT_EQ(host(f).health, HostHealth::healthy);
}

TEST(ZoomImport, BookedMeetingTakesOverTimeAndLinkChangedInZoom) {
  QueueFixture f;
  auto m1 = booked(f, "m1", kNine);
  auto m2 = booked(f, "m2", kNine + 5400);
  ASSERT_EQ(m1.status, MeetingStatus::confirmed);
  ASSERT_TRUE(m1.zoom_id);

  // Someone moves the meeting an hour later in Zoom, onto m2, and Zoom issues a new link.
  f.zoom.edit_meeting(*m1.zoom_id, {{"start_time", utc(kNine + 3600)},
                                    {"join_url", "https://zoom.example/j/baru"},
                                    {"password", "p2"},
                                    {"status", "started"}});
  *f.now += 60;
  ASSERT_EQ(sync(f).status, OperationStatus::succeeded);
  auto after = f.meeting("m1");
  // The one-hour length is kept: kNine + 3600 to kNine + 7200, which overlaps m2's kNine + 5400 to
  // kNine + 9000, hence needs_review on m1.
  EXPECT_EQ(after.input.start_at, kNine + 3600);
  EXPECT_EQ(after.input.end_at, kNine + 7200);
  EXPECT_EQ(after.revision, m1.revision + 1);
  EXPECT_EQ(after.join_url, "https://zoom.example/j/baru");
  EXPECT_EQ(after.passcode, "p2");
  // Zoom status "started" is stored as live execution; "waiting" later gives unknown.
  EXPECT_EQ(after.execution, MeetingExecution::live);
  EXPECT_EQ(after.source, MeetingSource::app);
  EXPECT_EQ(after.input.contact, m1.input.contact);
  EXPECT_TRUE(after.needs_review);
  // After the move, the single hold is under the meeting's own id rather than the op-m1 it was
  // booked under.
  EXPECT_EQ(f.holds("m1"), std::vector<std::string>{"m1"});
  // Nothing was imported: the Zoom meetings belong to the bookings.
  EXPECT_EQ(meetings(f).size(), 2u);

  // Back to a free time: the conflict clears, the running meeting is no longer reported.
  f.zoom.edit_meeting(*m1.zoom_id, {{"start_time", utc(kNine)}, {"status", "waiting"}});
  *f.now += 60;
  ASSERT_EQ(sync(f).status, OperationStatus::succeeded);
  after = f.meeting("m1");
  EXPECT_EQ(after.input.start_at, kNine);
  // Each time stored from Zoom raises the revision by one.
  EXPECT_EQ(after.revision, m1.revision + 2);
  EXPECT_FALSE(after.needs_review);
  EXPECT_EQ(after.execution, MeetingExecution::unknown);
  EXPECT_FALSE(f.meeting("m2").needs_review);
}

TEST(ZoomImport, ConflictCheckWidensByThePolicyGaps) {
  QueueFixture f;
  booked(f, "m1", kNine);
  {
    auto tx = f.write();
    // Policy{15, 10, 90}: as the expected row shows, holds reach 15 minutes before a meeting's
    // start and 10 minutes after its end.
    QueueFixture::expect(put_policy(tx, Policy{15, 10, 90}));
    QueueFixture::expect(tx.commit());
  }
  // Ends five minutes before m1 starts: clear of m1 itself, not of the gap after it.
  auto zid = f.zoom.add_meeting("u1", zoom_meeting("Sebelumnya", kNine - 2700, 40));
  ASSERT_EQ(sync(f).status, OperationStatus::succeeded);
  auto m = f.meeting(external_id(zid));
  EXPECT_TRUE(m.needs_review);
  auto holds = all_holds(f);
  // The import runs from kNine - 2700 to kNine - 300. Its hold widens to kNine - 3600 and kNine +
  // 300, which crosses m1's start at kNine, so the import is flagged for review.
  auto row = fmt::format("{} {} {} {}", m.id, m.id, kNine - 2700 - 900, kNine - 300 + 600);
  EXPECT_NE(std::find(holds.begin(), holds.end(), row), holds.end());
  // The reservation is kept even so, so the slot stays held.
  EXPECT_EQ(holds.size(), 2u);
}

TEST(ZoomImport, VanishedMeetingsAreCancelledOnlyWhenZoomSaysSo) {
  QueueFixture f;
  auto m1 = booked(f, "m1", kNine);
  auto zid = f.zoom.add_meeting("u1", zoom_meeting("Rapat vendor", kNine + 7200, 30));
  // A booked meeting that ended two weeks ago and that Zoom no longer has.
  {
    auto tx = f.write();
    auto old = f.put_meeting_with_hold(tx, "m0", "confirmed", "op-m0", *f.now - 14 * 86400);
    // Overwrites the stored m0 with a Zoom id while keeping its hold op-m0.
    old.zoom_id = "99";
    QueueFixture::expect(put_meeting(tx, old));
    QueueFixture::expect(tx.commit());
  }
  ASSERT_EQ(sync(f).status, OperationStatus::succeeded);
  ASSERT_EQ(f.meeting(external_id(zid)).status, MeetingStatus::confirmed);

  f.zoom.remove_meeting(*m1.zoom_id);
  f.zoom.remove_meeting(zid);
  *f.now += 60;
  ASSERT_EQ(sync(f).status, OperationStatus::succeeded);

  auto gone = f.meeting("m1");
  EXPECT_EQ(gone.status, MeetingStatus::cancelled);
  EXPECT_EQ(gone.updated_at, *f.now);
  EXPECT_TRUE(f.holds("m1").empty());
  auto imported = f.meeting(external_id(zid));
  EXPECT_EQ(imported.status, MeetingStatus::cancelled);
  EXPECT_TRUE(f.holds(imported.id).empty());
  // Only the booked meeting gets a deletion audit, naming its topic and host; the imported one is
  // cancelled without one.
  int entries = 0;
  for (const auto& a : f.audits()) {
    if (a.value("action", "") != "Meeting dihapus di Zoom") continue;
    ++entries;
    EXPECT_EQ(a.value("detail", ""), "Rapat m1 (Akun A)");
  }
  EXPECT_EQ(entries, 1);
  // The past meeting is asked for each time but never cancelled.
  EXPECT_EQ(f.meeting("m0").status, MeetingStatus::confirmed);
  EXPECT_EQ(f.holds("m0"), std::vector<std::string>{"op-m0"});
  EXPECT_EQ(f.zoom.requests_to("GET", "/v2/meetings/99").size(), 2u);
  EXPECT_FALSE(host(f).unresolved_schedule);
}

TEST(ZoomImport, MeetingChangedWhileZoomIsReadIsLeftForTheNextSync) {
  QueueFixture f;
  auto m1 = booked(f, "m1", kNine);
  f.zoom.edit_meeting(*m1.zoom_id, {{"start_time", utc(kNine + 1800)}});
  // moved is the Zoom meeting after the edit, and the handler below replays it. Before answering,
  // the handler commits a user edit that raises the revision.
  auto moved = *f.zoom.meeting(*m1.zoom_id);
  // A user edits the meeting while the sync waits for Zoom's answer.
  f.zoom.server().on("GET", "/v2/meetings/" + *m1.zoom_id, [&](const test::RecordedRequest&) {
    auto tx = f.write();
    auto m = get_meeting_tx(tx, "m1").value();
    m.input.topic = "Diubah pengguna";
    m.revision += 1;
    QueueFixture::expect(put_meeting(tx, m));
    QueueFixture::expect(tx.commit());
    return json_response(200, moved.dump());
  });
  ASSERT_EQ(sync(f).status, OperationStatus::succeeded);
  auto after = f.meeting("m1");
  // The stored revision changed between the pass's read and its write, so the pass's change is
  // dropped. The topic is the user's, the start is not moved to kNine + 1800, and the revision
  // rose only by the user's one.
  EXPECT_EQ(after.input.topic, "Diubah pengguna");
  EXPECT_EQ(after.input.start_at, kNine);
  EXPECT_EQ(after.revision, m1.revision + 1);
  EXPECT_EQ(meetings(f).size(), 1u);
}

TEST(ZoomImport, PagesAreFollowedToTheEnd) {
  QueueFixture f;
  // With two meetings per page, five meetings take three listing requests.
  f.zoom.page_meetings(2);
  for (int i = 0; i < 5; ++i) {
    f.zoom.add_meeting("u1", zoom_meeting(fmt::format("Rapat {}", i), kNine + i * 3600, 30));
  }
  ASSERT_EQ(sync(f).status, OperationStatus::succeeded);
  EXPECT_EQ(meetings(f).size(), 5u);
  std::vector<std::string> tokens;
  for (const auto& r : f.zoom.requests_to("GET", "/v2/users/u1/meetings")) {
    tokens.push_back(
        test::decode_form(r.target.substr(r.target.find('?') + 1)).find("next_page_token")->second);
  }
  // Each later request passes the token that the previous page returned.
  EXPECT_EQ(tokens, (std::vector<std::string>{"", "m2", "m4"}));
}

TEST(ZoomImport, ZoomFailureLeavesTheStoreAsItWas) {
  struct Case {
    std::string name;
    std::function<void(QueueFixture&, const std::string&)> script;
    std::string message;  // empty: only the status is checked
  };
  const std::vector<Case> cases = {
      {"listing refused",
       [](QueueFixture& f, const std::string&) {
         f.zoom.server().once("GET", "/v2/users/u1/meetings",
                              json_response(500, R"({"code":500,"message":"Server sibuk"})"));
       },
       ""},
      {"same page token twice",
       [](QueueFixture& f, const std::string&) {
         for (int i = 0; i < 2; ++i) {
           f.zoom.server().once("GET", "/v2/users/u1/meetings",
                                json_response(200, R"({"meetings":[],"next_page_token":"x"})"));
         }
       },
       "Koneksi ke Zoom terputus; hasil perlu diverifikasi"},
      {"page tokens that alternate without end",
       [](QueueFixture& f, const std::string&) {
         for (int i = 0; i < kZoomUserPageLimit; ++i) {
           f.zoom.server().once(
               "GET", "/v2/users/u1/meetings",
               json_response(200, Json({{"meetings", Json::array()},
                                        {"next_page_token", i % 2 == 0 ? "a" : "b"}})
                                      .dump()));
         }
       },
       "Koneksi ke Zoom terputus; hasil perlu diverifikasi"},
      {"page without meetings",
       [](QueueFixture& f, const std::string&) {
         f.zoom.server().once("GET", "/v2/users/u1/meetings", json_response(200, "{}"));
       },
       "Koneksi ke Zoom terputus; hasil perlu diverifikasi"},
      {"listed meeting deleted before its details",
       [](QueueFixture& f, const std::string& zid) {
         f.zoom.server().once(
             "GET", "/v2/meetings/" + zid,
             json_response(404, R"({"code":3001,"message":"Meeting does not exist."})"));
       },
       ""},
  };
  for (const auto& c : cases) {
    QueueFixture f;
    auto zid = f.zoom.add_meeting("u1", zoom_meeting("Rapat vendor", kNine, 45));
    auto old = sync(f);
    ASSERT_EQ(old.status, OperationStatus::succeeded) << c.name;
    // Zoom now differs from the store, so a pass that wrongly went through would change the
    // imported start.
    f.zoom.edit_meeting(zid, {{"start_time", utc(kNine + 3600)}});
    auto before = meetings(f);
    auto holds_before = all_holds(f);
    auto synced_at = host(f).last_sync;
    *f.now += 60;
    c.script(f, zid);

    // The direct call runs without the queue, so its error and the untouched store come from the
    // import alone.
    auto direct = import_zoom_meetings(f.state, host(f));
    ASSERT_FALSE(direct) << c.name;
    EXPECT_EQ(direct.error().status, 400) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(direct.error().message, c.message) << c.name;
    }
    EXPECT_EQ(meetings(f), before) << c.name;
    EXPECT_EQ(all_holds(f), holds_before) << c.name;
    EXPECT_EQ(host(f).last_sync, synced_at) << c.name;

    // Through the queue the host is marked and the pass fails; the next pass recovers and
    // supersedes the failed one.
    c.script(f, zid);
    // The script runs again so the queued pass meets the same Zoom answers as the direct call.
    auto failed = sync(f);
    EXPECT_EQ(failed.status, OperationStatus::failed) << c.name;
    // The operation carries the general error text; the host's own error goes into the audit
    // detail after the host name.
    EXPECT_EQ(failed.error, "Sebagian akun gagal disinkronkan") << c.name;
    EXPECT_EQ(host(f).health, HostHealth::error) << c.name;
    EXPECT_EQ(host(f).last_sync, synced_at) << c.name;
    EXPECT_EQ(meetings(f), before) << c.name;
    bool audited = false;
    for (const auto& a : f.audits()) {
      audited = audited || (a.value("action", "") == "Sinkronisasi akun gagal" &&
                            a.value("detail", "") == "Akun A: " + direct.error().message);
    }
    EXPECT_TRUE(audited) << c.name;

    *f.now += 60;
    auto next = sync(f);
    EXPECT_EQ(next.status, OperationStatus::succeeded) << c.name;
    EXPECT_EQ(next.error, "") << c.name;
    EXPECT_EQ(f.operation(failed.id).status, OperationStatus::superseded) << c.name;
    EXPECT_EQ(f.operation(old.id).status, OperationStatus::succeeded) << c.name;
    EXPECT_EQ(host(f).health, HostHealth::healthy) << c.name;
    // The start moved in Zoom before the failures now reaches the stored import.
    EXPECT_EQ(f.meeting(external_id(zid)).input.start_at, kNine + 3600) << c.name;
  }
}

TEST(BookingReference, MatchesWholeLinesOnly) {
  struct Case {
    Json meeting;
    bool matches;
  };
  // A match needs a line that is exactly the reference, case included. A trailing CR counts only
  // as part of a CRLF line end, and the agenda must be a string inside an object.
  const std::vector<Case> cases = {
      {{{"agenda", "Referensi pemesanan: m1"}}, true},
      {{{"agenda", "Bahas anggaran\nReferensi pemesanan: m1"}}, true},
      {{{"agenda", "Bahas\r\nReferensi pemesanan: m1\r\n"}}, true},
      {{{"agenda", "Referensi pemesanan: m1\nlain"}}, true},
      {{{"agenda", " Referensi pemesanan: m1"}}, false},
      {{{"agenda", "Referensi pemesanan: M1"}}, false},
      {{{"agenda", "referensi pemesanan: m1"}}, false},
      {{{"agenda", "Referensi pemesanan: m10"}}, false},
      {{{"agenda", "Referensi pemesanan: m1 "}}, false},
      {{{"agenda", "Referensi pemesanan: m1\r"}}, false},
      {{{"agenda", 5}}, false},
      {Json::object(), false},
      {Json::array({"Referensi pemesanan: m1"}), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(has_booking_reference(c.meeting, "m1"), c.matches) << c.meeting;

  // Each call continues in rest after the previous hit, so repeated calls walk the list. The first
  // returns list[0], the second skips list[1] (leading space) and returns list[2], and the third
  // finds nothing because only 7 is left, as does the fourth.
  std::vector<Json> list = {cases[0].meeting, cases[4].meeting, cases[2].meeting, 7};
  std::span<const Json> rest(list);
  EXPECT_EQ(find_by_booking_reference(rest, "m1"), &list[0]);
  EXPECT_EQ(find_by_booking_reference(rest, "m1"), &list[2]);
  EXPECT_EQ(find_by_booking_reference(rest, "m1"), nullptr);
  EXPECT_EQ(find_by_booking_reference(rest, "m1"), nullptr);
}

// A create whose answer got lost (503): Zoom may or may not have made the meeting.
Operation lost_create(QueueFixture& f) {
  auto op = f.book("m1", "op-1");
  f.zoom.server().once("POST", "/v2/users/u1/meetings",
                       json_response(503, R"({"code":503,"message":"Gateway timeout"})"));
  if (!process_operation_queue(f.state)) throw std::runtime_error("queue failed");
  return f.operation(op.id);
}

TEST(ZoomImport, UncertainCreateIsCompletedWhenExactlyOneZoomMeetingCarriesItsReference) {
  struct Case {
    std::vector<std::string> agendas;
    bool completed;
  };
  // Exactly one Zoom meeting with the exact reference line completes the create. An uppercase
  // reference, two matching meetings or no meeting at all leave the operation uncertain and the
  // meeting pending.
  const std::vector<Case> cases = {
      {{"Bahas anggaran\r\nReferensi pemesanan: m1"}, true},
      {{"Bahas anggaran\nReferensi pemesanan: M1"}, false},
      {{"Referensi pemesanan: m1", "Referensi pemesanan: m1"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    QueueFixture f;
    ASSERT_EQ(lost_create(f).status, OperationStatus::uncertain);
    std::vector<std::string> zids;
    for (const auto& agenda : c.agendas) {
      // Same start and one-hour length as the booked m1, which has the default start of
      // put_meeting_with_hold.
      auto zoom = zoom_meeting("Rapat m1", 1'800'100'000, 60);
      zoom["agenda"] = agenda;
      zids.push_back(f.zoom.add_meeting("u1", zoom));
    }
    *f.now += 60;
    ASSERT_EQ(sync(f).status, OperationStatus::succeeded);
    auto op = f.operation("op-1");
    auto m = f.meeting("m1");
    if (c.completed) {
      EXPECT_EQ(op.status, OperationStatus::succeeded);
      EXPECT_EQ(m.status, MeetingStatus::confirmed);
      EXPECT_EQ(m.zoom_id, zids[0]);
      EXPECT_EQ(m.join_url, "https://zoom.example/j/direct");
      // The completed create keeps the reservation under the operation id.
      EXPECT_EQ(f.holds("m1"), std::vector<std::string>{"op-1"});
      ASSERT_EQ(f.emails().size(), 1u);
      EXPECT_EQ(f.emails()[0].subject, "Undangan: Rapat m1");
      // The meeting is ours: it is not imported a second time.
      EXPECT_EQ(meetings(f).size(), 1u);
    } else {
      EXPECT_EQ(op.status, OperationStatus::uncertain) << c.agendas.size();
      EXPECT_EQ(m.status, MeetingStatus::pending);
      EXPECT_FALSE(m.zoom_id);
      EXPECT_TRUE(f.emails().empty());
    }
  }
}

// The program died while Zoom was creating a booked meeting: the operation stays `processing`
// until the stuck rule, and meanwhile every sync sees a Zoom meeting carrying our own reference.
TEST(ZoomImport, ZoomMeetingOfAnUnfinishedCreationIsNeverImportedAsAnOutsideMeeting) {
  QueueFixture f;
  auto op = f.book("m1", "op-1");
  {
    auto tx = f.write();
    op.status = OperationStatus::processing;
    op.attempts = 1;
    QueueFixture::expect(put_operation(tx, op));
    QueueFixture::expect(tx.commit());
  }
  auto zoom = zoom_meeting("Rapat m1", 1'800'100'000, 60);
  zoom["agenda"] = "Bahas anggaran\nReferensi pemesanan: m1";
  auto zid = f.zoom.add_meeting("u1", zoom);

  *f.now += 60;
  // While the operation is processing, the Zoom meeting carrying m1's reference is neither
  // imported nor given a hold, and m1 is not flagged.
  ASSERT_EQ(sync(f).status, "succeeded");
  EXPECT_EQ(meetings(f).size(), 1u);
  EXPECT_EQ(all_holds(f).size(), 1u);
  EXPECT_EQ(f.operation("op-1").status, "processing");
  EXPECT_FALSE(f.meeting("m1").needs_review);

  // Past the stuck rule the creation is uncertain, and the next sync completes it.
  *f.now += 901;
  ASSERT_EQ(sync(f).status, "succeeded");
  EXPECT_EQ(f.operation("op-1").status, "succeeded");
  auto m = f.meeting("m1");
  EXPECT_EQ(m.status, "confirmed");
  // The Zoom meeting is adopted as m1's own, with no external copy beside it.
  EXPECT_EQ(m.zoom_id, zid);
  EXPECT_FALSE(m.needs_review);
  EXPECT_EQ(meetings(f).size(), 1u);
  EXPECT_EQ(f.holds("m1"), std::vector<std::string>{"op-1"});
}

TEST(ZoomImport, UncertainUpdateAndCancelAreCompletedWhenZoomShowsTheirEffect) {
  QueueFixture f;
  auto m1 = booked(f, "m1", kNine);
  auto m2 = booked(f, "m2", kNine + 7200);
  auto m3 = booked(f, "m3", kNine + 14400);
  // Sets the stored meeting to the in-flight status, queues the operation lost-<id> and makes Zoom
  // answer its call with 503, so the queue job leaves the operation uncertain. The ASSERT inside
  // ends only this lambda, not the test.
  auto lose = [&](const Meeting& m, std::string status, std::string action, Json payload,
                  std::string method) {
    auto tx = f.write();
    auto stored = get_meeting_tx(tx, m.id).value();
    stored.status = Word<MeetingStatus>(status);
    QueueFixture::expect(put_meeting(tx, stored));
    f.queue(tx, "lost-" + m.id, std::move(action), std::move(payload));
    QueueFixture::expect(tx.commit());
    f.zoom.server().once(method, "/v2/meetings/" + *m.zoom_id,
                         json_response(503, R"({"code":503,"message":"Gateway timeout"})"));
    QueueFixture::expect(process_operation_queue(f.state));
    ASSERT_EQ(f.operation("lost-" + m.id).status, OperationStatus::uncertain);
  };
  auto changed = m1.input;
  changed.topic = "Rapat m1 diganti";
  lose(m1, "updating", "update",
       {{"meeting_id", "m1"},
        {"meeting_ids", {"m1"}},
        {"series_id", nullptr},
        {"data", meeting_input_to_value(changed)},
        {"recurrence", nullptr},
        {"reservation_id", "lost-m1"}},
       "PATCH");
  lose(m2, "cancelling", "cancel", {{"meeting_id", "m2"}}, "DELETE");
  lose(m3, "cancelling", "cancel_series",
       {{"meeting_id", "m3"}, {"meeting_ids", {"m3"}}, {"series_id", "s3"}}, "DELETE");

  // Zoom did take the change and the cancel; the series cancel did not reach it.
  f.zoom.edit_meeting(*m1.zoom_id, {{"topic", "Rapat m1 diganti"}});
  f.zoom.remove_meeting(*m2.zoom_id);
  *f.now += 60;
  ASSERT_EQ(sync(f).status, OperationStatus::succeeded);

  // Completing the update applies its data and raises the revision by one; m3's meeting is still
  // in Zoom, so its series cancel stays open.
  EXPECT_EQ(f.operation("lost-m1").status, OperationStatus::succeeded);
  auto after = f.meeting("m1");
  EXPECT_EQ(after.status, MeetingStatus::confirmed);
  EXPECT_EQ(after.input.topic, "Rapat m1 diganti");
  EXPECT_EQ(after.revision, m1.revision + 1);
  EXPECT_EQ(f.operation("lost-m2").status, OperationStatus::succeeded);
  EXPECT_EQ(f.meeting("m2").status, MeetingStatus::cancelled);
  EXPECT_EQ(f.operation("lost-m3").status, OperationStatus::uncertain);
  EXPECT_EQ(f.meeting("m3").status, MeetingStatus::cancelling);

  // An update whose effect Zoom does not show stays open.
  auto m4 = booked(f, "m4", kNine + 21600);
  auto other = m4.input;
  // The update moves m4 by 1800 seconds, but Zoom keeps the old time because the PATCH failed.
  other.start_at += 1800;
  other.end_at += 1800;
  lose(m4, "updating", "update",
       {{"meeting_id", "m4"},
        {"meeting_ids", {"m4"}},
        {"series_id", nullptr},
        {"data", meeting_input_to_value(other)},
        {"recurrence", nullptr},
        {"reservation_id", "lost-m4"}},
       "PATCH");
  *f.now += 60;
  ASSERT_EQ(sync(f).status, OperationStatus::succeeded);
  EXPECT_EQ(f.operation("lost-m4").status, OperationStatus::uncertain);
  EXPECT_EQ(f.meeting("m4").status, MeetingStatus::updating);
}

TEST(ZoomImport, WorkerCyclesQueueAndRunTheSyncOnTheirInterval) {
  QueueFixture f;
  auto zid = f.zoom.add_meeting("u1", zoom_meeting("Rapat vendor", kNine, 45));
  WorkerJobs jobs;
  // Only the two jobs this test needs are set; the other slots are empty and are skipped.
  jobs.periodic_sync = queue_periodic_sync;
  jobs.operation_queue = process_operation_queue;
  auto schedule = start_schedule(*f.now, 300);

  // At start the periodic sync queues a sync operation, and the queue job, later in the same
  // cycle, runs it.
  run_worker_cycle(f.state, schedule, jobs);
  EXPECT_EQ(f.meeting(external_id(zid)).input.topic, "Rapat vendor");
  ASSERT_EQ(f.operations().size(), 1u);
  EXPECT_EQ(f.operations()[0].status, OperationStatus::succeeded);

  f.zoom.edit_meeting(zid, {{"topic", "Rapat vendor (geser)"}});
  *f.now += 299;
  // At 299 seconds the 300-second interval has not passed: there is no new operation, and the Zoom
  // edit is not yet seen.
  run_worker_cycle(f.state, schedule, jobs);
  EXPECT_EQ(f.operations().size(), 1u);
  EXPECT_EQ(f.meeting(external_id(zid)).input.topic, "Rapat vendor");

  *f.now += 1;
  // At 300 seconds a second sync is queued and run, taking in the topic changed in Zoom.
  run_worker_cycle(f.state, schedule, jobs);
  EXPECT_EQ(f.operations().size(), 2u);
  EXPECT_EQ(f.meeting(external_id(zid)).input.topic, "Rapat vendor (geser)");
  EXPECT_EQ(host(f).last_sync, *f.now);
}

}  // namespace
}  // namespace tavro::test
