#include "store/postgres_connection.hpp"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "platform/peer_address.hpp"
#include "platform/socket_wait.hpp"
#include "store/lock_holders.hpp"
#include "store/postgres_connect.hpp"
#include "store/transaction_writes.hpp"

namespace tavro {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A wait this long for an answer is most likely a wait for a lock: who holds it is asked then,
// while the holder still holds it, so that a statement that gives up can name it.
constexpr std::chrono::milliseconds kHolderCheckAfter{1000};
// A writer's wait may be cut shorter (see limit_lock_wait): the question is asked sooner then,
// but not for every statement that merely takes a moment.
constexpr std::chrono::milliseconds kHolderCheckSoonest{100};
constexpr int kHolderCheckConnectSeconds = 2;
// How long the question of who holds a lock may take in all before it is left unanswered.
constexpr std::chrono::milliseconds kHolderCheckLimit{2000};
// The longest a wait for the server sleeps before it looks again whether the program's stop
// gave up on the database.
constexpr std::chrono::milliseconds kWaitStep{100};

// The sessions that hold what the session `pid` waits for, as a text for the log: each one's
// process id, program, user, client and state, never its statement, which may carry data. A
// prepared transaction has no session (pg_blocking_pids gives it as 0): it is found by the lock
// it holds on what `pid` waits for, and named by its global id, owner and database.
constexpr std::string_view kHoldersSql =
    "WITH blockers AS (SELECT pid FROM unnest(pg_blocking_pids($1)) AS b(pid)), "
    "prepared AS (SELECT DISTINCT p.gid,p.owner::text AS owner,p.database::text AS database,"
    "floor(extract(epoch FROM now()-p.prepared))::bigint AS age FROM pg_locks w "
    "JOIN pg_locks h ON h.granted AND h.pid IS NULL AND h.locktype=w.locktype AND "
    "(h.database,h.relation,h.page,h.tuple,h.virtualxid,h.transactionid,h.classid,h.objid,"
    "h.objsubid) IS NOT DISTINCT FROM (w.database,w.relation,w.page,w.tuple,w.virtualxid,"
    "w.transactionid,w.classid,w.objid,w.objsubid) "
    "JOIN pg_locks x ON x.pid IS NULL AND x.locktype='transactionid' AND "
    "x.virtualtransaction=h.virtualtransaction "
    "JOIN pg_prepared_xacts p ON p.transaction=x.transactionid "
    "WHERE w.pid=$1 AND NOT w.granted AND EXISTS(SELECT 1 FROM blockers WHERE pid=0)) "
    "SELECT b.pid,coalesce(a.application_name,''),coalesce(a.usename::text,''),"
    "coalesce(host(a.client_addr),'local'),coalesce(a.state,''),"
    "coalesce(floor(extract(epoch FROM now()-a.xact_start))::bigint,-1),NULL "
    "FROM blockers AS b LEFT JOIN pg_stat_activity a ON a.pid=b.pid "
    "WHERE b.pid<>0 OR NOT EXISTS(SELECT 1 FROM prepared) "
    "UNION ALL SELECT 0,'',owner,database,'',age,gid FROM prepared";

// PostgreSQL's own code for a statement that gave up waiting for a lock (lock_timeout).
constexpr std::string_view kLockNotAvailable = "55P03";

constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;

// PostgreSQL's text of a failure spans lines (its detail, its context), while a log entry is one
// line.
std::string on_one_line(std::string text) {
  for (char& ch : text) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = ' ';
  }
  return text;
}

// A lock wait is told by its message, its context (where in the statement) on the same line.
std::string one_line_message(const PGresult* res) {
  const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
  std::string out = primary != nullptr ? primary : "lock wait given up";
  if (const char* context = PQresultErrorField(res, PG_DIAG_CONTEXT); context != nullptr) {
    out += fmt::format(" ({})", context);
  }
  return on_one_line(std::move(out));
}

std::string text_of(const char* text) { return text != nullptr ? text : ""; }

std::string trimmed_message(const char* text) {
  std::string s = text_of(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s.empty() ? "unknown PostgreSQL error" : s;
}

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

bool giving_up(const StopSignal* stop) { return stop != nullptr && stop->given_up(); }

DbError given_up_error() {
  return stopping_error("the program's stop gave up waiting for the database");
}

// The last result of what was sent on `conn`, waited for up to `deadline` or the stop's giving
// up; none then, or when the connection failed. For statements outside the connection's own
// exchange (a check), whose answer is worth little once it is late.
ResultPtr result_within(PGconn* conn, SteadyClock::time_point deadline, const StopSignal* stop) {
  ResultPtr last(nullptr, &PQclear);
  for (;;) {
    while (PQisBusy(conn) != 0) {
      const auto now = SteadyClock::now();
      if (giving_up(stop) || now >= deadline) return ResultPtr(nullptr, &PQclear);
      const auto limit =
          std::min(kWaitStep, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
      const SocketWait ready = wait_readable(PQsocket(conn), limit);
      if (ready == SocketWait::failed) return ResultPtr(nullptr, &PQclear);
      if (ready == SocketWait::readable && PQconsumeInput(conn) != 1) {
        return ResultPtr(nullptr, &PQclear);
      }
    }
    PGresult* next = PQgetResult(conn);
    if (next == nullptr) return last;
    last.reset(next);
  }
}

// What a request to cancel the connection's statement needs: its own copy of the connection's
// address and key, usable from any thread and after the connection is gone. PQcancel waits for
// the server with no limit of its own, so a request runs on a thread of its own, one at a time.
struct CancelRequest {
  explicit CancelRequest(PGcancel* h) : handle(h) {}
  ~CancelRequest() {
    if (handle != nullptr) PQfreeCancel(handle);
  }
  CancelRequest(const CancelRequest&) = delete;
  CancelRequest& operator=(const CancelRequest&) = delete;

  PGcancel* handle;
  std::atomic<bool> under_way{false};
};

// Texts of the parameters, kept alive until the statement has been sent.
struct ParamTexts {
  explicit ParamTexts(const std::vector<DbParam>& params) {
    texts.reserve(params.size());
    for (const auto& p : params) {
      if (const auto* s = std::get_if<std::string_view>(&p)) {
        texts.emplace_back(*s);
      } else {
        texts.push_back(std::to_string(std::get<std::int64_t>(p)));
      }
    }
    values.reserve(texts.size());
    for (const auto& t : texts) values.push_back(t.c_str());
  }
  int count() const { return static_cast<int>(values.size()); }
  std::vector<std::string> texts;
  std::vector<const char*> values;
};

// Statements on rows are prepared once per connection: the program runs a few dozen texts over
// and over, and the server then parses and plans each once. Statements whose outcome the caller
// only needs by the next statement (`run_later`) are sent without waiting, together with that
// next one, so a writer's inserts cost one round trip to the server instead of one each.
class PostgresConnection final : public DbConnection {
 public:
  PostgresConnection(PGconn* conn, std::shared_ptr<const StopSignal> stop)
      : conn_(conn),
        cancel_(std::make_shared<CancelRequest>(PQgetCancel(conn))),
        stop_(std::move(stop)) {}
  ~PostgresConnection() override { PQfinish(conn_); }
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  Engine engine() const override { return Engine::postgres; }

  bool ping() override {
    // Lent anew: the limit of the last writer's transaction no longer holds.
    holder_check_after_ = kHolderCheckAfter;
    if (broken_ || !expected_.empty()) return false;
    kept_.clear();
    if (PQstatus(conn_) != CONNECTION_OK || giving_up(stop_.get())) return false;
    if (PQsendQuery(conn_, "") != 1) return false;
    ResultPtr res = result_within(conn_, SteadyClock::now() + kPingLimit, stop_.get());
    // An answer still to come would be taken for the next statement's.
    if (!res) broken_ = true;
    return res && PQresultStatus(res.get()) == PGRES_EMPTY_QUERY &&
           PQtransactionStatus(conn_) == PQTRANS_IDLE;
  }

  // Asks the server to stop the statement it runs for this session, which then fails and
  // aborts its transaction; nothing when none runs. The request is given back to be sent on a
  // thread of its own; none while one of this connection's is still under way.
  std::function<void()> cancel() override {
    if (cancel_->handle == nullptr || cancel_->under_way.exchange(true)) return {};
    return [request = cancel_] {
      char error[256];
      (void)PQcancel(request->handle, error, sizeof error);
      request->under_way = false;
    };
  }

  // The exchange with the server is out of step or lost: the connection serves nobody again.
  bool lost_for_good() const { return broken_; }

  bool in_transaction() const override {
    if (!expected_.empty()) return true;  // statements are under way inside one
    const auto status = PQtransactionStatus(conn_);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
  }

  DbResult<DbRows> run(std::string_view sql, const std::vector<DbParam>& params) override {
    // A COMMIT that went out, or may have, and was never answered may have committed all the
    // same; one that never left (the connection was already lost, or the stop had given up on
    // it) committed nothing, and neither did one of a transaction that only read.
    const bool commit_goes_out =
        sql == "COMMIT" && writes_.wrote() && !broken_ && !giving_up(stop_.get());
    writes_.note(sql);
    answer_missing_ = false;
    auto out = run_statement(sql, params);
    if (!out && commit_goes_out && answer_missing_) {
      DbError e = out.error();
      e.outcome_unknown = true;
      out = std::move(e);
    }
    return told(std::move(out));
  }

  DbResult<void> run_later(std::string_view sql, const std::vector<DbParam>& params) override {
    writes_.note(sql);
    return told(send_later(sql, params));
  }

  DbResult<void> limit_lock_wait(std::chrono::milliseconds limit) override {
    // Local to the transaction: the session's own lock_timeout holds again after it. Who holds
    // the lock is asked while the wait is still on, unless it is too short to ask.
    holder_check_after_ = std::clamp(limit / 2, kHolderCheckSoonest, kHolderCheckAfter);
    const std::string ms =
        std::to_string(std::max<std::chrono::milliseconds::rep>(limit.count(), 1));
    return run_later("SELECT set_config('lock_timeout',$1,true)", {std::string_view(ms)});
  }

  DbResult<void> sync() override {
    if (expected_.empty()) return {};
    auto failures = collect(nullptr);
    if (!failures) return told(DbResult<void>(failures.error()));
    // A read ahead that failed on its own fails where it is asked.
    if (failures->first_write) return told(DbResult<void>(*failures->first_write));
    return {};
  }

 private:
  template <class T>
  DbResult<T> told(DbResult<T> out) const {
    return told_as_stop(std::move(out), stop_.get());
  }

  DbResult<DbRows> run_statement(std::string_view sql, const std::vector<DbParam>& params) {
    if (giving_up(stop_.get())) return lost(false);
    const std::string statement(sql);
    const ParamTexts texts(params);
    if (!is_plain_select(statement)) {
      drop_kept();
    } else if (auto kept = take_kept(statement, texts)) {
      return std::move(*kept);
    }
    if (expected_.empty()) return rows_of(statement, execute(statement, texts));

    // Statements were sent ahead: this one goes with them, and all are answered together.
    if (!send(statement, texts, Expected::current)) return lost();
    ResultPtr current(nullptr, &PQclear);
    auto failures = collect(&current);
    if (!failures) return failures.error();
    if (const auto& earlier = failures->first) {
      // A statement sent ahead failed, and the server skipped this one. A rollback to a
      // savepoint is what recovers from that; anything else fails with the first failure.
      auto again = rows_of(statement, execute(statement, texts));
      if (!again) return *earlier;
      return again;
    }
    if (failures->current) return *failures->current;
    return rows_of(statement, std::move(current));
  }

  DbResult<void> send_later(std::string_view sql, const std::vector<DbParam>& params) {
    if (giving_up(stop_.get())) return lost(false);
    drop_kept();
    if (expected_.size() >= kMaxAhead) {
      // Many results waiting: take them in before the socket buffers fill both ways.
      if (auto r = run("SELECT 1", {}); !r) return r.error();
    }
    if (expected_.empty() && PQenterPipelineMode(conn_) != 1) {
      auto r = run(sql, params);
      if (!r) return r.error();
      return {};
    }
    if (!send(std::string(sql), ParamTexts(params), Expected::ahead)) return lost();
    // Out at once rather than with the batch's end: the server works on it while the writer
    // makes its next statements.
    if (PQflush(conn_) != 0) return lost();
    return {};
  }

 public:
  void read_ahead(std::string_view sql, const std::vector<DbParam>& params) override {
    const std::string statement(sql);
    // Nothing is lost by not sending it: the later run then asks for it itself.
    if (broken_ || !is_plain_select(statement) || expected_.size() >= kMaxAhead) return;
    if (expected_.empty() && PQenterPipelineMode(conn_) != 1) return;
    ParamTexts texts(params);
    if (!send(statement, texts, Expected::kept)) {
      (void)lost();
      return;
    }
    expected_.back().kept = kept_.size();
    kept_.push_back(Kept{statement, std::move(texts.texts)});
  }

 private:
  enum class Expected { prepare, ahead, kept, current };
  struct Pending {
    Expected what;
    std::string sql;       // of a statement being prepared
    std::size_t kept = 0;  // of a read sent ahead: its place in kept_
  };
  // A read sent ahead, and once its answer has come, its rows (or failure).
  struct Kept {
    std::string sql;
    std::vector<std::string> params;
    bool answered = false;
    bool used = false;  // taken, or stale since a write ran after it was sent
    DbResult<DbRows> rows = DbRows{};
  };

  // Reads sent ahead before a write would no longer tell what the write left.
  void drop_kept() {
    for (Kept& k : kept_) k.used = true;
    if (expected_.empty()) kept_.clear();
  }

  // The answer of the same read sent ahead, none when there is none to use.
  std::optional<DbResult<DbRows>> take_kept(const std::string& sql, const ParamTexts& params) {
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      if (kept_[i].used || kept_[i].sql != sql || kept_[i].params != params.texts) continue;
      std::optional<DbError> write_failure;
      if (!kept_[i].answered) {
        auto failures = collect(nullptr);
        if (!failures) return failures.error();
        write_failure = std::move(failures->first_write);
      }
      Kept& kept = kept_[i];
      kept.used = true;
      // A write sent before it failed: the server skipped the read, and the write's failure is
      // the one to report.
      if (write_failure) return std::move(*write_failure);
      return std::move(kept.rows);
    }
    return std::nullopt;
  }

  // The first failures among the statements sent ahead.
  struct Failures {
    std::optional<DbError> first;        // of any sent ahead
    std::optional<DbError> current;      // of the current statement
    std::optional<DbError> first_write;  // of those whose rows nobody reads
  };

  // Sends the end of the batch and takes in every answer: the current statement's into
  // `current`, reads sent ahead into kept_.
  DbResult<Failures> collect(ResultPtr* current) {
    if (PQpipelineSync(conn_) != 1) return lost_batch();
    holders_.clear();
    Failures failures;
    // A statement whose preparation failed (its parse waited for a lock in vain, say) is skipped
    // by the server; its failure is that of its preparation.
    std::optional<DbError> unprepared;
    for (const Pending& pending : expected_) {
      ResultPtr last = take_answer();
      if (!last) return lost_batch();
      const bool failed = !succeeded(last.get());
      std::optional<DbError> failure;
      if (failed) failure = unprepared ? *unprepared : error_of(last.get());
      unprepared.reset();
      switch (pending.what) {
        case Expected::prepare:
          if (failed) {
            prepared_.erase(pending.sql);
            if (PQresultStatus(last.get()) != PGRES_PIPELINE_ABORTED) unprepared = failure;
          }
          break;
        case Expected::current:
          if (failed) failures.current = failure;
          *current = std::move(last);
          break;
        case Expected::kept: {
          if (failed && !failures.first) failures.first = failure;
          Kept& kept = kept_[pending.kept];
          kept.rows = failed ? DbResult<DbRows>(*failure) : rows_of(kept.sql, std::move(last));
          kept.answered = true;
          break;
        }
        case Expected::ahead:
          if (failed && !failures.first) failures.first = failure;
          if (failed && !failures.first_write) failures.first_write = failure;
          break;
      }
    }
    expected_.clear();
    if (!await_answer()) return lost_batch();
    ResultPtr sync(PQgetResult(conn_), &PQclear);
    if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC ||
        PQexitPipelineMode(conn_) != 1) {
      return lost_batch();
    }
    if (std::all_of(kept_.begin(), kept_.end(), [](const Kept& k) { return k.used; })) {
      kept_.clear();
    }
    return failures;
  }

  static bool succeeded(const PGresult* res) {
    const auto status = PQresultStatus(res);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
  }

  DbError error_of(const PGresult* res) const {
    if (PQresultStatus(res) == PGRES_PIPELINE_ABORTED) {
      return DbError{"statement skipped after an earlier failure"};
    }
    const char* code = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    if (code != nullptr && std::string_view(code) == kLockNotAvailable) {
      DbError e{one_line_message(res), describe_lock_holders(holders_)};
      e.holder_key = lock_holders_key(holders_);
      return e;
    }
    return DbError{trimmed_message(PQresultErrorMessage(res))};
  }

  // Waits until the next result can be taken without blocking. A wait longer than
  // holder_check_after_ asks once who holds what this session waits for (see holders_). False
  // when the connection failed.
  //
  // Once the program's stop gives up on the database, the wait ends whatever the server does:
  // the answer may still come, so the connection's exchange is out of step for good.
  bool await_answer() {
    if (PQisBusy(conn_) == 0) return true;
    const auto started = SteadyClock::now();
    bool asked = false;
    for (;;) {
      if (giving_up(stop_.get())) {
        broken_ = true;
        return false;
      }
      auto limit = kWaitStep;
      if (!asked) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
        limit = std::min(limit, waited >= holder_check_after_ ? std::chrono::milliseconds(0)
                                                              : holder_check_after_ - waited);
      }
      switch (wait_readable(PQsocket(conn_), limit)) {
        case SocketWait::failed:
          return false;
        case SocketWait::readable:
          if (PQconsumeInput(conn_) != 1) return false;
          if (PQisBusy(conn_) == 0) return true;
          break;
        case SocketWait::timed_out:
          if (!asked && SteadyClock::now() - started >= holder_check_after_) {
            asked = true;
            holders_ = blocking_sessions();
          }
          break;
      }
    }
  }

  // The last result of the statement sent, waited for as await_answer does; none when the
  // connection failed.
  ResultPtr take_answer() {
    ResultPtr last(nullptr, &PQclear);
    for (;;) {
      if (!await_answer()) return ResultPtr(nullptr, &PQclear);
      PGresult* next = PQgetResult(conn_);
      if (next == nullptr) return last;
      last.reset(next);
      // In a batch each statement's results end with a null of their own; the batch's end
      // comes alone.
      if (PQresultStatus(next) == PGRES_PIPELINE_SYNC) return last;
    }
  }

  // The keywords of a connection to the server this session is on, whichever place of the URL
  // that is: the session's own settings (PQconninfo: the URL read out, with the service file's
  // and the environment's), with its lists of places replaced by the one it reached. The address
  // is the socket's peer, as the system writes it, so that an IPv6 address keeps its zone.
  PostgresParams side_params() const {
    PostgresParams params;
    if (PQconninfoOption* options = PQconninfo(conn_); options != nullptr) {
      for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        const std::string_view keyword(o->keyword);
        // The service file's settings are in these already, and would bring its places back.
        if (o->val == nullptr || keyword == "host" || keyword == "hostaddr" || keyword == "port" ||
            keyword == "service") {
          continue;
        }
        params.emplace_back(o->keyword, o->val);
      }
      PQconninfoFree(options);
    }
    const std::string address = peer_address(PQsocket(conn_));
    params.insert(params.end(), {{"host", text_of(PQhost(conn_))},
                                 {"port", text_of(PQport(conn_))},
                                 {"connect_timeout", std::to_string(kHolderCheckConnectSeconds)},
                                 {"application_name", "tavro-meeting lock check"},
                                 {"target_session_attrs", "any"}});
    if (!address.empty()) params.emplace_back("hostaddr", address);
    return params;
  }

  // Who blocks this session now, asked on a connection of its own (this one is busy waiting);
  // none when nobody does or the question fails or takes too long.
  std::vector<LockHolder> blocking_sessions() const {
    std::vector<LockHolder> holders;
    auto side = connect_postgres(side_params(), stop_.get(), false);
    if (!side) return holders;
    const std::string pid = std::to_string(PQbackendPID(conn_));
    const char* params[] = {pid.c_str()};
    if (PQsendQueryParams(side->get(), std::string(kHoldersSql).c_str(), 1, nullptr, params,
                          nullptr, nullptr, 0) != 1) {
      return holders;
    }
    ResultPtr res = result_within(side->get(), SteadyClock::now() + kHolderCheckLimit, stop_.get());
    if (!res || PQresultStatus(res.get()) != PGRES_TUPLES_OK) return holders;
    for (int r = 0; r < PQntuples(res.get()); ++r) {
      const auto field = [&](int c) { return std::string(PQgetvalue(res.get(), r, c)); };
      holders.push_back(
          {field(0), field(1), field(2), field(3), field(4), field(5),
           PQgetisnull(res.get(), r, 6) ? std::nullopt : std::optional<std::string>(field(6))});
    }
    return holders;
  }

  // Failures is an aggregate, so a bare DbError would convert either way.
  DbResult<Failures> lost_batch() { return {boost::system::in_place_error, lost()}; }

  // `sent`: the statement under way went to the server, or may have.
  DbError lost(bool sent = true) {
    // The connection's exchange is out of step: it must not serve anyone again.
    expected_.clear();
    kept_.clear();
    broken_ = true;
    answer_missing_ = sent;
    if (giving_up(stop_.get())) return given_up_error();
    return DbError{trimmed_message(PQerrorMessage(conn_))};
  }

  // Statements on rows get a name; transaction control and the rest go unnamed.
  static bool preparable(std::string_view sql) {
    for (std::string_view word : {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH"}) {
      if (sql.starts_with(word)) return true;
    }
    return false;
  }

  // The name of the prepared statement, or none when it goes unnamed; `fresh` when it has yet
  // to be prepared.
  std::optional<std::string> name_of(const std::string& sql, bool& fresh) {
    fresh = false;
    if (!preparable(sql)) return std::nullopt;
    if (auto it = prepared_.find(sql); it != prepared_.end()) return it->second;
    if (prepared_.size() >= kMaxPrepared) return std::nullopt;
    fresh = true;
    std::string name = "tavro_" + std::to_string(next_name_++);
    prepared_.emplace(sql, name);
    return name;
  }

  // One statement outside a batch, its answer waited for as await_answer does.
  ResultPtr execute(const std::string& sql, const ParamTexts& params) {
    holders_.clear();
    bool fresh = false;
    const auto name = broken_ ? std::nullopt : name_of(sql, fresh);
    if (!name) {
      if (PQsendQueryParams(conn_, sql.c_str(), params.count(), nullptr, params.values.data(),
                            nullptr, nullptr, 0) != 1) {
        return ResultPtr(nullptr, &PQclear);
      }
      return take_answer();
    }
    if (fresh) {
      if (PQsendPrepare(conn_, name->c_str(), sql.c_str(), params.count(), nullptr) != 1) {
        prepared_.erase(sql);
        return ResultPtr(nullptr, &PQclear);
      }
      ResultPtr made = take_answer();
      if (!made || !succeeded(made.get())) {
        prepared_.erase(sql);
        return made;
      }
    }
    if (PQsendQueryPrepared(conn_, name->c_str(), params.count(), params.values.data(), nullptr,
                            nullptr, 0) != 1) {
      return ResultPtr(nullptr, &PQclear);
    }
    return take_answer();
  }

  bool send(const std::string& sql, const ParamTexts& params, Expected what) {
    bool fresh = false;
    const auto name = name_of(sql, fresh);
    if (!name) {
      if (PQsendQueryParams(conn_, sql.c_str(), params.count(), nullptr, params.values.data(),
                            nullptr, nullptr, 0) != 1) {
        return false;
      }
      expected_.push_back({what, {}});
      return true;
    }
    if (fresh) {
      if (PQsendPrepare(conn_, name->c_str(), sql.c_str(), params.count(), nullptr) != 1) {
        return false;
      }
      expected_.push_back({Expected::prepare, sql});
    }
    if (PQsendQueryPrepared(conn_, name->c_str(), params.count(), params.values.data(), nullptr,
                            nullptr, 0) != 1) {
      return false;
    }
    expected_.push_back({what, {}});
    return true;
  }

  DbResult<DbRows> rows_of(const std::string& statement, ResultPtr res) {
    if (!res) {
      answer_missing_ = true;
      if (giving_up(stop_.get())) return given_up_error();
      return DbError{trimmed_message(PQerrorMessage(conn_))};
    }
    if (!succeeded(res.get())) return error_of(res.get());
    DbRows out;
    const int rows = PQntuples(res.get());
    const int columns = PQnfields(res.get());
    out.rows.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      DbRow row;
      row.values.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(res.get(), r, c)) {
          row.values.emplace_back(std::monostate{});
          continue;
        }
        const char* v = PQgetvalue(res.get(), r, c);
        const auto len = static_cast<std::size_t>(PQgetlength(res.get(), r, c));
        const Oid type = PQftype(res.get(), c);
        if (type == kInt8Oid || type == kInt4Oid || type == kInt2Oid) {
          std::int64_t n = 0;
          const auto [ptr, ec] = std::from_chars(v, v + len, n);
          if (ec != std::errc{} || ptr != v + len) return DbError{"bad integer from server"};
          row.values.emplace_back(n);
        } else {
          row.values.emplace_back(std::string(v, len));
        }
      }
      out.rows.push_back(std::move(row));
    }
    const char* tuples = PQcmdTuples(res.get());
    if (tuples != nullptr && *tuples != '\0') out.affected = std::stoll(tuples);
    // COMMIT of a transaction that already failed answers "ROLLBACK" with success status; that
    // is a lost write, not a commit.
    if (statement == "COMMIT" && std::string_view(PQcmdStatus(res.get())) == "ROLLBACK") {
      return DbError{"transaction was aborted and has been rolled back"};
    }
    return out;
  }

  // Prepared statements a connection keeps; texts beyond it run unnamed.
  static constexpr std::size_t kMaxPrepared = 200;
  // Statements sent ahead before their results are taken in.
  static constexpr std::size_t kMaxAhead = 64;

  PGconn* conn_;
  std::shared_ptr<CancelRequest> cancel_;
  std::shared_ptr<const StopSignal> stop_;
  // Who held what the statements under way waited for (blocking_sessions).
  std::vector<LockHolder> holders_;
  // How long a wait goes on before who holds the lock is asked: shorter while a writer's limit
  // on lock waits is (see limit_lock_wait).
  std::chrono::milliseconds holder_check_after_ = kHolderCheckAfter;
  std::unordered_map<std::string, std::string> prepared_;
  std::uint64_t next_name_ = 0;
  std::vector<Pending> expected_;
  std::vector<Kept> kept_;
  bool broken_ = false;
  // The statement under way got no answer from the server (see run).
  bool answer_missing_ = false;
  TransactionWrites writes_;
};

}  // namespace

DbResult<std::unique_ptr<DbConnection>> open_postgres(const std::string& url,
                                                      const PostgresSessionOptions& options) {
  // Keywords after the expanded URL override it; the timeout comes first so a URL may set its own.
  const PostgresParams params = {
      {"connect_timeout", std::to_string(options.connect_timeout_seconds)},
      {"dbname", url},
      {"client_encoding", "UTF8"}};
  auto made = connect_postgres(params, options.stop.get());
  if (!made) return made.error();
  const int version = PQserverVersion(made->get());
  auto conn = std::make_unique<PostgresConnection>(made->release(), options.stop);
  // No statement waits for another session's lock longer than the limit: it gives up, and
  // the session that held the lock is named (see blocking_sessions). The writes of a program
  // that tells them to its readers itself are passed over by the change table's trigger. Both
  // go in one exchange.
  if (auto r = conn->run_later(fmt::format("SET lock_timeout={}", kLockWaitLimit.count()), {});
      !r) {
    return r.error();
  }
  if (options.writes_told_in_process) {
    if (auto r = conn->run_later("SET tavro.untracked=on", {}); !r) return r.error();
  }
  if (auto r = conn->sync(); !r) return r.error();
  // Asked for on its own, after the others: a server's refusal is an answer like any other, and
  // the session goes on without the setting. Where the connection itself fails, so does this.
  if (version >= 140000) {
    auto set = conn->run(fmt::format("SET {}=1000", kConnectionCheckSetting), {});
    if (!set) {
      if (conn->lost_for_good()) return set.error();
      if (options.setting_refused) options.setting_refused(on_one_line(set.error().text));
    }
  }
  return std::unique_ptr<DbConnection>(std::move(conn));
}

}  // namespace tavro
