#include "store/items.hpp"

#include "records/json.hpp"
#include "store/store_errors.hpp"

namespace tavro {

namespace {

constexpr std::string_view kGetSql = "SELECT body FROM items WHERE kind=$1 AND id=$2";
// The listings are bytewise by id, each body with its item's id, so that a reader can name the
// item whose body it cannot read. The default collation of a PostgreSQL database is usually a
// locale order, hence COLLATE "C" there. SQLite's own BINARY order is already bytewise and lets
// the primary key deliver the rows in order; a named collation would make SQLite sort every body
// of the kind, spilling to temporary files once a kind outgrows its page cache.
constexpr std::string_view kListRowsSqlite = "SELECT id, body FROM items WHERE kind=$1 ORDER BY id";
constexpr std::string_view kListRowsPostgres =
    "SELECT id, body FROM items WHERE kind=$1 ORDER BY id COLLATE \"C\"";

// A listing read in pages, each its own short read: a reader that works on every row as it
// comes would otherwise hold one read open for all of its work, and SQLite can copy its log
// back into the database only up to the oldest read still open. The primary key gives the
// rows of a page in order from where the last one ended.
constexpr std::string_view kFirstPageSqlite =
    "SELECT id, body FROM items WHERE kind=$1 ORDER BY id LIMIT $2";
constexpr std::string_view kNextPageSqlite =
    "SELECT id, body FROM items WHERE kind=$1 AND id>$2 ORDER BY id LIMIT $3";
constexpr std::int64_t kPageRows = 512;

constexpr std::string_view list_rows_sql(Engine engine) {
  return engine == Engine::sqlite ? kListRowsSqlite : kListRowsPostgres;
}
constexpr std::string_view kPutSql =
    "INSERT INTO items(kind,id,body) VALUES($1,$2,$3) ON CONFLICT(kind,id) DO UPDATE SET "
    "body=excluded.body";
constexpr std::string_view kDeleteSql = "DELETE FROM items WHERE kind=$1 AND id=$2";

Result<std::string> body_of(const DbResult<DbRows>& rows) {
  if (!rows) return storage_error(rows.error());
  if (rows->rows.empty()) return not_found_error();
  auto text = rows->rows.front().text(0);
  if (!text) return storage_error(text.error());
  return std::move(*text);
}

}  // namespace

Result<std::string> get_item_text(Pool& pool, std::string_view kind, std::string_view id) {
  return body_of(pool.run(kGetSql, {kind, id}));
}

Result<std::string> get_item_text(WriteTx& tx, std::string_view kind, std::string_view id) {
  return body_of(tx.run(kGetSql, {kind, id}));
}

void read_item_ahead(WriteTx& tx, std::string_view kind, std::string_view id) {
  tx.read_ahead(kGetSql, {kind, id});
}

Result<std::vector<ItemText>> list_item_rows(Pool& pool, std::string_view kind) {
  return item_texts_in_row_order(pool.run(list_rows_sql(pool.engine()), {kind}));
}

Result<std::vector<ItemText>> list_item_rows(WriteTx& tx, std::string_view kind) {
  return item_texts_in_row_order(tx.run(list_rows_sql(tx.engine()), {kind}));
}

Result<std::vector<std::optional<std::string>>> get_item_texts(
    Pool& pool, std::string_view kind, const std::vector<std::string>& ids) {
  std::vector<std::optional<std::string>> out;
  if (ids.empty()) return out;
  auto conn = pool.acquire();
  if (!conn) return storage_error(conn.error());
  out.reserve(ids.size());
  for (const auto& id : ids) {
    auto body = body_of((*conn)->run(kGetSql, {kind, id}));
    if (body) {
      out.emplace_back(std::move(*body));
    } else if (is_not_found(body.error())) {
      out.emplace_back();
    } else {
      return body.error();
    }
  }
  return out;
}

Result<void> for_each_item_row(Pool& pool, std::string_view kind,
                               const std::function<Result<void>(const ItemText&)>& fn) {
  // PostgreSQL's primary key keeps the ids in the database's collation, not bytewise: a page
  // after a bytewise id would sort every item of the kind again. It gives the listing whole.
  if (pool.engine() == Engine::postgres) {
    auto rows = list_item_rows(pool, kind);
    if (!rows) return rows.error();
    for (auto& row : *rows) {
      if (auto r = fn(row); !r) return r;
    }
    return ok();
  }
  std::string after;
  for (bool first = true;; first = false) {
    auto page = item_texts_in_row_order(
        first ? pool.run(kFirstPageSqlite, {kind, kPageRows})
              : pool.run(kNextPageSqlite, {kind, std::string_view(after), kPageRows}));
    if (!page) return page.error();
    for (auto& row : *page) {
      if (auto r = fn(row); !r) return r;
    }
    if (page->size() < static_cast<std::size_t>(kPageRows)) return ok();
    after = std::move(page->back().id);
  }
}

Result<void> put_item_text(WriteTx& tx, std::string_view kind, std::string_view id,
                           std::string_view body) {
  if (auto r = tx.run_later_on_item(kind, id, kPutSql, {kind, id, body}); !r) {
    return storage_error(r.error());
  }
  return ok();
}

Result<void> delete_item(WriteTx& tx, std::string_view kind, std::string_view id) {
  if (auto r = tx.run_later_on_item(kind, id, kDeleteSql, {kind, id}); !r) {
    return storage_error(r.error());
  }
  return ok();
}

Result<bool> remove_item(WriteTx& tx, std::string_view kind, std::string_view id) {
  auto r = tx.run_on_item(kind, id, kDeleteSql, {kind, id});
  if (!r) return storage_error(r.error());
  return r->affected == 1;
}

Result<nlohmann::json> decode_json_body(std::string_view body) {
  auto value = parse_json(body);
  if (!value) return data_error(value.error());
  return std::move(*value);
}

Result<nlohmann::json> get_json_item(Pool& pool, std::string_view kind, std::string_view id) {
  return get_item<nlohmann::json>(pool, kind, id);
}

Result<nlohmann::json> get_json_item(WriteTx& tx, std::string_view kind, std::string_view id) {
  return get_item<nlohmann::json>(tx, kind, id);
}

Result<std::vector<nlohmann::json>> list_json_items(Pool& pool, std::string_view kind) {
  return list_items<nlohmann::json>(pool, kind);
}

Result<std::vector<nlohmann::json>> list_json_items(WriteTx& tx, std::string_view kind) {
  return list_items<nlohmann::json>(tx, kind);
}

Result<void> put_json_item(WriteTx& tx, std::string_view kind, std::string_view id,
                           const nlohmann::json& value) {
  return put_item_text(tx, kind, id, dump_json(value));
}

}  // namespace tavro
