#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tavro {

class InstanceLock;

inline constexpr std::chrono::milliseconds kLockCheckInterval{1'000};

// Keeps the one-program lock for as long as the service runs: one thread checks it every
// interval and takes it again after a database restart. When another program holds it by then,
// `on_lost` is called once and the checks end.
class LockWatch {
 public:
  LockWatch(std::shared_ptr<InstanceLock> lock, std::function<void()> on_lost,
            std::chrono::milliseconds interval = kLockCheckInterval);
  ~LockWatch();
  LockWatch(const LockWatch&) = delete;
  LockWatch& operator=(const LockWatch&) = delete;

  void start();
  // Also gives up a check under way (give_up_waits).
  void stop();
  // The program stops: a check of the lock under way gives up at once rather than wait for a
  // database that does not answer, as do those after it. Any thread.
  void give_up_waits();

 private:
  void loop();

  std::shared_ptr<InstanceLock> lock_;
  std::function<void()> on_lost_;
  std::chrono::milliseconds interval_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tavro
