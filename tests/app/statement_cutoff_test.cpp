#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/statement_cutoff.hpp"
#include "support/waiting.hpp"

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

struct Calls {
  std::atomic<int> cancelled = 0;
  std::atomic<int> given_up = 0;
  std::atomic<int> overdue = 0;

  StopSteps steps() {
    StopSteps s;
    s.cancel_running = [this] {
      ++cancelled;
      return std::size_t{1};
    };
    s.give_up_waits = [this] { ++given_up; };
    s.overdue = [this] { ++overdue; };
    return s;
  }
};

// The stop's steps: nothing while no stop has begun, nor within the grace; after it, the
// statements are cancelled again and again until the stop is done, and never after.
TEST(StatementCutoff, CancelsAfterTheGraceUntilTheStopIsDone) {
  Calls calls;
  {
    StatementCutoff unused(calls.steps(), StopTimes{0ms, 0ms, 0ms, 1ms});
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(calls.cancelled + calls.given_up + calls.overdue, 0) << "a step with no stop begun";
  {
    StatementCutoff quick(calls.steps(), StopTimes{10min, 10min, 10min, 1ms});
    quick.begin();
    quick.finish();
  }
  EXPECT_EQ(calls.cancelled + calls.given_up + calls.overdue, 0) << "a step within the grace";

  StatementCutoff cutoff(calls.steps(), StopTimes{10ms, 10min, 10min, 5ms});
  cutoff.begin();
  EXPECT_TRUE(within(10s, [&] { return calls.cancelled >= 3; }));
  cutoff.finish();
  const int done = calls.cancelled;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(calls.cancelled, done) << "cancelled after the stop was done";
  EXPECT_EQ(calls.given_up + calls.overdue, 0);
}

// A stop that the cancelling does not end: the waits for the database are given up once, then
// the stop is overdue once, and nothing follows.
TEST(StatementCutoff, GivesUpTheWaitsThenEndsTheOverdueStop) {
  Calls calls;
  StatementCutoff cutoff(calls.steps(), StopTimes{5ms, 40ms, 80ms, 5ms});
  cutoff.begin();
  EXPECT_TRUE(within(10s, [&] { return calls.overdue == 1; }));
  EXPECT_EQ(calls.given_up, 1);
  EXPECT_GE(calls.cancelled, 1);
  const int cancelled = calls.cancelled;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(calls.cancelled, cancelled) << "a step after the stop was overdue";
  EXPECT_EQ(calls.overdue, 1);
  cutoff.finish();
}

}  // namespace
}  // namespace tavro::test
