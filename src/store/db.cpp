/*
 * Reads typed values out of a fetched row, failing with a DbError that names the column when it is
 * out of range or holds another type, and turns an unchecked DbError into an exception.
 */
#include "store/db.hpp"

#include <stdexcept>

namespace tavro {

// Found by boost::system::result when a failed DbResult's value is taken unchecked; the message
// carries the caller's file and line.
void throw_exception_from_error(const DbError& e, const boost::source_location& loc) {
  throw std::runtime_error("unchecked database error " + e.text + " at " + loc.file_name() + ":" +
                           std::to_string(loc.line()));
}

DbResult<std::string> DbRow::text(std::size_t column) const {
  if (column >= values.size()) return DbError{"no column " + std::to_string(column)};
  // A null column (monostate) fails here as not text.
  if (const auto* s = std::get_if<std::string>(&values[column]))
    return DbResult<std::string>(boost::system::in_place_value, *s);
  return DbError{"column " + std::to_string(column) + " is not text"};
}

DbResult<std::int64_t> DbRow::int64(std::size_t column) const {
  if (column >= values.size()) return DbError{"no column " + std::to_string(column)};
  // No conversion: a double or text column fails rather than being read as an integer.
  if (const auto* v = std::get_if<std::int64_t>(&values[column])) return *v;
  return DbError{"column " + std::to_string(column) + " is not an integer"};
}

}  // namespace tavro
