// Helpers of bench/service_bench.py that work on a stopped program's database (SQLite file or
// PostgreSQL URL), through the program's own store and worker code:
//
//   scale_tool settle URL    runs the practice-mode operation queue until nothing is queued, as
//                            the worker would over hours of 700 ms rounds
//   scale_tool mails URL N   stores N e-mails sent over the last 30 days, as a busy office's
//                            outbox holds them
//
// Prints what it did on one line.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "core/uuid.hpp"
#include "records/email.hpp"
#include "state/app_state.hpp"
#include "store/items.hpp"
#include "store/operation_items.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"
#include "worker/operation_queue.hpp"

namespace {

using namespace tavro;

int settle(AppState& state) {
  std::int64_t passes = 0;
  for (;;) {
    auto queued = list_operation_rows_by_status(*state.pool, "queued");
    if (!queued) {
      fmt::print(stderr, "listing failed: {}\n", queued.error().message);
      return 1;
    }
    if (queued->empty()) break;
    for (std::size_t n = 0; n < queued->size(); ++n) {
      if (auto r = process_operation_queue(state); !r) {
        fmt::print(stderr, "pass failed: {}\n", r.error().message);
        return 1;
      }
      ++passes;
    }
  }
  fmt::print("settled {} operations\n", passes);
  return 0;
}

Email sent_email(std::int64_t n, std::int64_t now) {
  Email e;
  e.id = new_uuid();
  e.to = {fmt::format("peserta{}@example.co.id", n % 500)};
  e.subject = fmt::format("Undangan: Rapat koordinasi anggaran {}", n);
  e.body = std::string(
      "Yth. Bapak/Ibu,\n\nAnda diundang ke rapat koordinasi anggaran triwulan. Tautan Zoom, kode "
      "sandi dan agenda terlampir. Mohon hadir lima menit sebelum rapat dimulai.\n\n");
  e.body += std::string(900, 'x');
  e.ics = std::string(700, 'i');
  e.ics_method = "REQUEST";
  e.status = EmailStatus::sent;
  e.attempts = 1;
  // Spread evenly over the last 30 days, newest last.
  e.created_at = now - 30 * 86400 + (n * 30 * 86400) / 20000 % (30 * 86400);
  e.next_at = e.created_at;
  return e;
}

int add_mails(AppState& state, std::int64_t count) {
  const std::int64_t now = state.clock.now_unix();
  constexpr std::int64_t kPerTransaction = 1000;
  for (std::int64_t done = 0; done < count;) {
    auto tx = begin_write(*state.pool);
    if (!tx) return 1;
    for (std::int64_t k = 0; k < kPerTransaction && done < count; ++k, ++done) {
      const Email e = sent_email(done, now);
      if (!put_item(*tx, "email", e.id, e)) return 1;
    }
    if (!tx->commit()) return 1;
  }
  fmt::print("stored {} sent e-mails\n", count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fmt::print(stderr, "usage: scale_tool settle URL | scale_tool mails URL N\n");
    return 2;
  }
  const std::string command = argv[1];
  AppState state;
  state.mode = AppMode::demo;
  auto pool = connect_database(argv[2], state.clock);
  if (!pool) {
    fmt::print(stderr, "{}\n", pool.error().text);
    return 1;
  }
  state.pool = *pool;
  if (command == "settle") return settle(state);
  if (command == "mails" && argc > 3) return add_mails(state, std::atoll(argv[3]));
  fmt::print(stderr, "unknown command\n");
  return 2;
}
