#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/statement_cutoff.hpp"

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

// The stop's cut-off: nothing is cancelled while no stop has begun, nor within the grace; after
// it, the statements are cancelled again and again until the stop is done, and never after.
TEST(StatementCutoff, CancelsAfterTheGraceUntilTheStopIsDone) {
  std::atomic<int> calls = 0;
  const auto cancel = [&] {
    ++calls;
    return std::size_t{1};
  };
  {
    StatementCutoff unused(cancel, 0ms, 1ms);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(calls, 0) << "cancelled with no stop begun";
  {
    StatementCutoff quick(cancel, 10min, 1ms);
    quick.begin();
    quick.finish();
  }
  EXPECT_EQ(calls, 0) << "cancelled within the grace";

  StatementCutoff cutoff(cancel, 10ms, 5ms);
  cutoff.begin();
  for (int i = 0; i < 2000 && calls < 3; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_GE(calls, 3);
  cutoff.finish();
  const int done = calls;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(calls, done) << "cancelled after the stop was done";
}

}  // namespace
}  // namespace tavro::test
