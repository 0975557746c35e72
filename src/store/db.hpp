#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/system/result.hpp>

namespace tavro {

// What the database layer logs under.
inline constexpr std::string_view kStoreTarget = "tavro_meeting::store";

// An error of the database layer, carrying the engine's own text. Callers map it to an ApiError
// through storage_error; the start shows the text as it is.
struct DbError {
  DbError() = default;
  explicit DbError(std::string t) : text(std::move(t)) {}
  DbError(std::string t, std::string lock_holder)
      : text(std::move(t)), lock_wait(true), holder(std::move(lock_holder)) {}

  std::string text;
  // Set by the two-text constructor: the statement gave up waiting for a lock another session held
  // (PostgreSQL's lock timeout, SQLite's busy timeout): nothing of it was done, and it may be tried
  // again.
  bool lock_wait = false;
  // Who held the lock, as far as the engine tells; empty when it does not.
  std::string holder;
  // The same holders by their identities alone (process ids, prepared transactions' ids), which
  // stay the same while the same sessions hold on: to tell one hold from the next.
  std::string holder_key;
  // The program's stop cut the statement off, or refused it: nothing of it was done, unless
  // outcome_unknown says otherwise.
  bool stopping = false;
  // A COMMIT went to the server and its answer never came (the connection was lost, or the
  // program's stop gave up waiting): what the transaction wrote may have been committed.
  bool outcome_unknown = false;
};

// A statement the program's stop cut off or refused.
inline DbError stopping_error(std::string text) {
  DbError e{std::move(text)};
  e.stopping = true;
  return e;
}

// How far the program's stop has come, as the connections of one pool (or the one connection of
// the instance lock) and their waits see it. It only ever goes on.
enum class StopStage : int {
  serving = 0,
  // Statements running are cancelled; the pool lends no connection and the write gate lets no
  // writer in; every failure from here on is told as the stop's.
  cut_off = 1,
  // Waits for the database's answers end at once, whatever the server does (a host that no
  // longer answers included): the connection is lost for good.
  given_up = 2,
};

class StopSignal {
 public:
  void advance(StopStage to) {
    int at = stage_.load();
    while (at < static_cast<int>(to) && !stage_.compare_exchange_weak(at, static_cast<int>(to))) {
    }
  }
  bool cut_off() const { return stage_.load() >= static_cast<int>(StopStage::cut_off); }
  bool given_up() const { return stage_.load() >= static_cast<int>(StopStage::given_up); }

 private:
  std::atomic<int> stage_{static_cast<int>(StopStage::serving)};
};

[[noreturn]] void throw_exception_from_error(const DbError& e, const boost::source_location& loc);

template <class T>
using DbResult = boost::system::result<T, DbError>;

enum class Engine { sqlite, postgres };

// The statement written for `engine`, of the two forms each engine needs.
constexpr std::string_view for_engine(Engine engine, std::string_view sqlite,
                                      std::string_view postgres) {
  return engine == Engine::sqlite ? sqlite : postgres;
}

// A query whose only effect is its rows. Anything else counts as one that may write, also where
// it may not (a WITH, which PostgreSQL lets carry a data-changing part; a savepoint).
constexpr bool is_plain_select(std::string_view sql) {
  constexpr std::string_view kSelect = "SELECT";
  if (!sql.starts_with(kSelect) || sql.size() == kSelect.size()) return false;
  const char next = sql[kSelect.size()];
  return next == ' ' || next == '\n' || next == '\t' || next == '\r';
}

// A statement parameter, bound to $1, $2, ... in order. Texts are borrowed for the call only.
using DbParam = std::variant<std::string_view, std::int64_t>;

// A column value as the engine gives it.
using DbValue = std::variant<std::monostate, std::int64_t, double, std::string>;

struct DbRow {
  std::vector<DbValue> values;

  // The column as text; fails when it is null or holds anything else.
  DbResult<std::string> text(std::size_t column) const;
  DbResult<std::int64_t> int64(std::size_t column) const;
};

struct DbRows {
  std::vector<DbRow> rows;
  // Rows changed by an INSERT, UPDATE or DELETE.
  std::int64_t affected = 0;
};

// Once the program's stop has cut off what runs, any failure of a connection's is the stop's.
template <class T>
DbResult<T> told_as_stop(DbResult<T> out, const StopSignal* stop) {
  if (out || stop == nullptr || !stop->cut_off()) return out;
  DbError e = out.error();
  e.stopping = true;
  return e;
}

// One open connection of either engine. Used by one thread at a time.
class DbConnection {
 public:
  virtual ~DbConnection() = default;
  virtual Engine engine() const = 0;
  // Runs one statement (no statement lists) with numbered placeholders and fetches every row.
  virtual DbResult<DbRows> run(std::string_view sql, const std::vector<DbParam>& params) = 0;
  // A statement whose rows nobody reads: it may be sent without waiting for its outcome, which
  // then comes with the next `run` (a failure of it fails that `run`, unless that one is a
  // rollback to a savepoint). Only inside a transaction.
  virtual DbResult<void> run_later(std::string_view sql, const std::vector<DbParam>& params) {
    auto r = run(sql, params);
    if (!r) return r.error();
    return {};
  }
  // Waits for the statements sent ahead; fails with the first failure among them.
  virtual DbResult<void> sync() { return {}; }
  // A read that a later `run` of the same text with the same parameters will want: it may be
  // sent now, with whatever goes next, and its rows kept for that run. Any statement other than
  // a read that runs in between makes it stale, and that run then reads again.
  virtual void read_ahead(std::string_view /*sql*/, const std::vector<DbParam>& /*params*/) {}
  // Cheap check that the connection still works, made before the pool hands it out.
  virtual bool ping() = 0;
  // Whether a transaction is open on the connection (also one that a failed statement aborted).
  virtual bool in_transaction() const = 0;
  // Caps how long the statements that follow wait for a lock another session holds (at least a
  // millisecond), up to the end of the transaction they run in: the connection's own limit holds
  // again after it. On SQLite, whose one lock is taken as the transaction begins, it may come
  // just before that statement, and then caps its wait too.
  virtual DbResult<void> limit_lock_wait(std::chrono::milliseconds /*limit*/) { return {}; }
  // Stops the statement running on the connection now, if any, as a failure of it; safe to call
  // from another thread while the connection is in use, as long as it stays open meanwhile. For
  // the program's stop, which must not wait for a long statement. What can be done at once is
  // done here; what may wait on the server (PostgreSQL's cancel request) is given back to run on
  // a thread of its own, and holds nothing of the connection: it may outlive it. Empty when there
  // is nothing more to do, or a request of the connection's is still under way.
  virtual std::function<void()> cancel() { return {}; }
  // Whether the commits made here have grown the write-ahead log to where it should be copied
  // back into the database file (SQLite; see WriteGate). Asking clears it.
  virtual bool take_checkpoint_due() { return false; }
};

}  // namespace tavro
