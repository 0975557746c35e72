/*
 * note() writes one trace line per call to the file opened once by file(), and does nothing when
 * tracing is off. Each line holds a global sequence number, the connection's address as an
 * integer, the kind and the SQL. When a result is passed, the line also holds either the rows with
 * the affected count, or the error text. written_in prepares the SQL text by putting parameter
 * values in place of $n.
 */
#pragma once
// Capture aid, copied into a release's throwaway checkout by instrument.py: every statement a
// connection runs, with its parameters written in, and the rows it answered, one JSON object a
// line, to the file TAVRO_SQL_TRACE names.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/db.hpp"

namespace tavro::sql_trace {

inline std::FILE* file() {
  // The static is set up once, on the first call, even with several threads. An unset or empty
  // TAVRO_SQL_TRACE leaves it null, which turns tracing off. Otherwise the file is opened for
  // appending.
  static std::FILE* f = [] {
    const char* path = std::getenv("TAVRO_SQL_TRACE");
    return path != nullptr && *path != '\0' ? std::fopen(path, "a") : nullptr;
  }();
  return f;
}

inline std::string param_text(const DbParam& p) {
  // The parameter is either a string view or an int64. An integer is written as its decimal text.
  if (const auto* s = std::get_if<std::string_view>(&p)) return std::string(*s);
  return std::to_string(std::get<std::int64_t>(p));
}

// PostgreSQL's form: each $n as a quoted literal, as log_statement shows its parameters.
inline std::string written_in(std::string_view sql, const std::vector<DbParam>& params) {
  // Without parameters the SQL is returned untouched, even if it contains "$1".
  if (params.empty()) return std::string(sql);
  std::string out;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    // Only '$' followed by 1 to 9 starts a placeholder, and every following digit is read, so
    // "$12" names the twelfth parameter. An out-of-range number, or "$0", is copied as it stands.
    if (sql[i] == '$' && i + 1 < sql.size() && sql[i + 1] >= '1' && sql[i + 1] <= '9') {
      std::size_t j = i + 1;
      std::size_t n = 0;
      while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9') n = n * 10 + (sql[j++] - '0');
      if (n >= 1 && n <= params.size()) {
        std::string text = param_text(params[n - 1]);
        std::string quoted = "'";
        // Quotes are doubled, so O'Neil becomes 'O''Neil'. Integers are quoted too, so 42 becomes
        // '42'.
        for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        out += quoted + "'";
        // Setting i to j - 1 lets the loop's ++i resume right after the placeholder's digits.
        i = j - 1;
        continue;
      }
    }
    out += sql[i];
  }
  return out;
}

inline void note(const void* conn, const char* kind, const std::string& sql,
                 const DbResult<DbRows>* result) {
  std::FILE* f = file();
  if (f == nullptr) return;
  // The mutex and the counter are shared by every connection. Numbers are taken before the lock,
  // so lines may reach the file in a different order than their "n".
  static std::mutex mu;
  static std::atomic<long> seq{0};
  nlohmann::json line;
  line["n"] = seq++;
  line["conn"] = reinterpret_cast<std::uintptr_t>(conn);
  line["kind"] = kind;
  line["sql"] = sql;
  // A null result records only the statement. A failed result records its error text instead of
  // rows.
  if (result != nullptr) {
    if (*result) {
      nlohmann::json rows = nlohmann::json::array();
      for (const DbRow& row : (*result)->rows) {
        nlohmann::json cells = nlohmann::json::array();
        for (const DbValue& v : row.values) {
          // Each cell keeps its type: empty becomes null, integers and doubles stay numbers, and
          // anything else must be a string.
          if (std::holds_alternative<std::monostate>(v)) {
            cells.push_back(nullptr);
          } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
            cells.push_back(*i);
          } else if (const auto* d = std::get_if<double>(&v)) {
            cells.push_back(*d);
          } else {
            cells.push_back(std::get<std::string>(v));
          }
        }
        rows.push_back(std::move(cells));
      }
      line["rows"] = std::move(rows);
      line["affected"] = (*result)->affected;
    } else {
      line["error"] = result->error().text;
    }
  }
  // The replace handler swaps invalid UTF-8 in SQL or cells for the replacement character instead
  // of throwing.
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::lock_guard lock(mu);
  std::fprintf(f, "%s\n", text.c_str());
  // Each line is flushed at once, so the file stays complete even if the process ends without
  // closing it.
  std::fflush(f);
}

}  // namespace tavro::sql_trace
