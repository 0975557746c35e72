#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "store/pool.hpp"
#include "store/write_tx.hpp"

namespace tavro {

// Items: one row of `items` per record, found by kind and id, holding the record as JSON text.
// The raw forms give and take the body text as stored; the JSON and typed forms decode and
// encode it. A missing item is 404 "Data tidak ditemukan"; a body that does not decode is 500
// "Format data tidak valid"; a database failure is 500 "Penyimpanan gagal; coba kembali".

Result<std::string> get_item_text(Pool& pool, std::string_view kind, std::string_view id);
Result<std::string> get_item_text(WriteTx& tx, std::string_view kind, std::string_view id);

// Every body of the kind in ascending bytewise `id` order, on both engines.
Result<std::vector<std::string>> list_item_texts(Pool& pool, std::string_view kind);
Result<std::vector<std::string>> list_item_texts(WriteTx& tx, std::string_view kind);

// Creates the item or replaces its whole body.
Result<void> put_item_text(WriteTx& tx, std::string_view kind, std::string_view id,
                           std::string_view body);

// Deleting an item that does not exist succeeds.
Result<void> delete_item(WriteTx& tx, std::string_view kind, std::string_view id);

// Plain JSON values: any JSON value, white space around it allowed, nothing after it.
Result<nlohmann::json> decode_json_body(std::string_view body);
Result<nlohmann::json> get_json_item(Pool& pool, std::string_view kind, std::string_view id);
Result<nlohmann::json> get_json_item(WriteTx& tx, std::string_view kind, std::string_view id);
Result<std::vector<nlohmann::json>> list_json_items(Pool& pool, std::string_view kind);
Result<std::vector<nlohmann::json>> list_json_items(WriteTx& tx, std::string_view kind);
// Compact; object members in ascending bytewise order of their names.
Result<void> put_json_item(WriteTx& tx, std::string_view kind, std::string_view id,
                           const nlohmann::json& value);

}  // namespace tavro
