#pragma once

#include <optional>
#include <string_view>

#include "core/api_error.hpp"
#include "store/items.hpp"

namespace tavro {

// Logs that a document left out a stored row whose body no longer reads (`error` names it), once
// while its body stays as it is: a poll after every write builds the document again, and the same
// damaged row must not fill the log on each of them. A row whose body changes is reported again.
void report_left_out(const ApiError& error);

// The record of a row of `kind`, or none when its body does not decode: the row is then left
// out, and reported.
template <class T>
std::optional<T> readable_or_left_out(std::string_view kind, const ItemText& row) {
  auto record = decode_item<T>(kind, row.id, row.body);
  if (record) return std::move(*record);
  report_left_out(record.error());
  return std::nullopt;
}

}  // namespace tavro
