/*
 * Runs the background worker: one thread repeats a cycle of jobs, then waits up to kWorkerPause on
 * a condition variable for a stop request. Each job other than the outbox and the last three is
 * gated by its own last-run time in a WorkerSchedule. run_logged_job turns a job's failure into
 * log lines and tracks repeated failures per message in the schedule's FailureRun map. The
 * schedule lives only inside loop(), so it is rebuilt by start_schedule on every start. stopping_
 * is guarded by mu_ and read before each job and during each pause.
 */
#include "worker/worker_loop.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <optional>

#include "core/decimal.hpp"
#include "core/log.hpp"

namespace tavro {
namespace {

constexpr std::string_view kWorkerTarget = "tavro_meeting::worker";

// Runs one job; a failure (or an exception, which only a bug throws) becomes one ERROR event
// with the job's message, or nothing when `message` is empty. While a job keeps failing the same
// way, its lines are thinned out (FailureRun).
void run_logged_job(const AppState& state, WorkerSchedule& schedule, const WorkerJob& job,
                    std::string_view message) {
  // An empty job is skipped without any log line, and its failure run is left as it was.
  if (!job) return;
  std::optional<ApiError> error;
  try {
    auto outcome = job(state);
    if (outcome) {
      // On success, a run kept under this message is told so; a "recovered" line is written only
      // when it reports a count.
      if (auto run = schedule.failures.find(message); run != schedule.failures.end()) {
        if (auto failures = run->second.succeeded()) {
          log_event(LogLevel::info, kWorkerTarget, "recovered",
                    {{"from", std::string(message)}, {"failures", std::to_string(*failures)}});
        }
      }
      return;
    }
    error = outcome.error();
    // The program's stop cut the job off; the stop says so itself. A write of the job's that
    // the stop left unsure is told as such, once.
    if (error->kind == ErrorKind::stopping) {
      // A stop is logged through its cause only and never enters the failure map.
      log_error_cause(*error);
      return;
    }
  } catch (const std::exception& e) {
    error = internal_error(std::string("internal error: ") + e.what());
  } catch (...) {
    error = internal_error("internal error");
  }
  // An empty message, as the update check has, logs the cause on every failure with no thinning.
  if (message.empty()) {
    log_error_cause(*error);
    return;
  }
  // The run is created on the first failure under this message and kept across cycles.
  auto run = schedule.failures.try_emplace(std::string(message)).first;
  // The failure's identity handed to failed(): the error message, the cause event and the cause
  // text, joined by newlines.
  const std::string signature =
      error->message + '\n' + error->cause.event + '\n' + error->cause.text;
  auto count = run->second.failed(signature, state.clock.now_unix());
  // No count means this occurrence is held back, and nothing is logged.
  if (!count) return;
  log_error_cause(*error);
  if (*count == 1) {
    log_event(LogLevel::error, kWorkerTarget, message, {{"error", error->message}});
  } else {
    log_event(LogLevel::error, kWorkerTarget, message,
              {{"error", error->message}, {"repeated", std::to_string(*count)}});
  }
}

}  // namespace

std::int64_t sync_interval_from_text(std::optional<std::string_view> text) {
  if (!text) return kDefaultSyncInterval;
  const auto value = parse_signed_decimal(*text);
  if (!value) return kDefaultSyncInterval;
  // For example, "30" gives 60, "7200" gives 3600, and "abc" or an unset variable gives
  // kDefaultSyncInterval.
  return std::clamp<std::int64_t>(*value, 60, 3600);
}

std::int64_t sync_interval_from_env() {
  const char* value = std::getenv("SYNC_INTERVAL_SECONDS");
  return sync_interval_from_text(value ? std::optional<std::string_view>(value) : std::nullopt);
}

WorkerSchedule start_schedule(std::int64_t now, std::int64_t sync_interval) {
  WorkerSchedule s;
  s.sync_interval = sync_interval;
  // 86400 - 86340 = 60 makes the update check due one minute after start, and 86400 - 82800 = 3600
  // makes the backup due after an hour. The other slots stay 0, so they are due on the first
  // cycle.
  s.update_check = now - 86340;
  s.backup = now - 82800;
  return s;
}

void run_worker_cycle(const AppState& state, WorkerSchedule& s, const WorkerJobs& jobs,
                      const std::function<bool()>& stopping) {
  auto now = [&] { return state.clock.now_unix(); };
  auto run_job = [&](const WorkerJob& job, std::string_view message) {
    if (stopping && stopping()) return;
    run_logged_job(state, s, job, message);
  };
  run_job(jobs.outbox, "email delivery failed");
  // now() is read afresh at each check. The first four slots are stamped before their job runs;
  // push_notices and periodic_sync are stamped after, so their interval counts from the job's end.
  if (now() - s.calendars >= 60) {
    s.calendars = now();
    run_job(jobs.calendars, "calendar sync failed");
  }
  if (now() - s.attendance >= 300) {
    s.attendance = now();
    run_job(jobs.attendance, "attendance fetch failed");
  }
  if (now() - s.update_check >= 86400) {
    s.update_check = now();
    run_job(jobs.update_check, "");
  }
  if (now() - s.backup >= 86400) {
    s.backup = now();
    run_job(jobs.backup, "automatic backup failed");
  }
  // With whole seconds, "> 29" means at least 30 seconds have passed.
  if (now() - s.push_notices > 29) {
    run_job(jobs.push_notices, "push notifications failed");
    s.push_notices = now();
  }
  if (now() - s.periodic_sync >= s.sync_interval) {
    run_job(jobs.periodic_sync, "sync queue failed");
    s.periodic_sync = now();
  }
  run_job(jobs.operation_queue, "worker failed");
  run_job(jobs.webhook_inbox, "webhook processing failed");
  run_job(jobs.item_changes, "item change trim failed");
}

Worker::Worker(AppState state, WorkerJobs jobs)
    : state_(std::move(state)), jobs_(std::move(jobs)) {}

Worker::~Worker() { stop(); }

void Worker::start() {
  // A second start while the thread runs does nothing; after stop() has joined it, start() resets
  // stopping_ and launches a new thread.
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    stopping_ = false;
  }
  thread_ = std::thread([this] { loop(); });
}

void Worker::request_stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  // Notifying after the lock is released wakes the wait_for in loop() at once.
  cv_.notify_all();
}

void Worker::stop() {
  request_stop();
  if (thread_.joinable()) thread_.join();
}

void Worker::loop() {
  WorkerSchedule schedule = start_schedule(state_.clock.now_unix(), state_.sync.interval);
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
    }
    // in_pass_ is atomic and set outside mu_, so in_pass() can read it from any thread.
    in_pass_ = true;
    run_worker_cycle(state_, schedule, jobs_, [this] {
      std::lock_guard lock(mu_);
      return stopping_;
    });
    in_pass_ = false;
    std::unique_lock lock(mu_);
    // The predicate makes wait_for return true only when stopping_ was set; a timeout returns
    // false and starts the next cycle.
    if (cv_.wait_for(lock, kWorkerPause, [this] { return stopping_; })) return;
  }
}

}  // namespace tavro
