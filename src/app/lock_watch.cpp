/*
 * Runs a background thread that calls keep_instance_lock once every interval. On the first failure
 * it calls on_lost on that thread and ends. stop sets stopping_ under the mutex and wakes the
 * sleeping loop through the condition variable, then joins. The destructor calls stop.
 */
#include "app/lock_watch.hpp"

#include "store/instance_lock.hpp"

namespace tavro {

LockWatch::LockWatch(std::shared_ptr<InstanceLock> lock, std::function<void()> on_lost,
                     std::chrono::milliseconds interval)
    : lock_(std::move(lock)), on_lost_(std::move(on_lost)), interval_(interval) {}

LockWatch::~LockWatch() { stop(); }

void LockWatch::start() {
  // Nothing starts without a lock, and a running thread is never started twice.
  if (!lock_ || thread_.joinable()) return;
  thread_ = std::thread([this] { loop(); });
}

void LockWatch::give_up_waits() {
  if (lock_) give_up_instance_lock_waits(*lock_);
}

void LockWatch::stop() {
  // This comes first so that a keep call blocked on the database returns and the join below can
  // finish.
  give_up_waits();
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LockWatch::loop() {
  for (;;) {
    {
      std::unique_lock lock(mu_);
      // The wait returns true only once stopping_ is set; a timeout returns false and leads to the
      // next check.
      if (cv_.wait_for(lock, interval_, [this] { return stopping_; })) return;
    }
    auto kept = keep_instance_lock(*lock_);
    if (!kept) {
      on_lost_();
      return;
    }
  }
}

}  // namespace tavro
