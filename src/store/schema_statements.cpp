/*
 * Runs a semicolon-separated list of SQL statements one by one through the pool and returns the
 * first error met. On PostgreSQL it first reads the index names of the current schema, then skips
 * any CREATE INDEX IF NOT EXISTS whose index is among them.
 */
#include "store/schema_statements.hpp"

#include <set>
#include <string>

#include "core/ascii.hpp"

namespace tavro {

namespace {

constexpr std::string_view kCreateIndex = "CREATE INDEX IF NOT EXISTS ";
constexpr std::string_view kUniqueIndex = "CREATE UNIQUE INDEX IF NOT EXISTS ";
constexpr std::string_view kIndexesPostgres =
    "SELECT indexname FROM pg_indexes WHERE schemaname=current_schema()";

// The name of the index a CREATE INDEX IF NOT EXISTS makes; empty for any other statement.
std::string_view index_made(std::string_view statement) {
  for (std::string_view head : {kCreateIndex, kUniqueIndex}) {
    if (!statement.starts_with(head)) continue;
    const std::string_view rest = statement.substr(head.size());
    // The name is the word right after the head; with no space after it, npos keeps the whole
    // rest, so "...EXISTS item_changes_xid ON item_changes(xid)" gives "item_changes_xid".
    return rest.substr(0, rest.find(' '));
  }
  return {};
}

}  // namespace

DbResult<void> apply_statements(Pool& pool, std::string_view list) {
  std::set<std::string, std::less<>> indexes;
  if (pool.engine() == Engine::postgres) {
    auto rows = pool.run(kIndexesPostgres);
    if (!rows) return rows.error();
    for (const auto& row : rows->rows) {
      auto name = row.text(0);
      if (!name) return name.error();
      indexes.insert(std::move(*name));
    }
  }
  while (!list.empty()) {
    const auto semi = list.find(';');
    const std::string_view piece = trim_ascii(list.substr(0, semi), kAsciiWhiteSpace);
    // A last piece with no semicolon after it empties the list and ends the loop.
    list = semi == std::string_view::npos ? std::string_view{} : list.substr(semi + 1);
    if (piece.empty()) continue;
    // On SQLite the set stays empty, so no statement is skipped.
    if (const auto index = index_made(piece); !index.empty() && indexes.contains(index)) continue;
    if (auto r = pool.run(piece); !r) return r.error();
  }
  return {};
}

}  // namespace tavro
