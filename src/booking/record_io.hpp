#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "records/json.hpp"
#include "store/items.hpp"
#include "store/store_errors.hpp"

namespace tavro {

// Typed reads and writes of stored records on the pool or on a write transaction: a missing
// item is 404, an unreadable body the data error, a database failure the storage error.
template <class T, class Source>
Result<T> load_record(Source& source, std::string_view kind, std::string_view id) {
  auto text = get_item_text(source, kind, id);
  if (!text) return text.error();
  auto record = read_text<T>(*text);
  if (!record) return data_error(record.error().text());
  return std::move(*record);
}

template <class T, class Source>
Result<std::vector<T>> list_records(Source& source, std::string_view kind) {
  auto texts = list_item_texts(source, kind);
  if (!texts) return texts.error();
  std::vector<T> out;
  out.reserve(texts->size());
  for (const auto& text : *texts) {
    auto record = read_text<T>(text);
    if (!record) return data_error(record.error().text());
    out.push_back(std::move(*record));
  }
  return out;
}

template <class T>
Result<void> store_record(WriteTx& tx, std::string_view kind, std::string_view id,
                          const T& record) {
  return put_item_text(tx, kind, id, write_text(record));
}

}  // namespace tavro
