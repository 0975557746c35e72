/*
 * Calls seed_database directly on a test database whose clock always reads kEveningUtc, so every
 * timestamp the seed writes can be predicted. The fixture gives AppState a pool on that database
 * and an empty Zoom context. Each helper writes in its own write transaction and commits it. Three
 * tests run in demo mode: a full sample office on an empty store, nothing seeded when any host is
 * already stored, and a start that fails on an unreadable policy. The last test passes
 * file-declared connections and preloads the registry, then checks how stored hosts are kept,
 * marked, rewritten or added.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

#include "app/seed.hpp"
#include "records/host.hpp"
#include "records/meeting.hpp"
#include "records/org.hpp"
#include "records/request.hpp"
#include "state/zoom_context.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

// 18:30 UTC on Monday 2026-01-05 is already Tuesday 2026-01-06 01:30 in WIB.
constexpr std::int64_t kEveningUtc = 1767637800;
// 2026-01-06 00:00 WIB.
constexpr std::int64_t kTuesdayWib = 1767632400;

class Seed : public ::testing::Test {
 protected:
  // The clock lambda pins "now" to kEveningUtc, an evening in UTC that is already the next day in
  // WIB. The fresh ZoomContext starts with an empty registry, which only the last test fills.
  Seed() {
    state_.pool = db_.connect(Clock([] { return kEveningUtc; }));
    state_.zoom = std::make_shared<ZoomContext>();
  }

  Pool& pool() { return *state_.pool; }

  // Returns the first column of the first row, or -1 once the failure has been recorded.
  std::int64_t count(const std::string& sql) {
    auto rows = pool().run(sql);
    EXPECT_TRUE(rows.has_value());
    return rows ? rows->rows.at(0).int64(0).value() : -1;
  }

  // Stores raw text rather than a record, so a test can plant a body that does not parse, such as
  // a policy with a string where a number belongs.
  void store_text(std::string_view kind, std::string_view id, std::string_view body) {
    auto tx = begin_write(pool());
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(put_item_text(*tx, kind, id, body).has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }

  void store_host(const Host& h) {
    auto tx = begin_write(pool());
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(put_item(*tx, "host", h.id, h).has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }

  // A complete, healthy, enabled host with last_sync 1000 and capacity 300. The last test compares
  // whole records against it, so any field the seed changes shows up.
  static Host host(const std::string& id, const std::string& connection) {
    Host h;
    h.id = id;
    h.connection_id = connection;
    h.name = "Akun " + id;
    h.email = id + "@kantor.example";
    h.zoom_user_id = "zu-" + id;
    h.capacity = 300;
    h.color = "#123456";
    h.enabled = true;
    h.health = HostHealth::healthy;
    h.last_sync = 1000;
    h.unresolved_schedule = false;
    return h;
  }

  test::TestDb db_;
  AppState state_;
};

TEST_F(Seed, PracticeStoreGetsTheSampleOfficeOnTheWibDayOfTheStart) {
  state_.mode = AppMode::demo;
  // No connections are passed; demo seeding needs none.
  ASSERT_TRUE(seed_database(state_, {}).has_value());

  auto policy = get_item<Policy>(pool(), "policy", "default");
  ASSERT_TRUE(policy.has_value());
  EXPECT_EQ(policy->before_minutes, 10);
  EXPECT_EQ(policy->after_minutes, 10);
  EXPECT_EQ(policy->horizon_days, 90);

  auto hosts = list_items<Host>(pool(), "host").value();
  ASSERT_EQ(hosts.size(), 5u);
  const char* colours[] = {"#2f5fd0", "#7a4fc9", "#0f8a78", "#c27a0e", "#c43f6a"};
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const auto n = std::to_string(i + 1);
    EXPECT_EQ(hosts[i].id, "host-" + n);
    EXPECT_EQ(hosts[i].connection_id, "demo-" + n);
    EXPECT_EQ(hosts[i].zoom_user_id, "demo-" + n);
    EXPECT_EQ(hosts[i].name, "Zoom 0" + n);
    EXPECT_EQ(hosts[i].capacity, i == 4 ? 500 : 100);
    EXPECT_EQ(hosts[i].color, colours[i]);
    EXPECT_EQ(hosts[i].health, HostHealth::healthy);
    // Every demo host takes the clock's now as its last sync time.
    EXPECT_EQ(hosts[i].last_sync, kEveningUtc);
  }
  // Demo hosts name connections demo-1 to demo-5, but no connection item is stored for them.
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='connection'"), 0);

  // topic -> host, start (minutes after WIB midnight), length in minutes, participants
  struct Expected {
    std::string host;
    std::int64_t start, minutes, participants;
  };
  const std::map<std::string, Expected> expected = {
      {"Weekly alignment", {"host-1", 9 * 60, 60, 18}},
      {"Review anggaran Q4", {"host-2", 10 * 60, 90, 12}},
      {"Sprint planning", {"host-3", 9 * 60 + 30, 120, 24}},
      {"Koordinasi operasional", {"host-4", 11 * 60, 60, 35}},
      {"Town hall perusahaan", {"host-5", 14 * 60, 120, 180}},
      {"Evaluasi vendor", {"host-1", 13 * 60, 60, 8}},
      {"Review layanan IT", {"host-3", 14 * 60, 60, 16}},
  };
  auto meetings = list_items<Meeting>(pool(), "meeting").value();
  ASSERT_EQ(meetings.size(), 7u);
  for (const auto& m : meetings) {
    SCOPED_TRACE(m.input.topic);
    auto it = expected.find(m.input.topic);
    ASSERT_NE(it, expected.end());
    const Expected& e = it->second;
    EXPECT_EQ(m.input.host_id, e.host);
    // Starts fall on the WIB calendar day of the clock, not on the UTC Monday. For example, Weekly
    // alignment at 540 minutes gives 1767632400 + 32400 = 1767664800, which is 09:00 WIB on
    // Tuesday.
    EXPECT_EQ(m.input.start_at, kTuesdayWib + e.start * 60);
    EXPECT_EQ(m.input.end_at - m.input.start_at, e.minutes * 60);
    EXPECT_EQ(m.input.participants, e.participants);
    EXPECT_EQ(m.input.requester, m.input.pic);
    EXPECT_EQ(m.input.agenda, "Data contoh untuk mencoba pengelolaan jadwal.");
    EXPECT_EQ(m.status, MeetingStatus::confirmed);
    EXPECT_EQ(m.execution, MeetingExecution::scheduled);
    EXPECT_EQ(m.source, MeetingSource::demo);
    EXPECT_EQ(m.revision, 1);
    EXPECT_FALSE(m.zoom_id.has_value());
    // One reservation under the meeting's own id, widened by ten minutes on each side.
    auto rows =
        pool().run("SELECT id,host_id,start_at,end_at FROM reservations WHERE meeting_id=$1",
                   {std::string_view(m.id)});
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->rows.size(), 1u);
    EXPECT_EQ(rows->rows[0].text(0).value(), m.id);
    EXPECT_EQ(rows->rows[0].text(1).value(), e.host);
    // The widening of 600 seconds matches the policy's 10 minutes before and after. Weekly
    // alignment, 09:00 to 10:00, reserves 08:50 to 10:10.
    EXPECT_EQ(rows->rows[0].int64(2).value(), m.input.start_at - 600);
    EXPECT_EQ(rows->rows[0].int64(3).value(), m.input.end_at + 600);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM reservations"), 7);
  // Meetings sharing a host keep their widened rows apart.
  EXPECT_EQ(count("SELECT COUNT(*) FROM reservations a JOIN reservations b ON "
                  "a.host_id=b.host_id AND a.id<b.id AND a.start_at<b.end_at AND "
                  "b.start_at<a.end_at"),
            0);

  auto requests = list_items<RequestRecord>(pool(), "request").value();
  ASSERT_EQ(requests.size(), 2u);
  std::map<std::string, RequestRecord> by_topic;
  for (const auto& r : requests) by_topic[r.data.topic] = r;
  const auto& benefit = by_topic.at("Sosialisasi benefit karyawan");
  EXPECT_EQ(benefit.data.division, "Human Resources");
  // Requests fall on the following WIB day: 86400 seconds later, plus 10 hours, lasting one hour.
  EXPECT_EQ(benefit.data.start_at, kTuesdayWib + 86400 + 10 * 3600);
  EXPECT_EQ(benefit.data.end_at, benefit.data.start_at + 3600);
  const auto& legal = by_topic.at("Diskusi kontrak layanan");
  EXPECT_EQ(legal.data.division, "Legal");
  EXPECT_EQ(legal.data.start_at, kTuesdayWib + 86400 + 13 * 3600);
  for (const auto& r : requests) {
    EXPECT_EQ(r.status, RequestStatus::submitted);
    EXPECT_EQ(r.note, "");
    EXPECT_EQ(r.data.host_id, "");
    EXPECT_EQ(r.data.participants, 30);
    EXPECT_FALSE(r.meeting_id.has_value());
    EXPECT_FALSE(r.owner_id.has_value());
    EXPECT_FALSE(r.recurrence.has_value());
  }
  auto audit = list_json_items(pool(), "audit").value();
  // Seeding writes a single audit entry of its own.
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["action"], "Demo disiapkan");
  EXPECT_EQ(audit[0]["detail"], "5 akun dan contoh jadwal; tidak terhubung ke Zoom nyata");

  // A second start writes nothing more.
  ASSERT_TRUE(seed_database(state_, {}).has_value());
  // The second call leaves meeting, audit and reservation counts where they were.
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='meeting'"), 7);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM reservations"), 7);
}

// A host is already stored here, disabled and naming the connection "demo", so the store is not
// empty.
TEST_F(Seed, PracticeStoreWithAnyHostOnlyChecksThePolicy) {
  state_.mode = AppMode::demo;
  Host disabled = host("h-own", "demo");
  disabled.enabled = false;
  store_host(disabled);
  store_text("policy", "lain", R"({"before_minutes":5,"after_minutes":5,"horizon_days":30})");
  ASSERT_TRUE(seed_database(state_, {}).has_value());
  // The policy stored under another id is left alone and no default is added beside it, so the
  // count stays at one; no host, meeting or audit entry is added either.
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='policy'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='host'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='meeting'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit'"), 0);
}

TEST_F(Seed, UnreadablePolicyFailsTheStartAndWritesNothing) {
  state_.mode = AppMode::demo;
  // before_minutes is stored as a string, so the stored default policy cannot be read as a Policy.
  store_text("policy", "default", R"({"before_minutes":"10"})");
  auto r = seed_database(state_, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Format data tidak valid");
  // The failed start leaves no hosts and no reservations behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='host'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM reservations"), 0);
}

TEST_F(Seed, LiveStartMarksOrphanHostsAndWritesTheFileHosts) {
  {
    // The registry is shared state guarded by its own mutex, so it is filled under that lock.
    std::unique_lock lock(state_.zoom->registry.mutex);
    Connection loaded;
    loaded.id = "c-loaded";
    state_.zoom->registry.connections["c-loaded"] = loaded;
  }
  store_host(host("h-ok", "c-loaded"));
  store_host(host("h-orphan", "c-gone"));
  Host off = host("h-file", "c-gone");
  off.enabled = false;
  store_host(off);

  Connection file;
  file.id = "c-file";
  // The checks below show the positions for name, capacity and colour; the id matches a host
  // already stored, which is switched off.
  ConfiguredHost declared{"h-file",  "Dari Berkas", "berkas@kantor.example",
                          "zu-file", 250,           "#abcdef"};
  ConfiguredHost fresh{"h-new", "Baru", "baru@kantor.example", "zu-new", 50, "#2f5fd0"};
  file.hosts = {declared, fresh};
  const std::vector<Connection> connections{file};
  // state_.mode is left at its default, and the file connection c-file is passed in.
  ASSERT_TRUE(seed_database(state_, connections).has_value());

  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='policy' AND id='default'"), 1);
  const auto ok = get_item<Host>(pool(), "host", "h-ok").value();
  // A host whose connection is in the registry is left exactly as stored.
  EXPECT_EQ(ok, host("h-ok", "c-loaded"));
  const auto orphan = get_item<Host>(pool(), "host", "h-orphan").value();
  Host marked = host("h-orphan", "c-gone");
  marked.health = HostHealth::error;
  // A host whose connection is in neither the registry nor the passed list differs only in health,
  // now error.
  EXPECT_EQ(orphan, marked);
  // Declared in the file: rewritten from it, keeping only the administrator's switch.
  const auto from_file = get_item<Host>(pool(), "host", "h-file").value();
  EXPECT_EQ(from_file.connection_id, "c-file");
  EXPECT_EQ(from_file.name, "Dari Berkas");
  EXPECT_EQ(from_file.capacity, 250);
  EXPECT_EQ(from_file.color, "#abcdef");
  EXPECT_FALSE(from_file.enabled);
  // Rewriting from the file resets health to unknown and last_sync to 0.
  EXPECT_EQ(from_file.health, HostHealth::unknown);
  EXPECT_EQ(from_file.last_sync, 0);
  const auto added = get_item<Host>(pool(), "host", "h-new").value();
  // A host declared only in the file is added enabled.
  EXPECT_TRUE(added.enabled);
  EXPECT_EQ(added.health, HostHealth::unknown);
  // This path writes the default policy and hosts, but no meetings or audit entries.
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='meeting'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit'"), 0);
}

}  // namespace
}  // namespace tavro::test
