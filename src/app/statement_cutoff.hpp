#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace tavro {

// What the stop does once the work in flight has had its grace.
struct StopSteps {
  // Cancels the statements that run now and gives how many connections it asked
  // (Pool::cancel_running); from the first call on, the database takes no new work.
  std::function<std::size_t()> cancel_running;
  // Ends every wait for the database's answers at once (Pool::give_up_waits and the instance
  // lock's), for a database host that answers nothing, not even a cancel request.
  std::function<void()> give_up_waits;
  // The stop is overdue: ends the program, saying what it leaves unanswered. Nothing after.
  std::function<void()> overdue;
};

// When each step comes, from the stop's beginning.
struct StopTimes {
  std::chrono::milliseconds grace{3000};
  std::chrono::milliseconds give_up{5000};
  std::chrono::milliseconds overdue{9000};
  // Cancelling again, so that no statement begun meanwhile holds the stop up either.
  std::chrono::milliseconds every{250};
};

// Bounds the program's stop by what it waits for: once the stop has begun, the work in flight
// gets the grace to end by itself (requests answered, the worker's job finished), then the
// statements still running are cancelled, and again every so often until the stop is done; a
// cancelled statement fails and its transaction is rolled back: what was written and
// acknowledged stays, nothing half-written does. Should the database not answer at all, its
// waits are given up a little later, and should the stop still not be done, the program ends
// regardless: it never waits on the database, nor anything else, past the overdue time.
class StatementCutoff {
 public:
  explicit StatementCutoff(StopSteps steps, StopTimes times = {});
  ~StatementCutoff();
  StatementCutoff(const StatementCutoff&) = delete;
  StatementCutoff& operator=(const StatementCutoff&) = delete;

  // The stop has begun; any thread, any number of times.
  void begin();
  // The stop is done: no more steps. Also on destruction.
  void finish();

 private:
  void run();

  const StopSteps steps_;
  const StopTimes times_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool begun_ = false;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace tavro
