// The bootstrap document reads and writes every stored meeting: its cost should grow linearly.
// Run: bench_bootstrap; compare the 10,000 row with the 1,000 row (ratio near 10).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "booking/bootstrap.hpp"
#include "booking/meeting_rules.hpp"
#include "records/org.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"

namespace {

using namespace tavro;

std::shared_ptr<Pool> seeded_pool(const std::filesystem::path& file, int meetings) {
  std::filesystem::remove(file);
  auto pool = connect_database("sqlite://" + file.string() + "?mode=rwc");
  if (!pool) return nullptr;
  auto tx = begin_write(**pool);
  if (!tx) return nullptr;
  (void)put_item(*tx, "policy", "default", Policy{10, 10, 90});
  for (int i = 0; i < meetings; ++i) {
    Meeting m = default_meeting();
    m.id = fmt::format("m{:06}", i);
    m.input.topic = "Rapat koordinasi";
    m.input.host_id = "h1";
    m.input.start_at = 1'800'000'000 + i * 3600;
    m.input.end_at = m.input.start_at + 3600;
    m.status = "confirmed";
    m.execution = "scheduled";
    m.source = "app";
    (void)put_item(*tx, "meeting", m.id, m);
  }
  (void)tx->commit();
  return *pool;
}

void BM_Bootstrap(benchmark::State& bench) {
  const int meetings = static_cast<int>(bench.range(0));
  const auto file =
      std::filesystem::temp_directory_path() / fmt::format("tavro-bench-bootstrap-{}.db", meetings);
  AppState state;
  state.pool = seeded_pool(file, meetings);
  if (!state.pool) {
    bench.SkipWithError("database could not be prepared");
    return;
  }
  const CurrentUser user{"u1", "admin@kantor.id", "Admin", "admin"};
  for (auto _ : bench) {
    auto doc = build_bootstrap(state, user);
    benchmark::DoNotOptimize(doc);
  }
  bench.SetComplexityN(meetings);
  state.pool.reset();
  std::filesystem::remove(file);
}

BENCHMARK(BM_Bootstrap)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
