#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/api_error.hpp"
#include "core/digest.hpp"
#include "store/items.hpp"

namespace tavro {

// The stored rows a document leaves out because their body no longer reads as their record,
// each reported once: a poll after every write builds the document again, and the same damaged
// row must not fill the log on each of them. A row whose body changes is reported again.
class UnreadableRecords {
 public:
  // The record of a row of `kind`, or none when its body does not decode: the row is then left
  // out, with one warning the first time this body of it is met.
  template <class T>
  std::optional<T> readable(std::string_view kind, const ItemText& row) {
    auto record = decode_body<T>(row.body);
    if (record) return std::move(*record);
    report(kind, row, record.error());
    return std::nullopt;
  }

 private:
  void report(std::string_view kind, const ItemText& row, const ApiError& error);

  std::mutex mutex_;  // guards reported_
  // The body digest last reported for each (kind, id).
  std::map<std::pair<std::string, std::string>, Sha256Digest> reported_;
};

}  // namespace tavro
