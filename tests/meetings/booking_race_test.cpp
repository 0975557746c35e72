#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <latch>
#include <map>
#include <set>
#include <thread>

#include "meetings/booking_core.hpp"
#include "meetings/booking_fixture.hpp"
#include "records/json.hpp"
#include "store/audit.hpp"

namespace tavro::test {
namespace {

using test::BookingFixture;

struct Attempt {
  std::string key;
  BookingSubmission submission;
  std::string group;
};

struct Outcome {
  int status = 0;
  std::string body;
};

class BookingRace : public BookingFixture {};

// Many clients released at once: overlapping slots on one host, one key sent with the same body
// and with other bodies, and series crossing each other. Whatever the interleaving, the database
// must end up consistent.
TEST_F(BookingRace, ConcurrentClientsNeverDoubleBookAHost) {
  const std::int64_t base = next_monday_nine();
  std::vector<Attempt> attempts;
  for (int i = 0; i < 10; ++i) {  // 45-minute steps of 60-minute meetings on h1: all overlap
    auto s = submission("h1", base + i * 45 * 60, 60 * 60, "slot" + std::to_string(i));
    attempts.push_back({s.idempotency_key, s, "slots"});
  }
  for (int i = 0; i < 6; ++i) {  // one key, one body
    auto s = submission("h2", base, 30 * 60, "replay");
    s.idempotency_key = "same-key-same-body";
    attempts.push_back({s.idempotency_key, s, "replay"});
  }
  for (int i = 0; i < 6; ++i) {  // one key, a different body each
    auto s = submission("h3", base + 2 * 86400, 30 * 60, "other" + std::to_string(i));
    s.idempotency_key = "same-key-other-body";
    attempts.push_back({s.idempotency_key, s, "reuse"});
  }
  for (int i = 0; i < 6; ++i) {  // weekly series of 3 on h2, each a day later than the last
    auto s = submission("h2", base + 86400 + i * 3600, 90 * 60, "series" + std::to_string(i));
    s.recurrence = weekly(3);
    attempts.push_back({s.idempotency_key, s, "series"});
  }
  for (int i = 0; i < 4; ++i) {  // a series replayed under one key
    auto s = submission("h4", base, 60 * 60, "series-replay");
    s.recurrence = weekly(4);
    s.idempotency_key = "series-replay-key";
    attempts.push_back({s.idempotency_key, s, "series-replay"});
  }

  const std::int64_t counter_before = lock_counter();
  std::vector<Outcome> outcomes(attempts.size());
  std::latch start(static_cast<std::ptrdiff_t>(attempts.size()));
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    clients.emplace_back([&, i] {
      start.arrive_and_wait();
      auto r = submit_booking(place(), attempts[i].submission, "Tester (t@x.id)");
      outcomes[i] = r ? Outcome{200, dump_json(*r)} : Outcome{r.error().status, r.error().message};
    });
  }
  for (auto& c : clients) c.join();

  std::map<std::string, std::vector<Outcome>> by_group;
  if (std::getenv("TAVRO_RACE_TRACE")) {
    for (std::size_t i = 0; i < attempts.size(); ++i) {
      std::cerr << attempts[i].group << " " << outcomes[i].status << " "
                << outcomes[i].body.substr(0, 60) << "\n";
    }
  }
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    EXPECT_NE(outcomes[i].status, 500) << outcomes[i].body;
    by_group[attempts[i].group].push_back(outcomes[i]);
  }
  // One key, one body: every answer is 200 and byte-identical.
  for (const char* group : {"replay", "series-replay"}) {
    for (const auto& o : by_group[group]) {
      EXPECT_EQ(o.status, 200);
      EXPECT_EQ(o.body, by_group[group].front().body);
    }
  }
  // One key, other bodies: exactly one booking, the rest 409.
  int reuse_ok = 0;
  for (const auto& o : by_group["reuse"]) {
    if (o.status == 200) {
      ++reuse_ok;
    } else {
      EXPECT_EQ(o.status, 409);
      EXPECT_EQ(o.body, "Kunci pemesanan sudah digunakan untuk data berbeda");
    }
  }
  EXPECT_EQ(reuse_ok, 1);
  // Overlapping slots: the refused ones name the clash.
  for (const auto& group : {"slots", "series"}) {
    for (const auto& o : by_group[group]) {
      if (o.status != 200) {
        EXPECT_EQ(o.status, 409) << o.body;
      }
    }
  }

  // From the database: every distinct 200 answer holds exactly its rows.
  std::set<std::string> answers;
  std::int64_t answered_200 = 0;
  for (const auto& o : outcomes) {
    if (o.status != 200) continue;
    ++answered_200;
    answers.insert(o.body);
  }
  std::size_t meetings = 0;
  for (const auto& body : answers) {
    const auto answer = nlohmann::json::parse(body);
    const std::string op = answer["operation_id"];
    const auto ids = answer["meeting_ids"];
    meetings += ids.size();
    for (std::size_t n = 0; n < ids.size(); ++n) {
      const std::string id = ids[n];
      const std::string reservation = n == 0 ? op : op + ":" + std::to_string(n);
      EXPECT_EQ(count("SELECT COUNT(*) FROM reservations WHERE id=$1 AND meeting_id=$2",
                      {reservation, id}),
                1);
      EXPECT_EQ(count("SELECT COUNT(*) FROM reservations WHERE meeting_id=$1", {id}), 1);
      EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='meeting' AND id=$1", {id}), 1);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='operation' AND id=$1", {op}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency WHERE operation_id=$1", {op}), 1);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='meeting'"),
            static_cast<std::int64_t>(meetings));
  EXPECT_EQ(count("SELECT COUNT(*) FROM reservations"), static_cast<std::int64_t>(meetings));
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='operation'"),
            static_cast<std::int64_t>(answers.size()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency"), static_cast<std::int64_t>(answers.size()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit'"),
            static_cast<std::int64_t>(answers.size()));
  // Each accepted answer (first or repeated) committed once; refusals left no counter step.
  EXPECT_EQ(lock_counter() - counter_before, answered_200);

  expect_no_overlapping_reservations();
}

// Bookings queued behind an open writer are committed together with it. The one refused for
// the slot that an earlier member of the group took leaves nothing behind, and undoes nothing of
// the others.
TEST_F(BookingRace, RefusedBookingInsideACommittedGroupLeavesTheOthersCommitted) {
  const std::int64_t base = next_monday_nine();
  const std::int64_t counter_before = lock_counter();
  const std::uint64_t commits_before = pool().write_gate().commits();
  auto holder = begin_write(pool()).value();
  ASSERT_TRUE(insert_audit_entry(holder, "Uji", "antrean penulis", "Tester (t@x.id)"));

  const auto submissions = std::vector<BookingSubmission>{
      submission("h1", base, 3600, "first"),
      submission("h1", base + 1800, 3600, "clash"),  // overlaps "first" on h1
      submission("h2", base, 3600, "other-host"),
  };
  std::vector<std::future<Result<BookingAnswer>>> answers;
  for (std::size_t n = 0; n < submissions.size(); ++n) {
    answers.push_back(std::async(std::launch::async, [&, n] {
      return submit_booking(place(), submissions[n], "Tester (t@x.id)");
    }));
    // In this order at the gate, behind the holder.
    while (pool().write_gate().waiting() < n + 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ASSERT_TRUE(holder.commit());

  auto first = answers[0].get();
  auto clash = answers[1].get();
  auto other = answers[2].get();
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().status, 409);
  EXPECT_EQ(clash.error().message, "Bentrok dengan jadwal atau jeda antarmeeting");
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_EQ(pool().write_gate().commits() - commits_before, 1u);

  for (const auto* answer : {&*first, &*other}) {
    const std::string id = answer->meeting_id.value();
    EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='meeting' AND id=$1", {id}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM reservations WHERE meeting_id=$1", {id}), 1);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='meeting'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency WHERE key=$1", {"key-clash"}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM idempotency"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM items WHERE kind='audit'"), 3);
  EXPECT_EQ(lock_counter() - counter_before, 3);
  expect_no_overlapping_reservations();
}

}  // namespace
}  // namespace tavro::test
