/*
 * Tests the pass that reads stored Zoom webhook rows from the inbox and applies them to meetings,
 * session items, host live blocks and the sync queue. InboxFixture builds on WebhookFixture with
 * two hosts of one connection, writes rows straight into the inbox with rising receive times, and
 * runs one pass per process() call. Each test then reads back meetings, JSON items by kind and id,
 * and the processed mark of every inbox row: 0 while waiting, 1 once applied, 2 once set aside.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "core/log_install.hpp"
#include "meetings/slot_check.hpp"
#include "webhooks/inbox_processing.hpp"
#include "webhooks/webhook_fixture.hpp"

namespace tavro::test {
namespace {

using test::WebhookFixture;

constexpr std::int64_t kStartAt = 1'714'532'400;  // 2024-05-01T03:00:00Z

// host-1 and host-2 both belong to conn-1 and stand for Zoom users u1 and u2, so an object naming
// u1 maps to host-1 only.
struct InboxFixture : WebhookFixture {
  Host h1, h2;
  // Counts rows added through add(); the count names each row and spaces their receive times.
  int rows = 0;

  InboxFixture() {
    h1 = add_host("host-1", "conn-1", "u1");
    h2 = add_host("host-2", "conn-1", "u2");
  }

  // start_time and end_time are 10:00 and 11:30 at +07:00, 5400 seconds apart, so a start read
  // from this object lands on kStartAt and an end on kStartAt + 5400. The id may be given as a
  // number or as text, and the tests use both.
  static nlohmann::json object(std::string uuid, std::string host = "u1",
                               nlohmann::json id = 85000000001) {
    return {{"id", std::move(id)},
            {"uuid", std::move(uuid)},
            {"host_id", std::move(host)},
            {"start_time", "2024-05-01T10:00:00+07:00"},
            {"end_time", "2024-05-01T11:30:00+07:00"}};
  }

  // One stored event as a new inbox row, received one second after the one before.
  void add(const std::string& event, nlohmann::json event_ts, nlohmann::json object,
           const std::string& connection = "conn-1") {
    nlohmann::json body = {{"event", event}, {"event_ts", event_ts}, {"object", object}};
    ++rows;
    // The receive time *now + rows gives each row its own later time, so a pass takes them in the
    // order they were added; ids run row-1, row-2 and so on.
    add_inbox("row-" + std::to_string(rows), connection, dump_json(body), *now + rows);
  }

  void process() {
    auto r = process_webhook_inbox(state);
    // A failed ASSERT here returns only from this helper, so the calling test goes on and still
    // reports its own expectations.
    ASSERT_TRUE(r) << r.error().message;
  }

  // Copies the stored JSON out so tests can compare the result with nullopt when the item is
  // absent.
  std::optional<nlohmann::json> item(std::string_view kind, std::string_view id) {
    auto v = get_json_item(*state.pool, kind, id);
    if (!v) return std::nullopt;
    return *v;
  }

  // A requested sync is stored as an "operation" item, so this counts the syncs queued so far.
  std::size_t syncs() { return items("operation").size(); }

  std::optional<std::string> conflict(const Host& h) {
    // Returns the message of the host conflict check, or nullopt when it finds none; the check
    // runs inside a write transaction.
    auto tx = write();
    // A booking that starts now: the live rule looks at running sessions.
    return check_host_conflicts(tx, h, SyncPeriod{}, Policy{}, *now, *now + 3600, 5, std::nullopt)
        .value();
  }
};

TEST(InboxProcessing, SignedStartThenEndDriveTheMeetingAndTheHostBlock) {
  InboxFixture f;
  f.add_meeting("m1", "host-1", "85000000001", "confirmed", kStartAt, kStartAt + 3600);
  // This event goes through the signed receiver at the all-connections address rather than add(),
  // so it also shows that a delivered body is stored in a form the pass can apply.
  nlohmann::json started = {
      {"event", "meeting.started"},
      {"event_ts", 1'714'532'401'000},
      {"payload", {{"account_id", "acc-1"}, {"object", InboxFixture::object("sess-1")}}}};
  ASSERT_EQ(f.deliver("/api/webhooks/zoom", started.dump()).status, 200);
  f.process();

  Meeting m = f.meeting("m1");
  // event_at keeps the event's millisecond stamp while actual_start takes the object's start_time
  // in seconds; revision and updated_at record the change at the fixture's clock.
  EXPECT_EQ(m.execution, "live");
  EXPECT_EQ(m.actual_start, kStartAt);
  EXPECT_EQ(m.actual_end, std::nullopt);
  EXPECT_EQ(m.session_uuid, "sess-1");
  EXPECT_EQ(m.event_at, 1'714'532'401'000);
  EXPECT_EQ(m.updated_at, *f.now);
  EXPECT_EQ(m.revision, 1);
  // The session item is keyed by connection and session uuid; end_at stays null until an end event
  // arrives.
  EXPECT_EQ(f.item("session", "conn-1:sess-1"), (nlohmann::json{{"id", "conn-1:sess-1"},
                                                                {"meeting_id", "m1"},
                                                                {"zoom_id", "85000000001"},
                                                                {"uuid", "sess-1"},
                                                                {"start_at", kStartAt},
                                                                {"end_at", nullptr},
                                                                {"event_at", 1'714'532'401'000}}));
  // Live blocks are keyed by host and Zoom id, apart from the booked meeting.
  EXPECT_EQ(f.item("live_block", "host-1:85000000001"),
            (nlohmann::json{{"id", "host-1:85000000001"},
                            {"host_id", "host-1"},
                            {"zoom_id", "85000000001"},
                            {"uuid", "sess-1"},
                            {"active", true},
                            {"event_at", 1'714'532'401'000}}));
  // The object names Zoom user u1, so only that host is blocked.
  EXPECT_EQ(f.item("live_block", "host-2:85000000001"), std::nullopt);
  // An active live block makes the conflict check refuse a new booking for host-1.
  EXPECT_EQ(f.conflict(f.h1), "Sesi Zoom masih aktif atau belum terverifikasi berakhir");
  // A start for a known, confirmed meeting needs no sync.
  EXPECT_EQ(f.syncs(), 0u);
  EXPECT_EQ(f.inbox()[0].processed, 1);

  // Its event_ts of 1'714'537'800'000 ms equals kStartAt + 5400 seconds, later than the start, so
  // the end is applied and closes the meeting, the session and the block; actual_end itself comes
  // from end_time.
  f.add("meeting.ended", 1'714'537'800'000, InboxFixture::object("sess-1"));
  f.process();
  m = f.meeting("m1");
  EXPECT_EQ(m.execution, "ended");
  EXPECT_EQ(m.actual_end, kStartAt + 5400);
  EXPECT_EQ((*f.item("session", "conn-1:sess-1"))["end_at"], kStartAt + 5400);
  EXPECT_EQ((*f.item("live_block", "host-1:85000000001"))["active"], false);
  // Once the block is inactive, the host is free again.
  EXPECT_EQ(f.conflict(f.h1), std::nullopt);
}

TEST(InboxProcessing, LateRepeatedAndForeignEventsChangeNothing) {
  InboxFixture f;
  f.add_meeting("m1", "host-1", "85000000001", "confirmed", kStartAt, kStartAt + 3600);
  // The first two rows repeat one start, first with the id as a number and then as text, and must
  // count as one.
  f.add("meeting.started", 2000, InboxFixture::object("sess-1"));
  f.add("meeting.started", 2000, InboxFixture::object("sess-1", "u1", "85000000001"));
  // An end whose event_ts is below the meeting's stored 2000 is ignored, and an end for another
  // session uuid leaves a meeting that follows sess-1 alone.
  f.add("meeting.ended", 1000, InboxFixture::object("sess-1"));      // older
  f.add("meeting.ended", 3000, InboxFixture::object("sess-other"));  // another session
  f.process();
  Meeting m = f.meeting("m1");
  EXPECT_EQ(m.execution, "live");
  // event_at stays at 2000, the newest event applied to the meeting.
  EXPECT_EQ(m.event_at, 2000);
  EXPECT_EQ(m.session_uuid, "sess-1");
  for (const auto& row : f.inbox()) EXPECT_EQ(row.processed, 1);
  // The other session's item still gets its end; the block of sess-1 stays active.
  EXPECT_EQ((*f.item("session", "conn-1:sess-other"))["end_at"], kStartAt + 5400);
  // The session item of sess-other was created by its end alone, so it has no start.
  EXPECT_EQ((*f.item("session", "conn-1:sess-other"))["start_at"], nullptr);
  EXPECT_EQ((*f.item("live_block", "host-1:85000000001"))["active"], true);

  // An end without end_time takes the event's own time.
  nlohmann::json object = InboxFixture::object("sess-1");
  object.erase("end_time");
  // With end_time removed, the end comes from event_ts in milliseconds cut to whole seconds:
  // 1'714'540'000'999 gives 1'714'540'000.
  f.add("meeting.ended", 1'714'540'000'999, object);
  f.process();
  m = f.meeting("m1");
  EXPECT_EQ(m.execution, "ended");
  EXPECT_EQ(m.actual_end, 1'714'540'000);
}

TEST(InboxProcessing, SharedZoomIdsAndUnconfirmedMeetingsStayAsTheyAre) {
  InboxFixture f;
  // s1 and s2 share one Zoom id, so an event for that id cannot be tied to either meeting.
  f.add_meeting("s1", "host-1", "85000000009", "confirmed", kStartAt, kStartAt + 3600);
  f.add_meeting("s2", "host-1", "85000000009", "confirmed", kStartAt + 86400, kStartAt + 90000);
  const std::vector<std::string> statuses = {"pending", "cancelled", "updating"};
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    // Each non-confirmed meeting gets its own Zoom id, "8500000010" plus the index, so
    // "85000000100" for pending; only its status can keep it unchanged.
    f.add_meeting("p-" + statuses[i], "host-2", "8500000010" + std::to_string(i), statuses[i],
                  kStartAt, kStartAt + 3600);
  }
  f.add("meeting.started", 5000, InboxFixture::object("sess-s", "u1", "85000000009"));
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    std::string zoom_id = "8500000010" + std::to_string(i);
    f.add("meeting.started", 5000, InboxFixture::object("sess-" + statuses[i], "u2", zoom_id));
    f.add("meeting.deleted", 6000, InboxFixture::object("sess-" + statuses[i], "u2", zoom_id));
  }
  f.process();
  for (std::string id : {"s1", "s2", "p-pending", "p-cancelled", "p-updating"}) {
    Meeting m = f.meeting(id);
    EXPECT_EQ(m.execution, "scheduled") << id;
    // event_at 0 shows that no event was recorded against any of these meetings.
    EXPECT_EQ(m.event_at, 0) << id;
    EXPECT_FALSE(m.needs_review) << id;
  }
  // The ambiguous start still records its session, with no meeting, and still blocks host-1, since
  // u1 names that host.
  EXPECT_EQ((*f.item("session", "conn-1:sess-s"))["meeting_id"], nullptr);
  EXPECT_EQ((*f.item("live_block", "host-1:85000000009"))["active"], true);
}

TEST(InboxProcessing, ZoomSideChangesAndUnknownMeetingsAskForOneSync) {
  InboxFixture f;
  f.add_meeting("m1", "host-1", "85000000001", "confirmed", kStartAt, kStartAt + 3600);
  f.add_meeting("m2", "host-2", "85000000002", "confirmed", kStartAt, kStartAt + 3600);
  // The delete gives the Zoom id as a number and the update as text; both find their meeting.
  f.add("meeting.deleted", 100, InboxFixture::object("x", "u1", 85000000001));
  f.add("meeting.updated", 100, InboxFixture::object("x", "u2", "85000000002"));
  f.process();
  // A delete of a booked meeting marks it for review, while an update only moves event_at.
  EXPECT_TRUE(f.meeting("m1").needs_review);
  EXPECT_EQ(f.meeting("m1").event_at, 100);
  EXPECT_FALSE(f.meeting("m2").needs_review);
  EXPECT_EQ(f.meeting("m2").event_at, 100);
  // The two Zoom-side changes share one queued sync.
  EXPECT_EQ(f.syncs(), 1u);

  // A session of a meeting nobody booked here: blocks for the host Zoom names, and a sync.
  f.add("meeting.started", 200, InboxFixture::object("new", "u2", "777"));
  f.process();
  EXPECT_EQ((*f.item("session", "conn-1:new"))["meeting_id"], nullptr);
  // Only the host mapped from u2 is blocked.
  EXPECT_TRUE(f.item("live_block", "host-2:777"));
  EXPECT_FALSE(f.item("live_block", "host-1:777"));
  // Zoom names nobody we know: every host of the connection may be the one.
  f.add("meeting.started", 200, InboxFixture::object("new", "u9", "778"));
  // A connection without hosts: nothing to block.
  f.add("meeting.started", 200, InboxFixture::object("new", "u1", "779"), "conn-9");
  f.process();
  EXPECT_TRUE(f.item("live_block", "host-1:778"));
  EXPECT_TRUE(f.item("live_block", "host-2:778"));
  EXPECT_FALSE(f.item("live_block", "host-1:779"));
  // While a sync is queued, further requests add none.
  EXPECT_EQ(f.syncs(), 1u);  // the first is still queued
}

TEST(InboxProcessing, EventsWithoutZoomIdOrTimeStamp) {
  InboxFixture f;
  f.add_meeting("m1", "host-1", "85000000001", "confirmed", kStartAt, kStartAt + 3600);
  nlohmann::json no_id = InboxFixture::object("sess-1");
  // A negative id is not taken as a Zoom id, so the delete matches no meeting and queues no sync.
  no_id["id"] = -5;
  f.add("meeting.deleted", 100, no_id);
  // Without an event time the start is neither applied to the meeting nor recorded as a session,
  // yet the host block is still written, with event_at 0.
  f.add("meeting.started", nullptr, InboxFixture::object("sess-1"));
  f.process();
  EXPECT_EQ(f.syncs(), 0u);
  EXPECT_FALSE(f.meeting("m1").needs_review);
  EXPECT_EQ(f.meeting("m1").execution, "scheduled");
  EXPECT_FALSE(f.item("session", "conn-1:sess-1"));
  EXPECT_EQ(f.item("live_block", "host-1:85000000001"),
            (nlohmann::json{{"id", "host-1:85000000001"},
                            {"host_id", "host-1"},
                            {"zoom_id", "85000000001"},
                            {"uuid", "sess-1"},
                            {"active", true},
                            {"event_at", 0}}));
  for (const auto& row : f.inbox()) EXPECT_EQ(row.processed, 1);
}

TEST(InboxProcessing, ThirtyOldestRowsPerPass) {
  InboxFixture f;
  // An empty object carries no Zoom id, so these rows are marked processed without changing
  // anything else.
  nlohmann::json no_id = nlohmann::json::object();
  for (int i = 0; i < 31; ++i) f.add("meeting.updated", i, no_id);
  f.process();
  auto rows = f.inbox();
  ASSERT_EQ(rows.size(), 31u);
  // Indexes follow the order of add(), so row 30 is the newest and the one left for the second
  // pass.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(rows[i].processed, 1) << i;
  EXPECT_EQ(rows[30].processed, 0);
  f.process();
  EXPECT_EQ(f.inbox()[30].processed, 1);
}

// A row that cannot be applied (not JSON, or a session item it would change is damaged) is set
// aside with its reason, once, leaving no trace of itself; the rows around it are processed, and
// a sync makes up for what the row would have said.
TEST(InboxProcessing, UnreadableRowsAreSetAsideAndTheRestProcessed) {
  InboxFixture f;
  f.add_meeting("m1", "host-1", "85000000001", "confirmed", kStartAt, kStartAt + 3600);
  {
    auto tx = f.write();
    // Damaged text under the session key of sess-2 makes the row-2 start fail when it comes to
    // update that item.
    f.expect(put_item_text(tx, "session", "conn-1:sess-2", "{rusak"));
    f.expect(tx.commit());
  }
  f.add("meeting.started", 100, InboxFixture::object("sess-1"));
  // Added directly rather than through add(), so the row counter and the row- names stay as they
  // were.
  f.add_inbox("zz-broken", "conn-1", "{not json", *f.now + 1);
  f.add("meeting.started", 150, InboxFixture::object("sess-2", "u2", 85000000002));
  f.add("meeting.ended", 200, InboxFixture::object("sess-1"));

  std::ostringstream log;
  // Log output goes to the string stream during both passes, so the test can count how often each
  // set-aside row is logged.
  install_logging(default_log_filter(), false,
                  std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  f.process();
  // The second pass shows that set-aside rows are not retried: their mark stays 2 and no second
  // log line appears.
  f.process();
  uninstall_logging();

  std::map<std::string, std::int64_t> processed;
  for (const auto& row : f.inbox()) processed[row.id] = row.processed;
  // Mark 2 means set aside; the start and end of sess-1 on either side of the bad rows apply
  // normally.
  EXPECT_EQ(processed, (std::map<std::string, std::int64_t>{
                           {"row-1", 1}, {"zz-broken", 2}, {"row-2", 2}, {"row-3", 1}}));
  EXPECT_EQ(f.meeting("m1").execution, "ended");
  EXPECT_EQ(f.item("live_block", "host-1:85000000001").value()["active"], false);
  // host-2 stands for u2, which only row-2 names, so a block here could only come from the
  // set-aside row.
  EXPECT_FALSE(f.item("live_block", "host-2:85000000002")) << "the set-aside row wrote a block";
  // One sync is queued in place of what the set-aside rows would have said.
  EXPECT_EQ(f.syncs(), 1u);

  std::vector<std::string> details;
  for (const auto& audit : f.items("audit")) {
    // Each set-aside row leaves one audit entry whose detail begins with the row id.
    if (audit["action"] == "Webhook Zoom disisihkan") details.push_back(audit["detail"]);
  }
  std::sort(details.begin(), details.end());
  EXPECT_EQ(details, (std::vector<std::string>{"row-2: Format data tidak valid",
                                               "zz-broken: Format data tidak valid"}));
  const std::string text = log.str();
  for (const char* id : {"id=zz-broken", "id=row-2"}) {
    const auto first = text.find(id);
    EXPECT_NE(first, std::string::npos) << text;
    // A second search starting just after the first hit must find nothing.
    EXPECT_EQ(text.find(id, first + 1), std::string::npos) << "logged more than once: " << text;
  }
}

}  // namespace
}  // namespace tavro::test
