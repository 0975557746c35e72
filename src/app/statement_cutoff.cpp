#include "app/statement_cutoff.hpp"

#include <string>

#include "core/log.hpp"

namespace tavro {

StatementCutoff::StatementCutoff(std::function<std::size_t()> cancel_running,
                                 std::chrono::milliseconds grace, std::chrono::milliseconds every)
    : cancel_running_(std::move(cancel_running)),
      grace_(grace),
      every_(every),
      thread_([this] { run(); }) {}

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
  cv_.wait(lock, [this] { return begun_ || finished_; });
  if (cv_.wait_for(lock, grace_, [this] { return finished_; })) return;
  bool logged = false;
  while (!finished_) {
    lock.unlock();
    const std::size_t cancelled = cancel_running_();
    if (cancelled > 0 && !logged) {
      logged = true;
      log_event(LogLevel::info, "tavro_meeting",
                "stopping: statements still running on the database are cancelled",
                {{"connections", std::to_string(cancelled)}});
    }
    lock.lock();
    cv_.wait_for(lock, every_, [this] { return finished_; });
  }
}

}  // namespace tavro
