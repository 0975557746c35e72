/*
 * Tests the worker loop piece by piece: reading the sync interval from text, which jobs a cycle
 * runs at a given clock time, how failures and exceptions are logged and contained, and how the
 * Worker thread starts and stops. ScheduleFixture drives run_worker_cycle with a clock it sets on
 * each call and with Recorder jobs that note their names as they run. Each expectation is
 * therefore the ordered list of jobs that were due at that second.
 */
#include "worker/worker_loop.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/log_install.hpp"
#include "store/store_errors.hpp"

namespace tavro::test {
namespace {

TEST(WorkerSyncInterval, FromText) {
  struct Case {
    std::optional<std::string_view> text;
    std::int64_t seconds;
  };
  // Unset, empty or any text that is not a bare, optionally signed integer falls back to 300
  // seconds, as does a value too large to parse. Parsed values are clamped to 60..3600: "30" gives
  // 60, "-5" gives 60 and "7200" gives 3600.
  for (const auto& c :
       {Case{std::nullopt, 300}, Case{"30", 60}, Case{"7200", 3600}, Case{"+120", 120},
        Case{"-5", 60}, Case{" 120", 300}, Case{"120 ", 300}, Case{"120s", 300}, Case{"", 300},
        Case{"abc", 300}, Case{"+", 300}, Case{"99999999999999999999", 300}, Case{"600", 600}}) {
    EXPECT_EQ(sync_interval_from_text(c.text), c.seconds) << c.text.value_or("(unset)");
  }
}

// Jobs that record which of them ran, in order; some are made to fail.
struct Recorder {
  std::vector<std::string> ran;
  std::map<std::string, bool> failing;

  WorkerJob job(std::string name) {
    // The lambda captures this, so the jobs only work while this Recorder lives at the same
    // address. ScheduleFixture holds it as a member and must not be copied or moved after
    // construction.
    return [this, name](const AppState&) -> Result<void> {
      ran.push_back(name);
      if (failing[name]) return internal_error(name + " broke");
      return ok();
    };
  }

  WorkerJobs jobs() {
    return {job("outbox"), job("calendars"), job("attendance"), job("update"), job("backup"),
            job("push"),   job("sync"),      job("operations"), job("inbox"),  job("changes")};
  }

  // Returns the names run since the last take and empties the list, so each cycle's result is
  // compared on its own.
  std::vector<std::string> take() { return std::exchange(ran, {}); }
};

struct ScheduleFixture {
  std::shared_ptr<std::int64_t> now = std::make_shared<std::int64_t>(1'800'000'000);
  AppState state;
  Recorder recorder;
  WorkerJobs jobs;
  WorkerSchedule schedule;

  ScheduleFixture() {
    state.clock = Clock([n = now] { return *n; });
    jobs = recorder.jobs();
    // The schedule starts at the fixture's start time with a 300-second sync interval, which is
    // why sync comes due again at 300.
    schedule = start_schedule(*now, 300);
  }
  std::vector<std::string> cycle_at(std::int64_t seconds_after_start) {
    *now = 1'800'000'000 + seconds_after_start;
    run_worker_cycle(state, schedule, jobs);
    return recorder.take();
  }
};

using Ran = std::vector<std::string>;

TEST(WorkerCycle, ScheduleFromStart) {
  ScheduleFixture f;
  // Outbox, operations, inbox and changes run on every cycle, push every 30 seconds and calendars
  // every 60. Update is not due at start and first comes at 60; backup first comes at 3600.
  EXPECT_EQ(f.cycle_at(0), (Ran{"outbox", "calendars", "attendance", "push", "sync", "operations",
                                "inbox", "changes"}));
  EXPECT_EQ(f.cycle_at(29), (Ran{"outbox", "operations", "inbox", "changes"}));
  EXPECT_EQ(f.cycle_at(30), (Ran{"outbox", "push", "operations", "inbox", "changes"}));
  EXPECT_EQ(f.cycle_at(59), (Ran{"outbox", "operations", "inbox", "changes"}));
  EXPECT_EQ(f.cycle_at(60),
            (Ran{"outbox", "calendars", "update", "push", "operations", "inbox", "changes"}));
  EXPECT_EQ(f.cycle_at(300), (Ran{"outbox", "calendars", "attendance", "push", "sync", "operations",
                                  "inbox", "changes"}));
  // Nothing ran between 300 and 3599, so every periodic job is due there. At 3600 only backup is
  // new, because the others ran one second earlier.
  EXPECT_EQ(f.cycle_at(3599), (Ran{"outbox", "calendars", "attendance", "push", "sync",
                                   "operations", "inbox", "changes"}));
  EXPECT_EQ(f.cycle_at(3600), (Ran{"outbox", "backup", "operations", "inbox", "changes"}));
}

TEST(WorkerCycle, FailuresAreLoggedAndTheCycleGoesOn) {
  ScheduleFixture f;
  for (const char* name : {"outbox", "calendars", "push", "update"}) {
    f.recorder.failing[name] = true;
  }
  EXPECT_EQ(f.cycle_at(0), (Ran{"outbox", "calendars", "attendance", "push", "sync", "operations",
                                "inbox", "changes"}));
  // A failed calendar pass waits its 60 s from when it started; push counts from its end.
  EXPECT_EQ(f.cycle_at(1), (Ran{"outbox", "operations", "inbox", "changes"}));
  EXPECT_EQ(f.cycle_at(30), (Ran{"outbox", "push", "operations", "inbox", "changes"}));
  EXPECT_EQ(f.cycle_at(60),
            (Ran{"outbox", "calendars", "update", "push", "operations", "inbox", "changes"}));
}

// A database that stays away makes jobs fail every 700 ms. Each failure is written once, the
// same failure again only a minute later with its count, and the job's recovery gets a line.
TEST(WorkerCycle, RepeatedFailuresAreLoggedOnceAMinuteWithTheirCount) {
  ScheduleFixture f;
  std::map<std::string, std::optional<ApiError>> failure;
  const ApiError gone = storage_error("connection refused");
  failure["outbox"] = gone;
  failure["operations"] = gone;
  // Replaces one job slot with a lambda that reads its outcome from failure on every call, so the
  // test can change a job's result between cycles.
  auto failing = [&](std::string name, WorkerJob& slot) {
    slot = [&failure, name](const AppState&) -> Result<void> {
      if (failure[name]) return *failure[name];
      return ok();
    };
  };
  failing("outbox", f.jobs.outbox);
  failing("operations", f.jobs.operation_queue);

  std::ostringstream out;
  install_logging(default_log_filter(), false,
                  std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  auto lines = [&] {
    // Strips the leading clock time from each line so the expectations do not depend on the wall
    // clock.
    std::string text =
        std::regex_replace(out.str(), std::regex("(^|\n)[0-9]{2}:[0-9]{2}:[0-9]{2} "), "$1");
    out.str("");
    return text;
  };
  f.cycle_at(0);
  // Each failing job writes two lines: the storage error's own database line, then the job's line
  // with the user-facing message.
  const std::string first =
      "ERROR database error error=connection refused\n"
      "ERROR email delivery failed error=Penyimpanan gagal; coba kembali\n"
      "ERROR database error error=connection refused\n"
      "ERROR worker failed error=Penyimpanan gagal; coba kembali\n";
  EXPECT_EQ(lines(), first);
  for (int second = 1; second < 60; ++second) f.cycle_at(second);
  EXPECT_EQ(lines(), "");
  // Sixty cycles, 1 through 60, failed since the last write, so each job line carries repeated=60
  // and a new minute of silence begins.
  f.cycle_at(60);
  EXPECT_EQ(lines(),
            "ERROR database error error=connection refused\n"
            "ERROR email delivery failed error=Penyimpanan gagal; coba kembali repeated=60\n"
            "ERROR database error error=connection refused\n"
            "ERROR worker failed error=Penyimpanan gagal; coba kembali repeated=60\n");

  // The outbox works again; the queue now fails otherwise, which is news at once.
  failure["outbox"].reset();
  failure["operations"] = not_found_error("Data tidak ditemukan");
  // The outbox failed on 61 cycles, 0 through 60, before this success. The queue's error text
  // changed, so it is written without waiting for the minute to pass.
  f.cycle_at(61);
  EXPECT_EQ(lines(),
            " INFO recovered from=email delivery failed failures=61\n"
            "ERROR worker failed error=Data tidak ditemukan\n");
  f.cycle_at(62);
  EXPECT_EQ(lines(), "");

  // A new outage after the recovery is a new failure, written at once.
  failure["outbox"] = gone;
  f.cycle_at(63);
  EXPECT_EQ(lines(),
            "ERROR database error error=connection refused\n"
            "ERROR email delivery failed error=Penyimpanan gagal; coba kembali\n");
  uninstall_logging();
}

TEST(WorkerCycle, AnExceptionInAJobDoesNotEndTheCycle) {
  ScheduleFixture f;
  f.jobs.outbox = [](const AppState&) -> Result<void> { throw std::runtime_error("bug"); };
  // The throwing outbox never reaches the Recorder, so it is missing from the list, yet every
  // later job still runs.
  EXPECT_EQ(f.cycle_at(0),
            (Ran{"calendars", "attendance", "push", "sync", "operations", "inbox", "changes"}));
}

TEST(WorkerCycle, MissingJobsAreSkipped) {
  ScheduleFixture f;
  f.jobs.calendars = nullptr;
  f.jobs.attendance = nullptr;
  EXPECT_EQ(f.cycle_at(0), (Ran{"outbox", "push", "sync", "operations", "inbox", "changes"}));
}

TEST(Worker, RunsCyclesOnItsThreadUntilStopped) {
  AppState state;
  std::atomic<int> cycles = 0;
  WorkerJobs jobs;
  jobs.outbox = [&](const AppState&) -> Result<void> {
    ++cycles;
    return ok();
  };
  Worker worker(state, jobs);
  worker.start();
  while (cycles == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Stopping ends the 700 ms pause at once and joins the thread.
  worker.stop();
  // seen is taken after stop returns; an equal count 20 ms later shows that no cycle ran once the
  // thread was joined.
  int seen = cycles;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(cycles, seen);
  EXPECT_GE(seen, 1);
}

}  // namespace
}  // namespace tavro::test
