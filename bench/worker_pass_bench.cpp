// An idle worker pass (the operation queue finds nothing due) against the number of finished
// operations stored, on a SQLite file: the pass with 100,000 finished operations against the
// pass with 100, in the same run (goal: at most 2x). The same for a push notices pass with one
// subscription against the number of operations that failed before it was made and were never
// dismissed. The ratios are printed after the table.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "meetings/operations.hpp"
#include "push/push_notices.hpp"
#include "records/json.hpp"
#include "records/push.hpp"
#include "state/app_state.hpp"
#include "store/items.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"
#include "worker/operation_queue.hpp"

namespace {

using namespace tavro;

constexpr std::int64_t kNow = 1767571200;

std::filesystem::path bench_dir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / fmt::format("tavro-pass-{}", ::getpid());
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// A store (the file `name`-`count`) holding `count` operations in `status`, changed `age`
// seconds and more ago (sync passes and creations, a third of them naming a meeting), with the
// write transaction that stored them still open for the caller to add to.
struct OperationsStore {
  AppState* state;
  WriteTx tx;
};
OperationsStore operations_store(std::unique_ptr<AppState>& slot, const char* name,
                                 std::int64_t count, OperationStatus status, std::int64_t age) {
  slot = std::make_unique<AppState>();
  slot->clock = Clock([] { return kNow; });
  const auto path = bench_dir() / fmt::format("{}-{}.db", name, count);
  slot->pool =
      connect_database(fmt::format("sqlite://{}?mode=rwc", path.string()), slot->clock).value();
  auto tx = begin_write(*slot->pool).value();
  for (std::int64_t n = 0; n < count; ++n) {
    const bool sync = n % 3 != 0;
    OperationPayload payload;
    if (!sync) payload.meeting_id = fmt::format("m-{:08}", n);
    Operation op = new_operation(fmt::format("op-{:08}", n),
                                 sync ? OperationAction::sync : OperationAction::create,
                                 std::move(payload), kNow - age - n);
    op.status = status;
    if (status == OperationStatus::failed) op.error = "Zoom menolak";
    op.attempts = 1;
    (void)put_operation(tx, op).value();
  }
  return OperationsStore{slot.get(), std::move(tx)};
}

// A store holding `finished` operations that succeeded long ago, nothing queued.
AppState& state_with(std::int64_t finished) {
  static std::map<std::int64_t, std::unique_ptr<AppState>> states;
  auto& slot = states[finished];
  if (slot) return *slot;
  auto store = operations_store(slot, "ops", finished, OperationStatus::succeeded, 86400);
  (void)store.tx.commit().value();
  return *store.state;
}

// A store holding `failed` operations that failed a month or more ago and one subscription made
// an hour ago that wants every kind of notice.
AppState& state_with_failures(std::int64_t failed) {
  static std::map<std::int64_t, std::unique_ptr<AppState>> states;
  auto& slot = states[failed];
  if (slot) return *slot;
  auto store = operations_store(slot, "failed", failed, OperationStatus::failed, 30 * 86400);
  Subscription sub;
  sub.id = std::string(64, 'a');
  sub.endpoint = "https://push.example.id/device";
  sub.created_at = kNow - 3600;
  (void)put_item(store.tx, sub.id, sub).value();
  (void)store.tx.commit().value();
  return *store.state;
}

void BM_PushPass(benchmark::State& state) {
  AppState& app = state_with_failures(state.range(0));
  for (auto _ : state) {
    if (!send_push_notices(app)) state.SkipWithError("pass failed");
  }
}
BENCHMARK(BM_PushPass)->Arg(100)->Arg(100000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_IdlePass(benchmark::State& state) {
  AppState& app = state_with(state.range(0));
  for (auto _ : state) {
    if (!process_operation_queue(app)) state.SkipWithError("pass failed");
  }
}
BENCHMARK(BM_IdlePass)->Arg(100)->Arg(100000)->UseRealTime()->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.iterations == 0) continue;
      seconds[run.benchmark_name()] =
          run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double small = reporter.seconds["BM_IdlePass/100/real_time"];
  const double large = reporter.seconds["BM_IdlePass/100000/real_time"];
  fmt::print("\nidle worker pass: {:.0f} us with 100, {:.0f} us with 100000 finished operations\n",
             small * 1e6, large * 1e6);
  fmt::print("idle pass, 100000 vs 100 finished operations: {:.2f}x (goal <= 2)\n",
             small > 0 ? large / small : 0.0);
  const double few = reporter.seconds["BM_PushPass/100/real_time"];
  const double many = reporter.seconds["BM_PushPass/100000/real_time"];
  fmt::print(
      "\npush notices pass: {:.0f} us with 100, {:.0f} us with 100000 old failed operations\n",
      few * 1e6, many * 1e6);
  fmt::print("push pass, 100000 vs 100 old failed operations: {:.2f}x\n",
             few > 0 ? many / few : 0.0);
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(bench_dir(), ec);
  return 0;
}
