#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace tavro {

// Bounds the program's stop by the statements still running on the database: once the stop has
// begun, the work in flight gets `grace` to end by itself (requests answered, the worker's job
// finished), then the statements still running are cancelled, and again every `every` until the
// stop is done, so that none begun meanwhile holds it up either. A cancelled statement fails and
// its transaction is rolled back: what was written and acknowledged stays, nothing half-written
// does.
class StatementCutoff {
 public:
  // `cancel_running` cancels the statements that run now and gives how many connections it
  // asked (Pool::cancel_running).
  StatementCutoff(std::function<std::size_t()> cancel_running, std::chrono::milliseconds grace,
                  std::chrono::milliseconds every = std::chrono::milliseconds(250));
  ~StatementCutoff();
  StatementCutoff(const StatementCutoff&) = delete;
  StatementCutoff& operator=(const StatementCutoff&) = delete;

  // The stop has begun; any thread, any number of times.
  void begin();
  // The stop is done: no more cancelling. Also on destruction.
  void finish();

 private:
  void run();

  const std::function<std::size_t()> cancel_running_;
  const std::chrono::milliseconds grace_;
  const std::chrono::milliseconds every_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool begun_ = false;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace tavro
