#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <sstream>

#include <fmt/format.h>

#include "core/digest.hpp"
#include "core/log_install.hpp"
#include "push/push_notice.hpp"
#include "push/push_notices.hpp"
#include "push/vapid_keys.hpp"
#include "push_fixture.hpp"
#include "records/json.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"

namespace tavro::test {
namespace {

using nlohmann::json;

// Same instant as the fixture's clock, so the pure tests and the job tests agree on what counts as
// now.
constexpr std::int64_t kNow = kFixtureNow;

// Builds a one-hour meeting hosted by "h1" whose topic is "Rapat " plus the id; the expected
// notice bodies below rely on that topic.
Meeting meeting(const std::string& id, std::int64_t start,
                MeetingStatus status = MeetingStatus::confirmed,
                MeetingExecution execution = MeetingExecution::scheduled) {
  Meeting m;
  m.id = id;
  m.input.topic = "Rapat " + id;
  m.input.host_id = "h1";
  m.input.start_at = start;
  m.input.end_at = start + 3600;
  m.status = status;
  m.execution = execution;
  return m;
}

// A subscription with only the fields due_notices reads here. created_at defaults to kNow, so
// anything stamped earlier counts as before the subscription.
Subscription subscriber(const std::string& id, Prefs prefs = {}, std::int64_t created_at = kNow) {
  Subscription s;
  s.id = id;
  s.prefs = prefs;
  s.created_at = created_at;
  return s;
}

// Adds host "h1" by name, so meetings from meeting() show "Zoom Ruang A" instead of the fallback
// "akun Zoom".
NoticeSources with_host(NoticeSources src) {
  Host h;
  h.id = "h1";
  h.name = "Zoom Ruang A";
  src.hosts.push_back(h);
  return src;
}

// Labels are at UTC+7, as time_label(0) giving "07:00" shows, and a time that cannot be shifted
// gives an empty label. notice_id keeps the first 16 characters of the subscription id, or all of
// a shorter one, then ':' and the key.
TEST(PushNoticeTexts, TimesAndDatesAreShownAtWib) {
  EXPECT_EQ(time_label(1'700'000'000), "05:13");
  EXPECT_EQ(date_label(1'700'000'000), "15/11");
  EXPECT_EQ(time_label(-1), "06:59");  // before 1970, floor division
  EXPECT_EQ(time_label(0), "07:00");
  EXPECT_EQ(time_label(std::numeric_limits<std::int64_t>::max()), "");
  EXPECT_EQ(date_label(std::numeric_limits<std::int64_t>::min()), "");
  EXPECT_EQ(notice_id("0123456789abcdef0123", "request:42"), "0123456789abcdef:request:42");
  EXPECT_EQ(notice_id("short", "k"), "short:k");
}

// With a 10-minute window, the minutes shown are the time left rounded up (570 s gives 10, 61 s
// gives 2). The TTL is the time left but at least 60 (45 s gives 60). A start beyond the window
// (601 s) or not in the future (0, -30) gives nothing.
TEST(PushNoticeTexts, SoonNoticesByTimeLeft) {
  struct Case {
    std::int64_t left;
    std::optional<std::pair<std::string, std::uint64_t>> title_ttl;
  };
  const std::vector<Case> cases = {
      {570, {{"Mulai 10 menit lagi", 570}}},
      {61, {{"Mulai 2 menit lagi", 61}}},
      {45, {{"Mulai 1 menit lagi", 60}}},
      {600, {{"Mulai 10 menit lagi", 600}}},
      {601, std::nullopt},
      {0, std::nullopt},
      {-30, std::nullopt},
  };
  for (const auto& c : cases) {
    NoticeSources src = with_host({});
    src.meetings.push_back(meeting("m1", kNow + c.left));
    auto notices = due_notices(subscriber("s1", Prefs{10, false, false, false}), src, kNow);
    if (!c.title_ttl) {
      EXPECT_TRUE(notices.empty()) << c.left;
      continue;
    }
    ASSERT_EQ(notices.size(), 1u) << c.left;
    EXPECT_EQ(notices[0].title, c.title_ttl->first);
    EXPECT_EQ(notices[0].ttl, c.title_ttl->second);
    // The key carries the start time, so a rescheduled meeting gets a new key and thus a new
    // notice, while the tag stays the same for the meeting.
    EXPECT_EQ(notices[0].key, "soon:m1:" + std::to_string(kNow + c.left));
    EXPECT_EQ(notices[0].tag, "soon-m1");
    EXPECT_EQ(notices[0].url, "/?meeting=m1");
  }
  NoticeSources src;
  src.meetings.push_back(meeting("m1", kNow + 60));
  // soon_minutes 0 turns the reminder off even when every other preference is on.
  EXPECT_TRUE(due_notices(subscriber("s1", Prefs{0, true, true, true}), src, kNow).empty());
  // Only confirmed, scheduled meetings; an unknown host is "akun Zoom".
  src.meetings.push_back(meeting("m2", kNow + 60, MeetingStatus::pending));
  src.meetings.push_back(
      meeting("m3", kNow + 60, MeetingStatus::confirmed, MeetingExecution::live));
  auto notices = due_notices(subscriber("s1", Prefs{5, false, false, false}), src, kNow);
  ASSERT_EQ(notices.size(), 1u);
  // The body is the topic, then the host and the time span joined by an en dash.
  EXPECT_EQ(notices[0].body, "Rapat m1\nakun Zoom, " + time_label(kNow + 60) + "\u2013" +
                                 time_label(kNow + 3660) + " WIB");
}

// With live on, a start or an end after the subscription was made is owed. m1 started 50 s ago
// against a subscription 60 s old, while m2 started before it, and cancelled m4 gives nothing
// though live. Starts and ends share the tag "live-<id>", and the key holds the actual time.
TEST(PushNoticeTexts, StartedAndEndedSinceTheSubscription) {
  NoticeSources src = with_host({});
  auto live = meeting("m1", kNow - 100, MeetingStatus::confirmed, MeetingExecution::live);
  live.actual_start = kNow - 50;
  auto early = meeting("m2", kNow - 900, MeetingStatus::confirmed, MeetingExecution::live);
  early.actual_start = kNow - 900;  // before the subscription
  auto ended = meeting("m3", kNow - 900, MeetingStatus::confirmed, MeetingExecution::ended);
  ended.actual_start = kNow - 900;
  ended.actual_end = kNow - 10;
  auto cancelled = meeting("m4", kNow - 900, MeetingStatus::cancelled, MeetingExecution::live);
  cancelled.actual_start = kNow - 20;
  src.meetings = {live, early, ended, cancelled};
  auto notices = due_notices(subscriber("s1", Prefs{0, true, false, false}, kNow - 60), src, kNow);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0], (PushNotice{"live:m1:" + std::to_string(kNow - 50), "Meeting dimulai",
                                    "Rapat m1\nZoom Ruang A", "/?meeting=m1", "live-m1", 3600}));
  EXPECT_EQ(notices[1], (PushNotice{"ended:m3:" + std::to_string(kNow - 10), "Meeting selesai",
                                    "Rapat m3\nZoom Ruang A", "/?meeting=m3", "live-m3", 3600}));
}

// Requests and problems are on; the expected order is requests, then operations, then connections.
TEST(PushNoticeTexts, RequestsOperationsAndConnections) {
  NoticeSources src;
  RequestRecord request;
  request.id = "r1";
  request.status = RequestStatus::submitted;
  request.created_at = kNow;
  request.data.topic = "Evaluasi";
  request.data.division = "Keuangan";
  request.data.start_at = 1'700'000'000;
  request.data.end_at = 1'700'003'600;
  RequestRecord decided = request;
  decided.id = "r2";
  decided.status = RequestStatus::approved;
  // Only the submitted request is owed; r2 has already been decided.
  src.requests = {request, decided};
  src.meetings.push_back(meeting("m1", kNow + 9000));

  // Every operation shares the error text and an update time of kNow, so status, action and
  // payload alone decide each notice.
  auto op = [](std::string id, OperationAction action, OperationStatus status, json payload) {
    Operation o;
    o.id = std::move(id);
    o.action = action;
    o.status = status;
    o.payload = std::move(payload);
    o.error = "Zoom menolak";
    o.updated_at = kNow;
    return o;
  };
  // The title follows the action. The URL points at the meeting only when payload.meeting_id is a
  // string (o3 even with no such meeting), else at /activity (o2 has no id, o4 a number, o5 an
  // array). The topic leads the body only when the meeting is found (o1 against o3), and succeeded
  // o6 gives nothing.
  src.operations = {
      op("o1", OperationAction::create_series, OperationStatus::failed, json{{"meeting_id", "m1"}}),
      op("o2", OperationAction::sync, OperationStatus::uncertain, json::object()),
      op("o3", OperationAction::update, OperationStatus::uncertain, json{{"meeting_id", "gone"}}),
      op("o4", OperationAction::update, OperationStatus::failed, json{{"meeting_id", 5}}),
      op("o5", OperationAction::cancel_series, OperationStatus::failed, json::array()),
      op("o6", OperationAction::create, OperationStatus::succeeded, json::object()),
  };
  ConnectionRecord bad;
  bad.id = "c1";
  bad.name = "Kantor Pusat";
  bad.status = ConnectionStatus::error;
  bad.error = "Kredensial ditolak";
  // The connection's key includes last_checked, so a later failed check yields a new key; c2 is
  // connected and gives nothing.
  bad.last_checked = kNow + 5;
  ConnectionRecord fine = bad;
  fine.id = "c2";
  fine.status = ConnectionStatus::connected;
  src.connections = {bad, fine};

  auto notices = due_notices(subscriber("s1", Prefs{0, false, true, true}), src, kNow);
  ASSERT_EQ(notices.size(), 7u);
  EXPECT_EQ(notices[0], (PushNotice{"request:r1", "Permintaan meeting baru",
                                    "Evaluasi\nKeuangan, 15/11 05:13\u201306:13 WIB", "/requests",
                                    "request-r1", 86400}));
  EXPECT_EQ(notices[1], (PushNotice{"op:o1:failed", "Meeting gagal dibuat",
                                    "Rapat m1\nZoom menolak", "/?meeting=m1", "op-o1", 86400}));
  EXPECT_EQ(notices[2].title, "Sinkronisasi gagal");
  EXPECT_EQ(notices[2].url, "/activity");
  EXPECT_EQ(notices[3].title, "Hasil di Zoom perlu diverifikasi");
  EXPECT_EQ(notices[3].url, "/?meeting=gone");
  EXPECT_EQ(notices[3].body, "Zoom menolak");
  EXPECT_EQ(notices[4].title, "Perubahan gagal dikirim");
  EXPECT_EQ(notices[4].url, "/activity");
  EXPECT_EQ(notices[5].title, "Pembatalan gagal");
  EXPECT_EQ(notices[6],
            (PushNotice{"conn:c1:" + std::to_string(kNow + 5), "Koneksi Zoom bermasalah",
                        "Kantor Pusat\nKredensial ditolak", "/hosts", "conn-c1", 86400}));
  // Nothing from before the subscription.
  EXPECT_TRUE(
      due_notices(subscriber("s1", Prefs{0, false, true, true}, kNow + 10), src, kNow).empty());
}

// The job over a real store and the push-service stand-in.
class PushNoticesJob : public PushFixture {
 protected:
  // The pair exists before any subscription, as the subscribe route makes sure.
  PushNoticesJob() { EXPECT_TRUE(vapid_keys(state_)); }

  // Keys the subscription by the SHA-256 hex of its endpoint, as the subscribe route does, so
  // expected notice ids match what the job records. created_at defaults to an hour back, so
  // records stamped just before kNow still count.
  Subscription subscribe(const std::string& path, Prefs prefs = {},
                         std::int64_t created_at = kNow - 3600) {
    Subscription s;
    s.endpoint = push_.endpoint(path);
    s.id = sha256_hex(s.endpoint);
    s.p256dh = browser_.p256dh();
    s.auth = browser_.auth_text();
    s.prefs = prefs;
    s.created_at = created_at;
    put(kKindOf<Subscription>, s.id, s);
    return s;
  }

  // An ASSERT_ in this void helper returns only from the helper, not from the calling test.
  template <class T>
  void put(std::string_view kind, const std::string& id, const T& value) {
    auto tx = begin_write(*state_.pool);
    ASSERT_TRUE(put_item(*tx, kind, id, value));
    ASSERT_TRUE(tx->commit());
  }

  // A submitted request created a minute before kNow, after any subscription made with the default
  // created_at.
  void add_request(const std::string& id) {
    RequestRecord r;
    r.id = id;
    r.status = RequestStatus::submitted;
    r.created_at = kNow - 60;
    r.data.topic = "Permintaan " + id;
    put("request", id, r);
  }

  // Ids of all stored notice records; a record with no id member contributes an empty string.
  std::vector<std::string> notice_ids() {
    std::vector<std::string> ids;
    for (const auto& n : *list_json_items(*state_.pool, "notice")) ids.push_back(n.value("id", ""));
    return ids;
  }

  Browser browser_;
};

// With no subscription the run succeeds and leaves even the stale "old" record unpruned. With a
// subscription but demo mode it sends and records nothing.
TEST_F(PushNoticesJob, PracticeModeAndNoSubscriptionDoNothing) {
  put("notice", "old", json{{"at", 0}, {"id", "old"}});
  add_request("r1");
  EXPECT_TRUE(send_push_notices(state_));
  EXPECT_EQ(notice_ids(), std::vector<std::string>{"old"});  // not pruned without subscriptions
  subscribe("/a");
  state_.mode = AppMode::demo;
  EXPECT_TRUE(send_push_notices(state_));
  EXPECT_EQ(notice_ids(), std::vector<std::string>{"old"});
  EXPECT_TRUE(push_.deliveries().empty());
}

// Deleting the stored pair makes the run create a new one, which removes every stored
// subscription. The message still goes out, signed under the new public key.
TEST_F(PushNoticesJob, ANewKeyPairRemovesTheSubscriptionsButTheRunStillSends) {
  subscribe("/a");
  add_request("r1");
  {
    auto tx = begin_write(*state_.pool);
    ASSERT_TRUE(delete_item(*tx, kSettingKind, kVapidId));
    ASSERT_TRUE(tx->commit());
  }
  ASSERT_TRUE(send_push_notices(state_));
  ASSERT_EQ(push_.deliveries().size(), 1u);
  EXPECT_TRUE(push_.deliveries()[0].vapid_valid);
  EXPECT_EQ(push_.deliveries()[0].public_key, vapid_keys(state_)->public_key);
  EXPECT_TRUE(list_items<Subscription>(*state_.pool, kKindOf<Subscription>)->empty());
}

// One record per subscription and notice, stamped with the run time. A run 30 s later finds the
// records and sends nothing; only the new request r2 goes out, once to each.
TEST_F(PushNoticesJob, EachNoticeGoesOnceToEachSubscription) {
  auto a = subscribe("/a");
  auto b = subscribe("/b");
  add_request("r1");
  ASSERT_TRUE(send_push_notices(state_));
  auto ids = notice_ids();
  std::sort(ids.begin(), ids.end());
  // Notice ids use the first 16 characters of each subscription id.
  std::vector<std::string> want = {a.id.substr(0, 16) + ":request:r1",
                                   b.id.substr(0, 16) + ":request:r1"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ids, want);
  ASSERT_EQ(push_.deliveries().size(), 2u);
  for (const auto& d : push_.deliveries()) EXPECT_TRUE(d.vapid_valid) << d.vapid_problem;
  auto record = get_json_item(*state_.pool, "notice", want[0]);
  EXPECT_EQ(*record, (json{{"at", kNow}, {"id", want[0]}}));

  set_now(kNow + 30);
  ASSERT_TRUE(send_push_notices(state_));
  EXPECT_EQ(push_.deliveries().size(), 2u);
  add_request("r2");
  ASSERT_TRUE(send_push_notices(state_));
  EXPECT_EQ(push_.deliveries().size(), 4u);
}

// A 410 removes the subscription, yet both notices still reach both endpoints in the same run (2 x
// 2 deliveries) and all four are recorded.
TEST_F(PushNoticesJob, AGoneSubscriptionIsRemovedAndTheRunGoesOn) {
  auto a = subscribe("/a");
  auto b = subscribe("/b");
  add_request("r1");
  add_request("r2");
  push_.answer_with(410);
  ASSERT_TRUE(send_push_notices(state_));
  EXPECT_EQ(push_.deliveries().size(), 4u);  // later sends to a removed subscription still go
  EXPECT_TRUE(list_items<Subscription>(*state_.pool, kKindOf<Subscription>)->empty());
  EXPECT_EQ(notice_ids().size(), 4u);
}

// A 500 is logged as one warning carrying the status. The notice is still recorded, so the run 30
// s later does not retry it, and the subscription stays.
TEST_F(PushNoticesJob, ARefusedSendIsLoggedOnceAndNotRepeated) {
  std::ostringstream log;
  install_logging(default_log_filter(), false,
                  std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  subscribe("/a");
  add_request("r1");
  push_.answer_with(500);
  ASSERT_TRUE(send_push_notices(state_));
  push_.answer_with(201);
  set_now(kNow + 30);
  ASSERT_TRUE(send_push_notices(state_));
  uninstall_logging();
  EXPECT_EQ(push_.deliveries().size(), 1u);
  const std::string text = log.str();
  const std::string line = "WARN Notifikasi push gagal dikirim error=";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  // find and rfind agreeing means the warning line appears exactly once.
  EXPECT_EQ(text.find(line), text.rfind(line));
  EXPECT_NE(text.find("Layanan push menolak (500)"), std::string::npos) << text;
  EXPECT_EQ(list_items<Subscription>(*state_.pool, kKindOf<Subscription>)->size(), 1u);
}

// A record stays while its at is no older than kNoticeLifetime: edge sits exactly on the limit,
// older is one second past it. Records whose at is missing, fractional or beyond int64 are removed
// too.
TEST_F(PushNoticesJob, RecordsOlderThanSevenDaysArePruned) {
  subscribe("/a");
  put("notice", "edge", json{{"at", kNow - kNoticeLifetime}, {"id", "edge"}});
  put("notice", "older", json{{"at", kNow - kNoticeLifetime - 1}, {"id", "older"}});
  put("notice", "no-at", json{{"id", "no-at"}});
  put("notice", "float-at", json{{"at", 1.5}, {"id", "float-at"}});
  put("notice", "huge-at",
      json{{"at", std::numeric_limits<std::uint64_t>::max()}, {"id", "huge-at"}});
  put("notice", "no-id", json{{"at", 0}});
  ASSERT_TRUE(send_push_notices(state_));
  EXPECT_EQ(notice_ids().size(), 1u + 1u);  // "edge" and the one without an id member
  auto rest = list_json_items(*state_.pool, "notice");
  // This relies on edge being listed before the record with no id.
  EXPECT_EQ((*rest)[0]["id"], "edge");
}

// Failed and uncertain operations reach each subscription that wants them from the moment it was
// made: one changed exactly then counts, one a second earlier does not, and a subscription made
// later, or an older one that does not want them, moves nothing for the others. Other statuses,
// dismissed ones among them, give nothing; a year-old failure gives nothing. Once the records are
// pruned, the operations still failed are sent again.
TEST_F(PushNoticesJob, OperationNoticesFromEachSubscriptionsStart) {
  // The old subscription does not want problems; a and b were made an hour and a minute before
  // kNow.
  const Prefs problems_only{0, false, false, true};
  subscribe("/old", Prefs{10, true, true, false}, kNow - 7200);
  const auto a = subscribe("/a", problems_only, kNow - 3600);
  const auto b = subscribe("/b", problems_only, kNow - 60);
  put("meeting", "m1", meeting("m1", kNow - 86400, MeetingStatus::cancelled));
  struct Row {
    const char* id;
    OperationStatus status;
    std::int64_t updated_at;
    std::vector<const Subscription*> to;
  };
  const std::vector<Row> rows = {
      {"at-a", OperationStatus::failed, kNow - 3600, {&a}},
      {"before-a", OperationStatus::failed, kNow - 3601, {}},
      {"at-b", OperationStatus::uncertain, kNow - 60, {&a, &b}},
      {"before-b", OperationStatus::failed, kNow - 61, {&a}},
      {"year-old", OperationStatus::failed, kNow - 366 * 86400, {}},
      {"queued", OperationStatus::queued, kNow, {}},
      {"processing", OperationStatus::processing, kNow, {}},
      {"succeeded", OperationStatus::succeeded, kNow, {}},
      {"dismissed", OperationStatus::dismissed, kNow, {}},
      {"superseded", OperationStatus::superseded, kNow, {}},
  };
  std::vector<std::string> want;
  for (const auto& row : rows) {
    Operation op;
    op.id = row.id;
    op.action = OperationAction::update;
    op.status = row.status;
    op.payload.meeting_id = "m1";
    op.error = "Zoom menolak";
    op.created_at = row.updated_at - 10;
    op.updated_at = row.updated_at;
    put("operation", op.id, op);
    for (const auto* s : row.to) {
      // Expected ids use the key form op:<id>:<status word>, one per receiving subscription.
      want.push_back(notice_id(s->id, fmt::format("op:{}:{}", row.id, word_text(row.status))));
    }
  }
  std::sort(want.begin(), want.end());

  const auto recorded = [&] {
    auto ids = notice_ids();
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  ASSERT_TRUE(send_push_notices(state_));
  EXPECT_EQ(recorded(), want);
  EXPECT_EQ(push_.deliveries().size(), want.size());

  // The second run finds every record and sends nothing more.
  set_now(kNow + 30);
  ASSERT_TRUE(send_push_notices(state_));
  EXPECT_EQ(push_.deliveries().size(), want.size());

  // One second past the lifetime, the records stamped kNow are pruned. The counts show this run
  // sends nothing: it still sees the records when deciding and prunes them after. The run 30 s
  // later finds none, sends every notice again and stamps them later + 30.
  const std::int64_t later = kNow + kNoticeLifetime + 1;
  set_now(later);
  ASSERT_TRUE(send_push_notices(state_));
  EXPECT_TRUE(recorded().empty());
  set_now(later + 30);
  ASSERT_TRUE(send_push_notices(state_));
  EXPECT_EQ(recorded(), want);
  EXPECT_EQ(push_.deliveries().size(), 2 * want.size());
  for (const auto& id : want) {
    EXPECT_EQ(get_json_item(*state_.pool, "notice", id)->at("at"), later + 30) << id;
  }
}

// The stored operation lacks required fields, so loading it fails. The run returns the data error
// before anything is sent or recorded, so even the valid request r1 goes nowhere.
TEST_F(PushNoticesJob, AnUnreadableRecordStopsTheRunBeforeAnythingIsRecorded) {
  subscribe("/a");
  add_request("r1");
  {
    auto tx = begin_write(*state_.pool);
    ASSERT_TRUE(put_item_text(*tx, "operation", "o1", "{\"id\":\"o1\",\"status\":\"failed\"}"));
    ASSERT_TRUE(tx->commit());
  }
  auto run = send_push_notices(state_);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message, "Format data tidak valid");
  EXPECT_TRUE(notice_ids().empty());
  EXPECT_TRUE(push_.deliveries().empty());
}

}  // namespace
}  // namespace tavro::test
