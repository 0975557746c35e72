#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "records/json.hpp"
#include "records/org.hpp"
#include "store/item_kinds.hpp"
#include "store/item_rows.hpp"
#include "store/pool.hpp"
#include "store/store_errors.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// Items: one row of `items` per record, found by kind and id, holding the record as JSON text.
// The raw forms give and take the body text as stored; the JSON and typed forms decode and
// encode it. A missing item is 404 "Data tidak ditemukan"; a body that does not decode is 500
// "Format data tidak valid"; a database failure is 500 "Penyimpanan gagal; coba kembali".

Result<std::string> get_item_text(Pool& pool, std::string_view kind, std::string_view id);
Result<std::string> get_item_text(WriteTx& tx, std::string_view kind, std::string_view id);

// Sends the read of get_item_text ahead (see WriteTx::read_ahead).
void read_item_ahead(WriteTx& tx, std::string_view kind, std::string_view id);

// Every item of the kind in ascending bytewise `id` order, on both engines.
Result<std::vector<ItemText>> list_item_rows(Pool& pool, std::string_view kind);
Result<std::vector<ItemText>> list_item_rows(WriteTx& tx, std::string_view kind);

// The same, handed to `fn` one by one; on SQLite read in pages of a few hundred rows, without
// holding the whole listing at once. The first failure of `fn` ends it. Not one snapshot: an item
// written meanwhile may show as it was or as it became.
Result<void> for_each_item_row(Pool& pool, std::string_view kind,
                               const std::function<Result<void>(const ItemText&)>& fn);

// The bodies of the items of `kind` with these ids, in their order, none where there is no such
// item; read on one connection.
Result<std::vector<std::optional<std::string>>> get_item_texts(Pool& pool, std::string_view kind,
                                                               const std::vector<std::string>& ids);

// Creates the item or replaces its whole body.
Result<void> put_item_text(WriteTx& tx, std::string_view kind, std::string_view id,
                           std::string_view body);

// Deleting an item that does not exist succeeds.
Result<void> delete_item(WriteTx& tx, std::string_view kind, std::string_view id);
// Deletes the item and tells whether this call removed it (false when it was not there), for
// one-time items that two requests may race to use.
Result<bool> remove_item(WriteTx& tx, std::string_view kind, std::string_view id);

// Plain JSON values: any JSON value, white space around it allowed, nothing after it.
Result<nlohmann::json> decode_json_body(std::string_view body);
Result<nlohmann::json> get_json_item(Pool& pool, std::string_view kind, std::string_view id);
Result<nlohmann::json> get_json_item(WriteTx& tx, std::string_view kind, std::string_view id);
Result<std::vector<nlohmann::json>> list_json_items(Pool& pool, std::string_view kind);
Result<std::vector<nlohmann::json>> list_json_items(WriteTx& tx, std::string_view kind);
// Compact; object members in ascending bytewise order of their names.
Result<void> put_json_item(WriteTx& tx, std::string_view kind, std::string_view id,
                           const nlohmann::json& value);

// Typed forms: T is a record type of the records engine or nlohmann::json. Kind and id always
// come from the caller.
template <class T>
Result<T> decode_body(std::string_view body) {
  if constexpr (std::is_same_v<T, nlohmann::json>) {
    return decode_json_body(body);
  } else {
    auto record = read_text<T>(body);
    if (!record) return data_error(record.error());
    return std::move(*record);
  }
}

// The same for the body of the item `id` of `kind`: a body that does not decode is the data
// error naming the item, so that the log says which row to mend.
template <class T>
Result<T> decode_item(std::string_view kind, std::string_view id, std::string_view body) {
  auto record = decode_body<T>(body);
  if (!record) return unreadable_item(std::move(record.error()), kind, id, body);
  return record;
}

template <class T, class Source>
Result<T> get_item(Source& source, std::string_view kind, std::string_view id) {
  auto body = get_item_text(source, kind, id);
  if (!body) return body.error();
  return decode_item<T>(kind, id, *body);
}

// The records of listed items of `kind`, in their order; the first body that does not decode
// fails the whole list.
template <class T>
Result<std::vector<T>> decode_items(std::string_view kind,
                                    const Result<std::vector<ItemText>>& rows) {
  if (!rows) return rows.error();
  std::vector<T> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    auto value = decode_item<T>(kind, row.id, row.body);
    if (!value) return value.error();
    out.push_back(std::move(*value));
  }
  return out;
}

// Ascending bytewise `id` order; the first body that does not decode fails the whole list.
template <class T, class Source>
Result<std::vector<T>> list_items(Source& source, std::string_view kind) {
  return decode_items<T>(kind, list_item_rows(source, kind));
}

// Compact, every declared member in declaration order, absent optionals as null.
template <class T>
Result<void> put_item(WriteTx& tx, std::string_view kind, std::string_view id, const T& value) {
  if constexpr (std::is_same_v<T, nlohmann::json>) {
    return put_json_item(tx, kind, id, value);
  } else {
    return put_item_text(tx, kind, id, write_text(value));
  }
}

// By record type: the kind word is the type's own (store/item_kinds).
template <StoredRecord T, class Source>
Result<std::string> get_item_text(Source& source, std::string_view id) {
  return get_item_text(source, kKindOf<T>, id);
}

template <StoredRecord T>
void read_item_ahead(WriteTx& tx, std::string_view id) {
  read_item_ahead(tx, kKindOf<T>, id);
}

template <StoredRecord T>
Result<std::vector<ItemText>> list_item_rows(Pool& pool) {
  return list_item_rows(pool, kKindOf<T>);
}

template <StoredRecord T, class Source>
Result<T> get_item(Source& source, std::string_view id) {
  return get_item<T>(source, kKindOf<T>, id);
}

template <StoredRecord T, class Source>
Result<std::vector<T>> list_items(Source& source) {
  return list_items<T>(source, kKindOf<T>);
}

template <StoredRecord T>
Result<void> put_item(WriteTx& tx, std::string_view id, const T& value) {
  return put_item(tx, kKindOf<T>, id, value);
}

template <StoredRecord T>
Result<void> delete_item(WriteTx& tx, std::string_view id) {
  return delete_item(tx, kKindOf<T>, id);
}

}  // namespace tavro
