/*
 * Opens a libpq connection from keyword and value parameters. Without a stop signal it connects on
 * the caller's thread. With one, it connects on a detached thread while the caller polls every
 * kStopCheckStep, so that the program's stop can give up waiting. The caller and the thread share
 * a Connecting block through shared_ptr, and the `abandoned` flag is set and read under its mutex.
 * When the caller leaves first, the thread closes whatever it opened.
 */
#include "store/postgres_connect.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace tavro {

namespace {

// The longest the caller sleeps before it looks again whether the program's stop gave up.
constexpr std::chrono::milliseconds kStopCheckStep{100};

// The keywords as libpq takes them, owned: the thread that connects may outlive its caller.
class Keywords {
 public:
  Keywords(PostgresParams params, bool expand_dbname)
      : params_(std::move(params)), expand_(expand_dbname ? 1 : 0) {
    // The pointers point into `params_`, which is never changed afterwards. Copying is deleted, so
    // the pointers cannot dangle.
    for (const auto& [key, value] : params_) {
      keys_.push_back(key.c_str());
      values_.push_back(value.c_str());
    }
    // libpq reads both arrays up to the first null entry.
    keys_.push_back(nullptr);
    values_.push_back(nullptr);
  }
  Keywords(const Keywords&) = delete;
  Keywords& operator=(const Keywords&) = delete;

  // A non-zero `expand_` lets libpq take a `dbname` value as a whole connection string.
  PGconn* connect() const { return PQconnectdbParams(keys_.data(), values_.data(), expand_); }

 private:
  PostgresParams params_;
  std::vector<const char*> keys_;
  std::vector<const char*> values_;
  int expand_;
};

// What the connecting thread and its caller share; the one left last frees it.
struct Connecting {
  Connecting(const PostgresParams& params, bool expand_dbname) : keywords(params, expand_dbname) {}
  const Keywords keywords;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;  // the caller walked away: the thread finishes the connection
  PGconn* conn = nullptr;
};

std::string trimmed(const char* text) {
  // libpq error messages end with a newline, which is dropped here.
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

DbResult<PgConnPtr> outcome(PGconn* made) {
  PgConnPtr conn(made, &PQfinish);
  // libpq gives a null connection only when it could not allocate one.
  if (!conn) return DbError{"out of memory connecting to PostgreSQL"};
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    std::string text = trimmed(PQerrorMessage(conn.get()));
    return DbError{text.empty() ? std::string("connecting to PostgreSQL failed") : text};
  }
  return conn;
}

DbError walked_away() { return stopping_error("the program's stop gave up connecting"); }

}  // namespace

DbResult<PgConnPtr> connect_postgres(const PostgresParams& params, const StopSignal* stop,
                                     bool expand_dbname) {
  // No stop to watch, so the connect blocks the caller directly.
  if (stop == nullptr) return outcome(Keywords(params, expand_dbname).connect());
  if (stop->given_up()) return walked_away();
  auto shared = std::make_shared<Connecting>(params, expand_dbname);
  try {
    std::thread([shared] {
      PGconn* made = shared->keywords.connect();
      std::unique_lock lock(shared->mutex);
      // Checked under the lock, so either the caller still gets `made`, or the thread frees it
      // itself. It can never be both or neither.
      if (shared->abandoned) {
        lock.unlock();
        PQfinish(made);
        return;
      }
      shared->conn = made;
      shared->done = true;
      shared->finished.notify_one();
    }).detach();
  } catch (const std::system_error& e) {
    return DbError{std::string("could not start connecting to PostgreSQL: ") + e.what()};
  }
  std::unique_lock lock(shared->mutex);
  // Each wake-up with `done` still false is a timeout. The stop is checked before waiting again.
  while (!shared->finished.wait_for(lock, kStopCheckStep, [&] { return shared->done; })) {
    if (stop->given_up()) {
      // Set under the held lock. The thread will see it and close the connection it makes.
      shared->abandoned = true;
      return walked_away();
    }
  }
  return outcome(shared->conn);
}

}  // namespace tavro
