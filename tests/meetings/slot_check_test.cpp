/*
 * Tests check_host_conflicts, which answers a proposed slot for a host with nothing or with the
 * message of the first reason it cannot be booked. The SlotCheck fixture writes reservations, raw
 * items and meetings to the store, each in its own committed transaction. It then runs the check
 * in a fresh write transaction with the fixture's sync period and a policy of before and after
 * gaps. The tests fix the order of the reasons: host state comes before a reservation clash, and a
 * live block also answers before a clash.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "meetings/booking_fixture.hpp"
#include "meetings/slot_check.hpp"
#include "store/items.hpp"
#include "store/reservations.hpp"

namespace tavro::test {
namespace {

class SlotCheck : public test::BookingFixture {
 protected:
  // 09:00 local time two days ahead.
  std::int64_t at(int hour, int minute = 0) const {
    // Goes back nine hours from next_monday_nine() to that day's local midnight, so at(9) equals
    // next_monday_nine().
    return next_monday_nine() - 9 * 3600 + hour * 3600 + minute * 60;
  }
  void reserve(const std::string& id, const std::string& meeting_id, const std::string& host_id,
               std::int64_t start, std::int64_t end, std::int64_t before = 10,
               std::int64_t after = 10) {
    auto tx = begin_write(pool());
    ASSERT_TRUE(tx.has_value());
    // Each reservation stores its own before and after gaps, 10 minutes each unless given.
    ASSERT_TRUE(insert_reservation(*tx, id, meeting_id,
                                   ReservationInput{host_id, start, end, before, after})
                    .has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }
  void put_json(const std::string& kind, const std::string& id, const nlohmann::json& v) {
    auto tx = begin_write(pool());
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(put_json_item(*tx, kind, id, v).has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }
  void put_meeting_record(const Meeting& m) {
    auto tx = begin_write(pool());
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(put_item(*tx, "meeting", m.id, m).has_value());
    ASSERT_TRUE(tx->commit().has_value());
  }
  std::optional<std::string> check(const Host& h, std::int64_t start, std::int64_t end,
                                   std::int64_t participants = 10,
                                   std::optional<std::string_view> exclude = std::nullopt,
                                   Policy policy = gaps(10, 10)) {
    auto tx = begin_write(pool());
    EXPECT_TRUE(tx.has_value());
    // exclude names a meeting id that is left out of the comparison.
    auto r = check_host_conflicts(*tx, h, sync, policy, start, end, participants, exclude);
    EXPECT_TRUE(r.has_value());
    // A failed call becomes the text "failed", which no expected message equals, so the test also
    // fails at the comparison.
    return r ? *r : std::optional<std::string>("failed");
  }
  Host fresh(const std::string& id) const {
    Host h = host(id);
    // Synced at the current time, so sync age never refuses; tests that move the clock call fresh
    // again after each move.
    h.last_sync = now();
    return h;
  }
  // The sync period the checks follow; the default unless a test sets another.
  SyncPeriod sync;
  // A policy with the given gaps in minutes and a 90-day horizon.
  static Policy gaps(std::int64_t before, std::int64_t after) {
    Policy p;
    p.before_minutes = before;
    p.after_minutes = after;
    p.horizon_days = 90;
    return p;
  }
};

TEST_F(SlotCheck, HostStateComesFirst) {
  reserve("r1", "m1", "h1", at(9), at(10));
  Host h = host("h1");
  h.enabled = false;
  h.capacity = 1;
  // The disabled state answers even though the slot overlaps r1 and capacity is 1.
  EXPECT_EQ(check(h, at(9), at(10)), "Akun dinonaktifkan");
  h = host("h1");
  h.health = Word<HostHealth>("Healthy");
  // This health word alone makes the host need a sync.
  EXPECT_EQ(check(h, at(11), at(12)), "Jadwal perlu disinkronkan");
  h = host("h1");
  h.unresolved_schedule = true;
  EXPECT_EQ(check(h, at(11), at(12)), "Ada jadwal tanpa waktu pasti; periksa di Zoom");
  h = host("h1");
  // 100 participants fit; 101 are refused.
  EXPECT_EQ(check(h, at(11), at(12), 100), std::nullopt);
  EXPECT_EQ(check(h, at(11), at(12), 101), "Kapasitas maksimal 100 peserta");
}

// A host whose sync runs every period is never refused as stale, whatever period the office set;
// one whose sync has stopped is, once the period and its margin are over (never below 600 s).
TEST_F(SlotCheck, TheSyncLimitFollowsTheSyncPeriod) {
  struct Case {
    std::int64_t period;
    std::int64_t synced_ago;
    bool books;
  };
  // The allowed sync age works out as the period plus 300 s, never below 600 s, and the limit
  // itself still books. Period 900 allows 1200 s and period 3600 allows 3900 s, while periods 60
  // and 300 both allow 600 s.
  const Case cases[] = {
      {300, 0, true},     {300, 600, true},   {300, 601, false},   {60, 600, true},
      {60, 601, false},   {900, 1200, true},  {900, 1201, false},  {3600, 900, true},
      {3600, 3600, true}, {3600, 3900, true}, {3600, 3901, false}, {3600, 7201, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("period {}, synced {} s ago", c.period, c.synced_ago));
    sync = sync_period_of(c.period);
    Host h = host("h1");
    h.last_sync = now() - c.synced_ago;
    EXPECT_EQ(check(h, at(11), at(12)),
              c.books ? std::nullopt : std::optional<std::string>("Jadwal perlu disinkronkan"));
  }
}

TEST_F(SlotCheck, ReservationsAreComparedWithBothGaps) {
  reserve("r1", "m1", "h1", at(9), at(10));  // stored 08:50-10:10
  const Host h = host("h1");
  const std::string clash = "Bentrok dengan jadwal atau jeda antarmeeting";
  // Widened by its 10-minute gap, 10:15 begins at 10:05, inside the stored 08:50-10:10, so it
  // clashes. 10:20 widens to 10:10 and only touches, which is allowed.
  EXPECT_EQ(check(h, at(10, 15), at(11)), clash);
  // The new slot's after gap carries 08:45 to 08:55, past 08:50. Ending at 08:40 reaches exactly
  // 08:50 and passes.
  EXPECT_EQ(check(h, at(7, 45), at(8, 45)), clash);
  EXPECT_EQ(check(h, at(10, 20), at(11)), std::nullopt);
  EXPECT_EQ(check(h, at(7, 40), at(8, 40)), std::nullopt);
  EXPECT_EQ(check(host("h2"), at(9), at(10)), std::nullopt);
  // Excluding m1 leaves out its own reservation.
  EXPECT_EQ(check(h, at(9), at(10), 10, "m1"), std::nullopt);
  reserve("r2", "m2", "h1", at(12), at(13), 0, 0);
  EXPECT_EQ(check(h, at(13), at(14), 10, std::nullopt, gaps(0, 0)), std::nullopt);
  EXPECT_EQ(check(h, at(11), at(12), 10, std::nullopt, gaps(0, 0)), std::nullopt);
  // Excluding m1 does not hide m2, which is stored 12:00-13:00 without gaps.
  EXPECT_EQ(check(h, at(12), at(13), 10, "m1", gaps(0, 0)), clash);
}

TEST_F(SlotCheck, LiveBlocksAndRunningMeetingsCountOnceTheWidenedSlotHasBegun) {
  const std::int64_t start = now() + 30 * 60;  // widened start 20 minutes ahead
  // b0 is inactive, b1 holds the string "true" rather than a boolean, and b3 is not an object, so
  // none of them blocks h1. Only b2, for h2, counts.
  put_json("live_block", "b0", {{"host_id", "h1"}, {"active", false}});
  put_json("live_block", "b1", {{"host_id", "h1"}, {"active", "true"}});
  put_json("live_block", "b2", {{"host_id", "h2"}, {"active", true}});
  put_json("live_block", "b3", nlohmann::json::array({1, 2}));
  EXPECT_EQ(check(fresh("h1"), start, start + 3600), std::nullopt);
  // Moving the clock to the widened start makes blocks count: h1 still books and h2 is refused.
  set_now(now() + 20 * 60);
  EXPECT_EQ(check(fresh("h1"), start, start + 3600), std::nullopt);
  EXPECT_EQ(check(fresh("h2"), start, start + 3600),
            "Sesi Zoom masih aktif atau belum terverifikasi berakhir");

  Meeting running;
  running.id = "running";
  // The meeting began an hour before the slot, ends as the slot begins, and is marked live.
  running.input = input("h1", start - 3600, 3600, "Berjalan");
  running.status = MeetingStatus::confirmed;
  running.execution = MeetingExecution::live;
  running.source = MeetingSource::app;
  put_meeting_record(running);
  // Back before the widened start the running meeting does not count. At the widened start it
  // refuses the slot unless it is the excluded meeting.
  set_now(now() - 20 * 60);
  EXPECT_EQ(check(fresh("h1"), start, start + 3600), std::nullopt);
  set_now(now() + 20 * 60);
  EXPECT_EQ(check(fresh("h1"), start, start + 3600), "Masih ada meeting berlangsung");
  EXPECT_EQ(check(fresh("h1"), start, start + 3600, 10, "running"), std::nullopt);
  // Only the first refusal answers.
  reserve("r1", "m1", "h2", start, start + 3600);
  // The h2 reservation would clash too, but the live block answers first.
  EXPECT_EQ(check(fresh("h2"), start, start + 3600),
            "Bentrok dengan jadwal atau jeda antarmeeting");
}

}  // namespace
}  // namespace tavro::test
