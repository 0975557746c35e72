// Booking under a growing store, on SQLite files, each figure read against a baseline from the
// same run:
//   - the latency of one booking with 20,000 stored meetings against 100 (goal: at most 3x);
//   - the availability of a slot over 20 hosts with 20,000 stored meetings against 100 (goal:
//     at most 3x);
//   - committed bookings per second from 32 threads on disjoint slots against a raw SQLite loop
//     of the same shape (lock row update, conflict query, two inserts, commit) with the same
//     durability settings, run by one thread: the rate the disk allows one writer at a time,
//     which no waiting between writers lowers (goal: at least 0.5x).
// The ratios are printed after the Google Benchmark table.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "meetings/availability.hpp"
#include "meetings/booking_core.hpp"
#include "meetings/meeting_store.hpp"
#include "org/policy.hpp"
#include "records/host.hpp"
#include "records/json.hpp"
#include "records/meeting.hpp"
#include "store/items.hpp"
#include "store/pool.hpp"
#include "store/reservations.hpp"
#include "store/write_tx.hpp"

namespace {

using namespace tavro;

constexpr std::int64_t kNow = 1767571200;  // Monday 2026-01-05 07:00 WIB
constexpr std::int64_t kDay = 86400;
constexpr int kHosts = 20;
// Stored meetings fill whole hours from day 1 on; measured bookings take hours from day 46 on.
constexpr std::int64_t kBenchFrom = kNow + 46 * kDay;

std::filesystem::path bench_dir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / fmt::format("tavro-bench-{}", ::getpid());
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

MeetingInput meeting_input(int host, std::int64_t start, const std::string& topic) {
  MeetingInput in;
  in.topic = topic;
  in.division = "Keuangan";
  in.requester = "Ani Wijaya";
  in.contact = "ani@example.co.id";
  in.pic = "Budi Santoso";
  in.agenda = std::string(200, 'a');
  in.host_id = fmt::format("host-{:02}", host);
  in.start_at = start;
  in.end_at = start + 1800;
  in.participants = 20;
  in.start_method = StartMethod::it;
  in.waiting_room = true;
  in.recording = "none";
  in.mute_on_entry = true;
  return in;
}

Meeting stored_meeting(std::int64_t n) {
  Meeting m;
  m.id = fmt::format("m-{:08}", n);
  m.input = meeting_input(static_cast<int>(n % kHosts), kNow + kDay + (n / kHosts) * 3600,
                          "Rapat koordinasi anggaran");
  m.zoom_id = "81234567890";
  m.join_url = "https://us02web.zoom.us/j/81234567890?pwd=abcdefghijklmnop";
  m.status = MeetingStatus::confirmed;
  m.execution = MeetingExecution::scheduled;
  m.source = MeetingSource::app;
  m.created_at = kNow - kDay;
  m.updated_at = kNow - kDay;
  m.revision = 1;
  return m;
}

// One SQLite file with a policy (10/10 minutes, 90 days), 20 healthy hosts and `meetings`
// confirmed meetings with their reservations, spread over the hosts.
struct Store {
  std::shared_ptr<Pool> pool;
  std::string path;
  std::atomic<std::int64_t> next_slot{0};

  explicit Store(const std::string& name, std::int64_t meetings) {
    path = (bench_dir() / (name + ".db")).string();
    pool = connect_database(fmt::format("sqlite://{}?mode=rwc", path), Clock([] { return kNow; }))
               .value();
    auto tx = begin_write(*pool).value();
    Policy policy{10, 10, 90};
    (void)put_policy(tx, policy).value();
    for (int h = 0; h < kHosts; ++h) {
      Host host;
      host.id = fmt::format("host-{:02}", h);
      host.connection_id = "c1";
      host.name = fmt::format("Zoom {}", h);
      host.email = fmt::format("zoom{}@example.co.id", h);
      host.zoom_user_id = fmt::format("zu-{}", h);
      host.capacity = 300;
      host.color = "#336699";
      host.enabled = true;
      host.health = HostHealth::healthy;
      host.last_sync = kNow;
      (void)put_item(tx, "host", host.id, host).value();
    }
    for (std::int64_t n = 0; n < meetings; ++n) {
      Meeting m = stored_meeting(n);
      (void)put_meeting(tx, m).value();
      (void)insert_reservation(tx, fmt::format("r-{:08}", n), m.id, m.input, policy).value();
    }
    (void)tx.commit().value();
  }

  // A free whole hour on one of the hosts, never handed out twice.
  MeetingInput take_slot(const std::string& topic) {
    std::int64_t n = next_slot.fetch_add(1);
    return meeting_input(static_cast<int>(n % kHosts), kBenchFrom + (n / kHosts) * 3600, topic);
  }
};

Store& store(std::int64_t meetings, const char* purpose) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Store>> stores;
  std::lock_guard lock(mutex);
  std::string name = fmt::format("{}-{}", purpose, meetings);
  auto& slot = stores[name];
  if (!slot) slot = std::make_unique<Store>(name, meetings);
  return *slot;
}

void book_one(benchmark::State& state, Store& s) {
  static std::atomic<std::int64_t> key{0};
  BookingSubmission sub;
  sub.input = s.take_slot("Rapat tim");
  sub.idempotency_key = fmt::format("bench-key-{:012}", key.fetch_add(1));
  auto r = submit_booking(BookingPlace{*s.pool, false}, sub, "bench");
  if (!r) state.SkipWithError(r.error().message.c_str());
}

void BM_Booking(benchmark::State& state) {
  Store& s = store(state.range(0), "latency");
  for (auto _ : state) book_one(state, s);
}
BENCHMARK(BM_Booking)
    ->Arg(100)
    ->Arg(20000)
    ->Iterations(300)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_Availability(benchmark::State& state) {
  Store& s = store(state.range(0), "latency");
  SlotQuery q{kBenchFrom - kDay, kBenchFrom - kDay + 1800, 20, std::nullopt};
  for (auto _ : state) {
    auto r = compute_availability(*s.pool, q, SyncPeriod{});
    if (!r || r->size() != kHosts) state.SkipWithError("availability failed");
  }
}
BENCHMARK(BM_Availability)
    ->Arg(100)
    ->Arg(20000)
    ->Iterations(300)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_ConcurrentBooking(benchmark::State& state) {
  Store& s = store(100, "throughput");
  for (auto _ : state) book_one(state, s);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConcurrentBooking)->Threads(32)->Iterations(15)->UseRealTime();

// The same work as a booking's transaction written directly against SQLite on one connection,
// opened like the pool opens its own (write-ahead log, synchronous FULL, write transactions begun
// immediate).
class RawConnection {
 public:
  explicit RawConnection(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_busy_timeout(db_, 10000);
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    prepare(&lock_, "UPDATE scheduler_lock SET counter=counter+1 WHERE id=1");
    prepare(&conflict_,
            "SELECT meeting_id,start_at,end_at FROM reservations WHERE host_id=?1 AND "
            "start_at<?2 AND end_at>?3");
    prepare(&reserve_,
            "INSERT INTO reservations(id,meeting_id,host_id,start_at,end_at) "
            "VALUES(?1,?2,?3,?4,?5)");
    prepare(&item_, "INSERT INTO items(kind,id,body) VALUES('meeting',?1,?2)");
  }
  ~RawConnection() {
    for (auto* s : {lock_, conflict_, reserve_, item_}) sqlite3_finalize(s);
    sqlite3_close_v2(db_);
  }

  // One committed booking; a transaction the engine refuses as busy is retried.
  bool book(const std::string& id, const MeetingInput& in, const std::string& body) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (try_book(id, in, body)) return true;
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return false;
  }

 private:
  void prepare(sqlite3_stmt** stmt, const char* sql) {
    sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr);
  }

  static bool done(sqlite3_stmt* stmt) {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return rc == SQLITE_DONE;
  }

  bool try_book(const std::string& id, const MeetingInput& in, const std::string& body) {
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      return false;
    }
    if (!done(lock_)) return false;
    const std::int64_t from = in.start_at - 600, to = in.end_at + 600;
    sqlite3_bind_text(conflict_, 1, in.host_id.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(conflict_, 2, to);
    sqlite3_bind_int64(conflict_, 3, from);
    if (!done(conflict_)) return false;
    sqlite3_bind_text(reserve_, 1, id.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(reserve_, 2, id.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(reserve_, 3, in.host_id.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(reserve_, 4, from);
    sqlite3_bind_int64(reserve_, 5, to);
    if (!done(reserve_)) return false;
    sqlite3_bind_text(item_, 1, id.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(item_, 2, body.c_str(), -1, SQLITE_STATIC);
    if (!done(item_)) return false;
    return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* lock_ = nullptr;
  sqlite3_stmt* conflict_ = nullptr;
  sqlite3_stmt* reserve_ = nullptr;
  sqlite3_stmt* item_ = nullptr;
};

void BM_RawTransaction(benchmark::State& state) {
  Store& s = store(100, "raw");
  RawConnection conn(s.path);
  const std::string body = write_text(stored_meeting(0));
  for (auto _ : state) {
    MeetingInput in = s.take_slot("Rapat tim");
    std::string id = fmt::format("raw-{}-{}", in.host_id, in.start_at);
    if (!conn.book(id, in, body)) state.SkipWithError("raw booking failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawTransaction)->Iterations(2000)->UseRealTime();

// Keeps each run's figures so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.iterations == 0) continue;
      Figures f;
      f.seconds_per_op = run.real_accumulated_time / static_cast<double>(run.iterations);
      if (auto it = run.counters.find("items_per_second"); it != run.counters.end()) {
        f.per_second = it->second.value;
      }
      figures[run.benchmark_name()] = f;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  struct Figures {
    double seconds_per_op = 0;
    double per_second = 0;
  };
  std::map<std::string, Figures> figures;
};

double figure(const RatioReporter& r, const std::string& prefix, bool rate) {
  for (const auto& [name, f] : r.figures) {
    if (name.starts_with(prefix)) return rate ? f.per_second : f.seconds_per_op;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&](const char* a, const char* b, bool rate) {
    const double x = figure(reporter, a, rate), y = figure(reporter, b, rate);
    return y > 0 ? x / y : 0.0;
  };
  fmt::print("\nbooking latency, 20000 vs 100 stored meetings: {:.2f}x (goal <= 3)\n",
             ratio("BM_Booking/20000", "BM_Booking/100", false));
  fmt::print("availability over 20 hosts, 20000 vs 100 stored meetings: {:.2f}x (goal <= 3)\n",
             ratio("BM_Availability/20000", "BM_Availability/100", false));
  fmt::print(
      "bookings per second, 32 threads vs the raw SQLite loop of one thread: {:.2f}x (goal >= "
      "0.5)\n",
      ratio("BM_ConcurrentBooking", "BM_RawTransaction", true));
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(bench_dir(), ec);
  return 0;
}
