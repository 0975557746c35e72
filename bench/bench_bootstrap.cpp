// GET /api/bootstrap carries every stored meeting: building it should grow linearly with the
// store, and a poll with nothing written since the last should not build it again. The route's
// handler answers from an SQLite file seeded with 1,000 and with 10,000 confirmed meetings; the
// ratios are printed after the table.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "bootstrap/bootstrap_routes.hpp"
#include "meetings/meeting_rules.hpp"
#include "records/org.hpp"
#include "store/audit.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"

namespace {

using namespace tavro;

// Returns null if connecting, beginning the write or committing fails. run_polls then skips the
// benchmark. The policy and every meeting go in one write transaction.
std::shared_ptr<Pool> seeded_pool(const std::filesystem::path& file, int meetings) {
  // Deleting any leftover file first means the store holds only the rows seeded below.
  std::filesystem::remove(file);
  auto pool = connect_database("sqlite://" + file.string() + "?mode=rwc");
  if (!pool) return nullptr;
  auto tx = begin_write(**pool);
  if (!tx) return nullptr;
  (void)put_item(*tx, "policy", "default", Policy{10, 10, 90});
  for (int i = 0; i < meetings; ++i) {
    Meeting m = default_meeting();
    // The id is zero-padded to six digits, so i = 42 gives "m000042". run_polls builds ids the
    // same way to look a meeting up.
    m.id = fmt::format("m{:06}", i);
    m.input.topic = "Rapat koordinasi";
    m.input.division = "Keuangan";
    m.input.requester = "Ani Wijaya";
    m.input.pic = "Budi Santoso";
    m.input.agenda = "Pembahasan anggaran triwulan dan rencana kerja tim";
    m.input.host_id = "h1";
    // Meetings start an hour apart and each lasts an hour. For example, i = 2 starts at
    // 1'800'007'200 and ends exactly when i = 3 begins.
    m.input.start_at = 1'800'000'000 + i * 3600;
    m.input.end_at = m.input.start_at + 3600;
    m.input.participants = 20;
    m.zoom_id = "81234567890";
    m.join_url = "https://us02web.zoom.us/j/81234567890?pwd=abcdefghijklmnop";
    m.status = MeetingStatus::confirmed;
    m.execution = MeetingExecution::scheduled;
    m.source = MeetingSource::app;
    (void)put_item(*tx, "meeting", m.id, m);
  }
  if (!tx->commit()) return nullptr;
  return *pool;
}

enum class Between { nothing, one_meeting, everything };

// `between`: what each poll finds written since the poll before it: nothing; one changed
// meeting and one new audit entry (written untimed); or everything, as the first poll of a
// program does.
void run_polls(benchmark::State& bench, Between between) {
  // The size comes from the registered Arg, so it is 1,000, 10,000 or 20,000 stored meetings.
  const int meetings = static_cast<int>(bench.range(0));
  const auto file =
      std::filesystem::temp_directory_path() / fmt::format("tavro-bench-bootstrap-{}.db", meetings);
  AppState state;
  state.pool = seeded_pool(file, meetings);
  if (!state.pool) {
    bench.SkipWithError("database could not be prepared");
    return;
  }
  Request request;
  request.method = "GET";
  request.target = request.path = "/api/bootstrap";
  request.current_user = CurrentUser{"u1", "admin@kantor.id", "Admin", Role::admin};
  std::size_t bytes = 0;
  // The cache lives across iterations, so later polls can reuse what an earlier poll built. Only
  // the everything case replaces it.
  auto kept = std::make_unique<BootstrapCache>();
  // In the one_meeting case, one untimed poll builds the cache first. That way every timed poll
  // follows exactly one write.
  if (between == Between::one_meeting) (void)handle_bootstrap(state, *kept, request);
  int round = 0;
  for (auto _ : bench) {
    // A fresh cache each iteration forces a full build. Its allocation is part of the timed work.
    if (between == Between::everything) kept = std::make_unique<BootstrapCache>();
    if (between == Between::one_meeting) {
      // The write and audit entry happen with timing paused, so only the poll that follows is
      // measured.
      bench.PauseTiming();
      auto tx = begin_write(*state.pool);
      // The stride 7919 spreads changes over the store. With 1,000 meetings, round 0 picks m000000
      // and round 1 picks m000919. round advances only when the meeting is found.
      auto m = get_item<Meeting>(*tx, "meeting", fmt::format("m{:06}", round * 7919 % meetings));
      if (m) {
        // Each write sets a participant count not used before (21, 22, ...), so every write really
        // changes the meeting.
        m->input.participants = 20 + ++round;
        (void)put_item(*tx, "meeting", m->id, *m);
        (void)insert_audit_entry(*tx, "Meeting diperbarui", m->id, "Bench");
      }
      (void)tx->commit();
      bench.ResumeTiming();
    }
    auto answer = handle_bootstrap(state, *kept, request);
    // A failed or non-200 answer ends the loop, because later timings would not measure a build.
    if (!answer || answer->status != 200) {
      bench.SkipWithError("bootstrap failed");
      break;
    }
    // Only the last answer's size is kept. It becomes the "bytes" counter.
    bytes = body_size(*answer);
    benchmark::DoNotOptimize(answer);
  }
  bench.counters["bytes"] = static_cast<double>(bytes);
  // Only BM_Bootstrap is registered with Complexity(), so only its N values are fitted.
  bench.SetComplexityN(meetings);
  // The pool is released before the file is deleted.
  state.pool.reset();
  std::filesystem::remove(file);
}

void BM_Bootstrap(benchmark::State& bench) { run_polls(bench, Between::everything); }
void BM_BootstrapUnchanged(benchmark::State& bench) { run_polls(bench, Between::nothing); }
void BM_BootstrapAfterOneChange(benchmark::State& bench) { run_polls(bench, Between::one_meeting); }

BENCHMARK(BM_Bootstrap)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_BootstrapUnchanged)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BootstrapAfterOneChange)->Arg(1'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration so that the ratio can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Only iteration runs are kept. This keeps aggregate rows, such as the complexity fit, out of
  // the map. Names have no "/real_time" suffix because UseRealTime is not set.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.iterations > 0 && run.run_type == Run::RT_Iteration) {
        seconds[run.benchmark_name()] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    // Forwarding keeps the normal console table.
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // operator[] yields 0 for a run that did not happen, for example under a filter. The checks
  // below then skip that line.
  const double small = reporter.seconds["BM_Bootstrap/1000"];
  const double large = reporter.seconds["BM_Bootstrap/10000"];
  if (small > 0 && large > 0) {
    fmt::print("\nGET /api/bootstrap: {:.2f} ms with 1000 meetings, {:.2f} ms with 10000\n",
               small * 1e3, large * 1e3);
    // For example, 2 ms and 20 ms print 10.00x.
    fmt::print("10000 vs 1000 stored meetings: {:.2f}x (goal: near 10, linear)\n", large / small);
  }
  const double unchanged = reporter.seconds["BM_BootstrapUnchanged/10000"];
  if (large > 0 && unchanged > 0) {
    // For example, 0.1 ms against a 20 ms build prints 0.005.
    fmt::print("poll with nothing changed at 10000 meetings: {:.2f} ms, {:.3f} of a build\n",
               unchanged * 1e3, unchanged / large);
  }
  const double changed_small = reporter.seconds["BM_BootstrapAfterOneChange/1000"];
  const double changed_large = reporter.seconds["BM_BootstrapAfterOneChange/20000"];
  if (changed_small > 0 && changed_large > 0) {
    fmt::print(
        "poll after one changed meeting: {:.2f} ms at 1000 meetings, {:.2f} ms at 20000: "
        "{:.2f}x (goal: near 1, the cost of the change rather than of the store)\n",
        changed_small * 1e3, changed_large * 1e3, changed_large / changed_small);
  }
  const double unchanged_large = reporter.seconds["BM_BootstrapUnchanged/20000"];
  if (changed_large > 0 && unchanged_large > 0) {
    fmt::print(
        "poll after one changed meeting at 20000 meetings: {:.2f} ms against {:.3f} ms for an "
        "unchanged poll: ratio {:.2f} (in process; the goal of 3 is read off the socket by "
        "service_bench.py document)\n",
        changed_large * 1e3, unchanged_large * 1e3, changed_large / unchanged_large);
  }
  benchmark::Shutdown();
  return 0;
}
