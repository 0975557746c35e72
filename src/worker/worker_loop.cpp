#include "worker/worker_loop.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <exception>

#include "core/decimal.hpp"
#include "core/log.hpp"

namespace tavro {
namespace {

constexpr std::string_view kWorkerTarget = "tavro_meeting::worker";

// Runs one job; a failure (or an exception, which only a bug throws) becomes one ERROR event
// with the job's message, or nothing when `message` is empty.
void run_job(const AppState& state, const WorkerJob& job, std::string_view message) {
  if (!job) return;
  std::string error;
  try {
    auto outcome = job(state);
    if (outcome) return;
    error = outcome.error().message;
  } catch (const std::exception& e) {
    error = std::string("internal error: ") + e.what();
  } catch (...) {
    error = "internal error";
  }
  if (!message.empty()) log_event(LogLevel::error, kWorkerTarget, message, {{"error", error}});
}

}  // namespace

std::int64_t sync_interval_from_text(std::optional<std::string_view> text) {
  if (!text) return kDefaultSyncInterval;
  const auto value = parse_signed_decimal(*text);
  if (!value) return kDefaultSyncInterval;
  return std::clamp<std::int64_t>(*value, 60, 3600);
}

std::int64_t sync_interval_from_env() {
  const char* value = std::getenv("SYNC_INTERVAL_SECONDS");
  return sync_interval_from_text(value ? std::optional<std::string_view>(value) : std::nullopt);
}

WorkerSchedule start_schedule(std::int64_t now, std::int64_t sync_interval) {
  WorkerSchedule s;
  s.sync_interval = sync_interval;
  s.update_check = now - 86340;
  s.backup = now - 82800;
  return s;
}

void run_worker_cycle(const AppState& state, WorkerSchedule& s, const WorkerJobs& jobs) {
  auto now = [&] { return state.clock.now_unix(); };
  run_job(state, jobs.outbox, "email delivery failed");
  if (now() - s.calendars >= 60) {
    s.calendars = now();
    run_job(state, jobs.calendars, "calendar sync failed");
  }
  if (now() - s.attendance >= 300) {
    s.attendance = now();
    run_job(state, jobs.attendance, "attendance fetch failed");
  }
  if (now() - s.update_check >= 86400) {
    s.update_check = now();
    run_job(state, jobs.update_check, "");
  }
  if (now() - s.backup >= 86400) {
    s.backup = now();
    run_job(state, jobs.backup, "automatic backup failed");
  }
  if (now() - s.push_notices > 29) {
    run_job(state, jobs.push_notices, "push notifications failed");
    s.push_notices = now();
  }
  if (now() - s.periodic_sync >= s.sync_interval) {
    run_job(state, jobs.periodic_sync, "sync queue failed");
    s.periodic_sync = now();
  }
  run_job(state, jobs.operation_queue, "worker failed");
  run_job(state, jobs.webhook_inbox, "webhook processing failed");
}

Worker::Worker(AppState state, WorkerJobs jobs, std::int64_t sync_interval)
    : state_(std::move(state)), jobs_(std::move(jobs)), sync_interval_(sync_interval) {}

Worker::~Worker() { stop(); }

void Worker::start() {
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    stopping_ = false;
  }
  thread_ = std::thread([this] { loop(); });
}

void Worker::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Worker::loop() {
  WorkerSchedule schedule = start_schedule(state_.clock.now_unix(), sync_interval_);
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
    }
    run_worker_cycle(state_, schedule, jobs_);
    std::unique_lock lock(mu_);
    if (cv_.wait_for(lock, kWorkerPause, [this] { return stopping_; })) return;
  }
}

}  // namespace tavro
