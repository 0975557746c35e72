#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "core/api_error.hpp"
#include "state/app_state.hpp"
#include "worker/failure_runs.hpp"

namespace tavro {

// One job of the worker. Jobs are plain functions over the application state; an empty job is
// skipped (its subsystem is not part of this build).
using WorkerJob = std::function<Result<void>(const AppState&)>;

// The jobs of one cycle, in the order a cycle runs them.
struct WorkerJobs {
  WorkerJob outbox;
  WorkerJob calendars;
  WorkerJob attendance;
  WorkerJob update_check;
  WorkerJob backup;
  WorkerJob push_notices;
  WorkerJob periodic_sync;
  WorkerJob operation_queue;
  WorkerJob webhook_inbox;
  // Keeps the database's table of item changes to its window while no one reads it.
  WorkerJob item_changes;
};

// SYNC_INTERVAL_SECONDS: a plain signed decimal, clamped to 60..3600; anything else gives 300.
std::int64_t sync_interval_from_text(std::optional<std::string_view> text);
std::int64_t sync_interval_from_env();

// When each scheduled job last ran (Unix seconds), and the failures each job is in the middle
// of, by its log message. Kept in memory only.
struct WorkerSchedule {
  std::int64_t sync_interval = kDefaultSyncInterval;
  std::int64_t calendars = 0;
  std::int64_t attendance = 0;
  std::int64_t update_check = 0;
  std::int64_t backup = 0;
  std::int64_t push_notices = 0;
  std::int64_t periodic_sync = 0;
  std::map<std::string, FailureRun, std::less<>> failures;
};

// The schedule at start: the update check waits a minute, the automatic backup an hour.
WorkerSchedule start_schedule(std::int64_t now, std::int64_t sync_interval);

// One cycle: every due job, one after another; a failed job is logged and the cycle goes on. A
// failure that repeats itself is logged again only once a minute, with its count, and a line
// says when the job works again.
// `stopping`, when given, is asked before each job: once it answers true, the cycle's other jobs
// are left for the next start.
void run_worker_cycle(const AppState& state, WorkerSchedule& schedule, const WorkerJobs& jobs,
                      const std::function<bool()>& stopping = {});

inline constexpr std::chrono::milliseconds kWorkerPause{700};

// The background worker: one thread running cycles with a 700 ms pause between them until it is
// stopped (the server stops it on shutdown; the destructor does too).
class Worker {
 public:
  // The sync pass runs every `state.sync.interval` seconds.
  Worker(AppState state, WorkerJobs jobs);
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void start();
  // Ends the pause at once and starts no further job; returns at once. Any thread.
  void request_stop();
  // request_stop, then waits until the job that runs has finished.
  void stop();
  // Whether a cycle's jobs are under way; any thread.
  bool in_pass() const { return in_pass_; }

 private:
  void loop();

  AppState state_;
  WorkerJobs jobs_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::atomic<bool> in_pass_ = false;
  std::thread thread_;
};

}  // namespace tavro
