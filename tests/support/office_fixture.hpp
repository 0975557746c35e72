#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/router.hpp"
#include "records/host.hpp"
#include "records/meeting.hpp"
#include "records/org.hpp"
#include "records/recurrence.hpp"
#include "store/items.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"
#include "support/test_db.hpp"
#include "support/word_text.hpp"

namespace tavro::test {

// Stands in for the session layer: every request on the staff and admin guards is signed in as
// one administrator, so route tests reach the real handlers through the real router.
inline void sign_in_everyone_as_admin(Router& router) {
  const auto sign_in = [](Request& request, Guard) -> std::optional<Response> {
    request.current_user = CurrentUser{"u1", "ani@example.id", "Ani", Role::admin};
    request.actor = "Ani (ani@example.id)";
    return std::nullopt;
  };
  router.set_guard(Guard::session_staff, sign_in);
  router.set_guard(Guard::session_admin, sign_in);
}

// A database on either engine with a policy (10/10 minutes, 90 days) and four healthy hosts
// h1..h4 of capacity 100, and a clock the test moves by hand.
class OfficeFixture : public ::testing::Test {
 protected:
  static constexpr std::int64_t kStart = 1767571200;  // Monday 2026-01-05 07:00 WIB

  OfficeFixture() {
    now_ = std::make_shared<std::atomic<std::int64_t>>(kStart);
    auto now = now_;
    pool_ = db_.connect(Clock([now] { return now->load(); }));
    auto tx = begin_write(*pool_);
    EXPECT_TRUE(tx.has_value());
    Policy policy;
    policy.before_minutes = 10;
    policy.after_minutes = 10;
    policy.horizon_days = 90;
    // Stored where the policy route keeps it.
    EXPECT_TRUE(put_item(*tx, "policy", "default", policy).has_value());
    for (const char* id : {"h1", "h2", "h3", "h4"})
      EXPECT_TRUE(put_host(*tx, host(id)).has_value());
    EXPECT_TRUE(tx->commit().has_value());
  }

  Pool& pool() { return *pool_; }
  void set_now(std::int64_t t) { now_->store(t); }
  std::int64_t now() const { return now_->load(); }

  // Two days ahead at 09:00 local time, a Wednesday.
  std::int64_t next_monday_nine() const { return kStart + 2 * 86400 + 2 * 3600; }
  std::int64_t nine() const { return next_monday_nine(); }

  static Host host(const std::string& id) {
    Host h;
    h.id = id;
    h.connection_id = "c1";
    h.name = "Host " + id;
    h.email = id + "@example.id";
    h.zoom_user_id = "zu-" + id;
    h.capacity = 100;
    h.color = "#336699";
    h.enabled = true;
    h.health = HostHealth::healthy;
    h.last_sync = kStart;
    h.unresolved_schedule = false;
    return h;
  }

  static Result<void> put_host(WriteTx& tx, const Host& h) { return put_item(tx, "host", h.id, h); }

  Result<void> save_host(const Host& h) {
    auto tx = begin_write(*pool_);
    if (!tx) return tx.error();
    if (auto r = put_host(*tx, h); !r) return r;
    return tx->commit();
  }

  static MeetingInput input(const std::string& host_id, std::int64_t start, std::int64_t length,
                            const std::string& topic) {
    MeetingInput in;
    in.topic = topic;
    in.division = "IT";
    in.requester = "Ani";
    in.contact = "ani@example.id";
    in.pic = "Budi";
    in.agenda = "";
    in.host_id = host_id;
    in.start_at = start;
    in.end_at = start + length;
    in.participants = 10;
    in.start_method = StartMethod::it;
    in.waiting_room = true;
    in.alternative_host = "";
    in.recording = "none";
    in.mute_on_entry = true;
    in.custom_passcode = "";
    return in;
  }

  static Recurrence weekly(std::int64_t count) {
    Recurrence r;
    r.kind = RecurrenceKind::weekly;
    r.interval = 1;
    r.count = count;
    return r;
  }

  std::int64_t count(const std::string& sql, const std::vector<std::string>& params = {}) {
    std::vector<DbParam> bound;
    for (const auto& p : params) bound.emplace_back(std::string_view(p));
    auto rows = pool_->run(sql, bound);
    EXPECT_TRUE(rows.has_value()) << (rows ? "" : rows.error().text);
    if (!rows) return -1;
    return rows->rows.at(0).int64(0).value();
  }

  std::int64_t lock_counter() { return count("SELECT counter FROM scheduler_lock WHERE id=1"); }

  // No two reservations of different meetings on one host share a second.
  void expect_no_overlapping_reservations() {
    auto rows = pool_->run(
        "SELECT a.id,b.id FROM reservations a JOIN reservations b ON a.host_id=b.host_id AND "
        "a.meeting_id<>b.meeting_id AND a.start_at<b.end_at AND b.start_at<a.end_at");
    ASSERT_TRUE(rows.has_value());
    for (const auto& row : rows->rows) {
      ADD_FAILURE() << "overlap: " << row.text(0).value() << " and " << row.text(1).value();
    }
  }

  TestDb db_;
  std::shared_ptr<std::atomic<std::int64_t>> now_;
  std::shared_ptr<Pool> pool_;
};

}  // namespace tavro::test
