#include "store/postgres_connection.hpp"

#include <libpq-fe.h>

#include <charconv>
#include <string>

namespace tavro {

namespace {

constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;

std::string trimmed_message(const char* text) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s.empty() ? "unknown PostgreSQL error" : s;
}

class PostgresConnection final : public DbConnection {
 public:
  explicit PostgresConnection(PGconn* conn) : conn_(conn) {}
  ~PostgresConnection() override { PQfinish(conn_); }
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  Engine engine() const override { return Engine::postgres; }

  bool ping() override {
    if (PQstatus(conn_) != CONNECTION_OK) return false;
    std::unique_ptr<PGresult, decltype(&PQclear)> res(PQexec(conn_, ""), &PQclear);
    return res && PQresultStatus(res.get()) == PGRES_EMPTY_QUERY &&
           PQtransactionStatus(conn_) == PQTRANS_IDLE;
  }

  bool in_transaction() const override {
    const auto status = PQtransactionStatus(conn_);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
  }

  DbResult<DbRows> run(std::string_view sql, const std::vector<DbParam>& params) override {
    std::vector<std::string> texts;
    texts.reserve(params.size());
    for (const auto& p : params) {
      if (const auto* s = std::get_if<std::string_view>(&p)) {
        texts.emplace_back(*s);
      } else {
        texts.push_back(std::to_string(std::get<std::int64_t>(p)));
      }
    }
    std::vector<const char*> values;
    values.reserve(texts.size());
    for (const auto& t : texts) values.push_back(t.c_str());
    const std::string statement(sql);
    std::unique_ptr<PGresult, decltype(&PQclear)> res(
        PQexecParams(conn_, statement.c_str(), static_cast<int>(values.size()), nullptr,
                     values.data(), nullptr, nullptr, 0),
        &PQclear);
    if (!res) return DbError{trimmed_message(PQerrorMessage(conn_))};
    const auto status = PQresultStatus(res.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY) {
      return DbError{trimmed_message(PQresultErrorMessage(res.get()))};
    }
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

 private:
  PGconn* conn_;
};

}  // namespace

DbResult<std::unique_ptr<DbConnection>> open_postgres(const std::string& url,
                                                      int connect_timeout_seconds) {
  const std::string timeout = std::to_string(connect_timeout_seconds);
  // Keywords after the expanded URL override it; the timeout comes first so a URL may set its own.
  const char* keys[] = {"connect_timeout", "dbname", "client_encoding", nullptr};
  const char* values[] = {timeout.c_str(), url.c_str(), "UTF8", nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  if (conn == nullptr) return DbError{"out of memory connecting to PostgreSQL"};
  if (PQstatus(conn) != CONNECTION_OK) {
    DbError e{trimmed_message(PQerrorMessage(conn))};
    PQfinish(conn);
    return e;
  }
  return std::unique_ptr<DbConnection>(std::make_unique<PostgresConnection>(conn));
}

}  // namespace tavro
