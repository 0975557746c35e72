/*
 * Runs the stop's steps on a thread of its own, which the constructor starts and which waits under
 * the mutex until begin or finish sets its flag. After begin, it gives the grace time, then loops:
 * it cancels running statements, gives up waits once, and finally calls overdue. Finish sets the
 * flag, wakes the thread and joins it.
 */
#include "app/statement_cutoff.hpp"

#include <algorithm>
#include <string>

#include "core/log.hpp"

namespace tavro {

StatementCutoff::StatementCutoff(StopSteps steps, StopTimes times)
    : steps_(std::move(steps)), times_(times), thread_([this] { run(); }) {}

StatementCutoff::~StatementCutoff() { finish(); }

void StatementCutoff::begin() {
  {
    std::lock_guard lock(mutex_);
    begun_ = true;
  }
  cv_.notify_all();
}

void StatementCutoff::finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StatementCutoff::run() {
  std::unique_lock lock(mutex_);
  // Finish alone also wakes this wait, and then the grace wait returns at once, so a cutoff that
  // was never begun runs no step.
  cv_.wait(lock, [this] { return begun_ || finished_; });
  const auto start = std::chrono::steady_clock::now();
  if (cv_.wait_until(lock, start + times_.grace, [this] { return finished_; })) return;
  bool logged = false;
  bool given_up = false;
  while (!finished_) {
    // The lock is released while the steps run, so begin and finish are not held up by a slow
    // cancel.
    lock.unlock();
    const auto now = std::chrono::steady_clock::now();
    if (now >= start + times_.overdue) {
      if (steps_.overdue) steps_.overdue();
      return;
    }
    const std::size_t cancelled = steps_.cancel_running ? steps_.cancel_running() : 0;
    if (cancelled > 0 && !logged) {
      logged = true;
      log_event(LogLevel::info, "tavro_meeting",
                "stopping: statements still running on the database are cancelled",
                {{"connections", std::to_string(cancelled)}});
    }
    if (!given_up && now >= start + times_.give_up) {
      given_up = true;
      if (steps_.give_up_waits) steps_.give_up_waits();
      log_event(LogLevel::info, "tavro_meeting",
                "stopping: waits for the database's answers are given up");
    }
    lock.lock();
    // Sleeps until the next cancel round but never past the next deadline. With the defaults, at
    // 4.9 s the wait ends at 5 s for the give-up step, and after that it ends at 9 s at the
    // latest.
    const auto next = std::min({std::chrono::steady_clock::now() + times_.every,
                                given_up ? start + times_.overdue : start + times_.give_up});
    cv_.wait_until(lock, next, [this] { return finished_; });
  }
}

}  // namespace tavro
