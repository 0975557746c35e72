#include "store/data_version.hpp"

#include "store/store_errors.hpp"

namespace tavro {

namespace {

constexpr std::string_view kCounterSql = "SELECT counter FROM scheduler_lock WHERE id=1";
constexpr int kAttempts = 4;
// A reader waits this long at most for a commit under way; a commit takes a disk sync.
constexpr std::chrono::milliseconds kCommitWait{1000};

Result<std::int64_t> lock_counter(DbConnection& conn) {
  auto rows = conn.run(kCounterSql, {});
  if (!rows) return storage_error(rows.error());
  if (rows->rows.size() != 1) return storage_error("scheduler_lock row missing");
  auto value = rows->rows.front().int64(0);
  if (!value) return storage_error(value.error());
  return *value;
}

}  // namespace

// The version is the lock row's counter less the increments of this program's transactions that
// wrote nothing else (R), both taken while none of its commits is under way (the gate's stamp is
// even and the same before and after the counter is read). Every commit of the program then lies
// wholly before the reading, in the counter and in R alike, or wholly after it, in neither. So
// a commit of the program whose transactions include one that wrote adds more to the counter
// than to R and moves the version on; one whose transactions only read adds as much to both and
// leaves it; a rolled-back transaction touches neither; a commit of another program adds to the
// counter alone and moves it on. Every committed write thus shows in a later reading. The
// program's writers that wrote are counted at the same moment as R, so the two readings see the
// same commits.
//
// The connection is taken first: waiting for one between the two looks at the stamp would leave
// more room for a commit to begin in between and spoil the reading.
Result<std::optional<DataMark>> data_mark(Pool& pool) {
  WriteGate& gate = pool.write_gate();
  auto conn = pool.acquire();
  if (!conn) return storage_error(conn.error());
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const auto read_only = gate.read_only_increments(kCommitWait);
    if (!read_only) break;
    auto counter = lock_counter(**conn);
    if (!counter) return counter.error();
    if (gate.stamp_unchanged(read_only->stamp)) {
      return DataMark{*counter - static_cast<std::int64_t>(read_only->count), read_only->writes};
    }
  }
  return std::optional<DataMark>();
}

Result<std::optional<std::int64_t>> data_version(Pool& pool) {
  auto mark = data_mark(pool);
  if (!mark) return mark.error();
  if (!*mark) return std::optional<std::int64_t>();
  return (*mark)->version;
}

bool written_here_alone(const DataMark& before, const DataMark& after) {
  return after.writes >= before.writes && after.version >= before.version &&
         static_cast<std::uint64_t>(after.version - before.version) == after.writes - before.writes;
}

}  // namespace tavro
