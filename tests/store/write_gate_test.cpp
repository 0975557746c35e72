// The write gate at the stop's cut-off, with a gate of the test's own over a real pool, so that
// the test alone moves its stop (the pool's own stop would also wake the waiting writers).
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/pool.hpp"
#include "store/write_gate.hpp"
#include "support/test_db.hpp"
#include "support/waiting.hpp"

namespace tavro::test {
namespace {

using namespace std::chrono_literals;
using test::TestDb;

// Whether a thread is held in held_writer_signal, and whether it may go on. A handler sees only
// what has static storage, and may touch lock-free atomics.
std::atomic<bool> writer_held = false;
std::atomic<bool> writer_let_go = false;
static_assert(std::atomic<bool>::is_always_lock_free);

void held_writer_signal(int) {
  const int saved = errno;
  writer_held = true;
  const timespec pause{0, 1'000'000};
  while (!writer_let_go) ::nanosleep(&pause, nullptr);
  writer_held = false;
  errno = saved;
}

// A writer on a thread of its own, which the test can hold where it is, in the middle of its wait
// for the turn, and let go later: as a busy machine may leave a woken thread unscheduled for a
// while. The signal's handler holds the thread without touching the gate's lock or state, so
// whoever hands it the turn meanwhile does so as it would to any writer not yet awake.
class HeldWriter {
 public:
  HeldWriter(WriteGate& gate, Pool& pool) {
    struct sigaction action {};
    action.sa_handler = held_writer_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, &saved_);
    writer_let_go = false;
    thread_ = std::thread([this, &gate, &pool] { outcome_ = write(gate, pool); });
  }
  ~HeldWriter() {
    let_go();
    if (thread_.joinable()) thread_.join();
    ::sigaction(SIGUSR1, &saved_, nullptr);
  }
  HeldWriter(const HeldWriter&) = delete;
  HeldWriter& operator=(const HeldWriter&) = delete;

  // Only once the writer waits for its turn: held with the gate's lock, it would hold up all.
  bool hold() {
    if (::pthread_kill(thread_.native_handle(), SIGUSR1) != 0) return false;
    return within(10s, [] { return writer_held.load(); });
  }
  void let_go() { writer_let_go = true; }
  // What came of its write, once it has ended.
  const DbResult<void>& outcome() {
    if (thread_.joinable()) thread_.join();
    return outcome_;
  }

 private:
  static DbResult<void> write(WriteGate& gate, Pool& pool) {
    auto turn = gate.enter(pool);
    if (!turn) return turn.error();
    auto written =
        turn->connection().run("INSERT INTO items(kind,id,body) VALUES('meeting','b','{}')", {});
    if (!written) {
      gate.drop(*turn);
      return written.error();
    }
    return gate.commit(*turn);
  }

  struct sigaction saved_ {};
  std::thread thread_;
  DbResult<void> outcome_ = DbError{"never ended"};
};

std::vector<std::string> meeting_ids(Pool& pool) {
  std::vector<std::string> ids;
  auto rows = pool.run("SELECT id FROM items WHERE kind='meeting' ORDER BY id");
  EXPECT_TRUE(rows) << (rows ? "" : rows.error().text);
  if (rows) {
    for (const auto& row : rows->rows) ids.push_back(row.text(0).value());
  }
  return ids;
}

// The stop's cut-off comes while writer B waits for its turn behind writer A, and B is not woken
// by it (the stop's own wake-up of the waiting writers may come later than its cut-off, or find
// B already handed the turn). Whether A then keeps its work or drops it, and whether the turn
// reached B before the cut-off or after it: A's work ends as it would without B, B gives up as
// stopping, and nothing of B's is written.
TEST(WriteGate, AWriterHandedTheTurnAtTheStopsCutOffGivesUp) {
  struct Case {
    const char* name;
    bool a_keeps;         // A commits its work; otherwise it drops it
    bool turn_handed_on;  // A hands the turn (and its open group) on before the cut-off
    std::vector<std::string> written;  // the meetings there in the end
  };
  const Case cases[] = {
      {"A commits after the cut-off", true, false, {"a"}},
      {"A drops after the cut-off", false, false, {}},
      {"A's group handed on before the cut-off", true, true, {"a"}},
      {"A's empty group handed on before the cut-off", false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDb db;
    auto pool = db.connect();
    auto stop = std::make_shared<StopSignal>();
    WriteGate gate(30s, 8, stop);

    auto a = gate.enter(*pool);
    ASSERT_TRUE(a) << a.error().text;
    ASSERT_TRUE(
        a->connection().run("INSERT INTO items(kind,id,body) VALUES('meeting','a','{}')", {}));
    // Before B: should the test fail half-way, B is let go before A's end is waited for.
    std::future<DbResult<void>> a_ended;
    HeldWriter b(gate, *pool);
    ASSERT_TRUE(within(10s, [&] { return gate.waiting() == 1; }));
    ASSERT_TRUE(b.hold());

    auto a_ends = [&]() -> DbResult<void> {
      if (c.a_keeps) return gate.commit(*a);
      gate.drop(*a);
      return {};
    };
    if (c.turn_handed_on) {
      a_ended = std::async(std::launch::async, a_ends);
      // B has the turn once it left the queue; held, it has not yet looked at the stop.
      ASSERT_TRUE(within(10s, [&] { return gate.waiting() == 0; }));
      stop->advance(StopStage::cut_off);
    } else {
      stop->advance(StopStage::cut_off);
      a_ended = std::async(std::launch::async, a_ends);
      // From the cut-off no writer goes into A's group: A ends it itself, without waiting for
      // B to come round.
      EXPECT_EQ(a_ended.wait_for(10s), std::future_status::ready)
          << "A's end waits for the writer behind it";
    }
    b.let_go();
    const DbResult<void> a_outcome = a_ended.get();
    EXPECT_TRUE(a_outcome) << a_outcome.error().text;
    const DbResult<void>& b_outcome = b.outcome();
    EXPECT_FALSE(b_outcome) << "B went in after the stop's cut-off";
    if (!b_outcome) {
      EXPECT_TRUE(b_outcome.error().stopping) << b_outcome.error().text;
    }
    EXPECT_EQ(meeting_ids(*pool), c.written);
  }
}

}  // namespace
}  // namespace tavro::test
