#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <boost/system/result.hpp>
#include <nlohmann/json_fwd.hpp>

namespace tavro {

// A failed read. `line` is 0 when the input was an in-memory value: such messages carry no
// position.
struct JsonError {
  std::string message;
  std::size_t line = 0, column = 0;
  std::string text() const;  // "<message> at line L column C", or the bare message

  friend bool operator==(const JsonError&, const JsonError&) = default;
};

[[noreturn]] void throw_exception_from_error(const JsonError& e, const boost::source_location& loc);

template <class T>
using JsonResult = boost::system::result<T, JsonError>;

// Record readers and writers. Each record family instantiates them once in its own .cpp.
template <class T>
JsonResult<T> read_text(std::string_view text);
template <class T>
JsonResult<T> read_value(const nlohmann::json& value);
template <class T>
std::string write_text(const T& record);  // compact, declaration order
template <class T>
nlohmann::json to_value(const T& record);  // value form: objects keep their keys in byte order

// Free-form JSON values: the same strict reader (duplicate keys keep their last value) and the
// one serializer that writes records too.
JsonResult<nlohmann::json> parse_json(std::string_view text);
std::string dump_json(const nlohmann::json& value);
void dump_json_to(std::string& out, const nlohmann::json& value);

}  // namespace tavro
