// An internal fault's cause (the database's or the JSON reader's own text) is logged once, where
// the request is answered or the job's failure handled, and never reaches the answer.

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <functional>
#include <sstream>
#include <string>

#include "core/log_install.hpp"
#include "http/router.hpp"
#include "records/host.hpp"
#include "state/app_state.hpp"
#include "store/items.hpp"
#include "store/store_errors.hpp"
#include "store/write_tx.hpp"
#include "support/route_call.hpp"
#include "support/test_db.hpp"
#include "worker/worker_loop.hpp"

namespace tavro::test {
namespace {

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  // Each search resumes one character after the last match, so overlapping matches are counted
  // too; an empty text gives 0.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The text of the log line after "<event> error=", up to the line's end.
std::string logged_cause(const std::string& log, std::string_view event) {
  const std::string head = std::string(event) + " error=";
  auto at = log.find(head);
  if (at == std::string::npos) return {};
  at += head.size();
  // When no newline follows, find returns npos, and substr clamps the oversized length to the rest
  // of the log.
  return log.substr(at, log.find('\n', at) - at);
}

class FailureCause : public ::testing::Test {
 protected:
  FailureCause() {
    state_.pool = db_.connect();
    auto tx = begin_write(*state_.pool);
    EXPECT_TRUE(tx.has_value());
    // The stored host body is cut short, so reading h1 back as a Host fails in the JSON reader.
    EXPECT_TRUE(put_item_text(*tx, "host", "h1", R"({"id":"h1",)").has_value());
    EXPECT_TRUE(tx->commit().has_value());
    // Log lines go to log_ so each test can search the text; the destructor removes the logging
    // again before the stream member is destroyed.
    install_logging(default_log_filter(), false,
                    std::make_shared<spdlog::sinks::ostream_sink_mt>(log_));
  }
  ~FailureCause() override { uninstall_logging(); }

  struct Fault {
    const char* name;
    std::function<Result<void>(Pool&)> run;
    const char* event;  // with the fields before the cause's text
    const char* answer;
  };
  // Each fault pairs a failing store call with two expectations: the log prefix that should come
  // before its cause, and the generic message that should appear in the answer body.
  static std::vector<Fault> faults() {
    return {
        {"unreadable body",
         [](Pool& pool) -> Result<void> {
           auto host = get_item<Host>(pool, "host", "h1");
           if (!host) return host.error();
           return ok();
         },
         "data error kind=host id=h1", "Format data tidak valid"},
        {"failing statement",
         [](Pool& pool) -> Result<void> {
           // The missing table makes the statement fail with the database's own text, which is
           // passed on as a storage error.
           auto rows = pool.run("SELECT body FROM no_such_table");
           if (!rows) return storage_error(rows.error());
           return ok();
         },
         "database error", "Penyimpanan gagal; coba kembali"},
    };
  }

  test::TestDb db_;
  AppState state_;
  std::ostringstream log_;
};

TEST_F(FailureCause, LoggedOnceWhereTheRequestIsAnswered) {
  for (const Fault& fault : faults()) {
    SCOPED_TRACE(fault.name);
    // The log is cleared for each fault, so the counts below see only that fault's lines.
    log_.str("");
    Router router;
    router.add(Route{.method = "GET", .path = "/api/probe", .handler = [&](Request&) {
                       auto done = fault.run(*state_.pool);
                       // The handler only passes the error up, leaving logging and the 500 answer
                       // to the router; that division of work is what the test checks.
                       if (!done) return Result<Response>(done.error());
                       return Result<Response>(empty_response(204));
                     }});
    Response answer = test::route_call(router, "GET", "/api/probe");
    const std::string log = log_.str();
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, std::string(R"({"error":")") + fault.answer + R"("})");
    // Exactly one line carries the cause, so neither the store call nor the answering path logs it
    // twice.
    EXPECT_EQ(count_of(log, std::string("ERROR ") + fault.event + " error="), 1u) << log;
    const std::string cause = logged_cause(log, fault.event);
    ASSERT_FALSE(cause.empty()) << log;
    // The cause text, as logged, must not appear anywhere in the answer.
    EXPECT_EQ(answer.body.find(cause), std::string::npos) << answer.body;
  }
}

TEST_F(FailureCause, LoggedOnceWhereTheJobFailureIsHandled) {
  for (const Fault& fault : faults()) {
    SCOPED_TRACE(fault.name);
    log_.str("");
    WorkerJobs jobs;
    jobs.operation_queue = [&](const AppState& state) { return fault.run(*state.pool); };
    WorkerSchedule schedule = start_schedule(0, kDefaultSyncInterval);
    // One worker cycle runs the fault as its operation-queue job.
    run_worker_cycle(state_, schedule, jobs);
    const std::string log = log_.str();
    EXPECT_EQ(count_of(log, std::string("ERROR ") + fault.event + " error="), 1u) << log;
    EXPECT_FALSE(logged_cause(log, fault.event).empty()) << log;
    // The worker's own failure line ends with the generic answer text, not with the cause.
    EXPECT_EQ(count_of(log, std::string("ERROR worker failed error=") + fault.answer + "\n"), 1u)
        << log;
  }
}

}  // namespace
}  // namespace tavro::test
