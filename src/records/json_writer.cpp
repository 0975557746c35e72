/*
 * Appends JSON text to a caller's string. Strings are escaped, integers are written with
 * std::to_chars, finite doubles go through format_f64 and non-finite ones become null.
 * dump_json_to walks an nlohmann::json value recursively into these same helpers, so free values
 * print exactly like typed records. parse_json goes the other way: it runs a JsonReader over the
 * whole text and refuses anything after the value other than whitespace.
 */
#include "records/json_writer.hpp"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "records/json.hpp"
#include "records/json_reader.hpp"

namespace tavro {

void write_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // start marks the first byte not yet copied, so each run of plain bytes is appended in one call
  // rather than byte by byte.
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // Bytes 0x80 and above pass unchanged, so UTF-8 sequences are copied as they are; only control
    // bytes, the quote and the backslash are escaped.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + start, text.size() - start);
  out += '"';
}

void write_json_i64(std::string& out, std::int64_t v) {
  // 24 bytes hold the longest outputs, "-9223372036854775808" and the 20-digit uint64 maximum.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void write_json_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void write_json_f64(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  out += format_f64(v);
}

void dump_json_to(std::string& out, const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null:
    // Binary has no JSON form, so it prints null just like discarded.
    case T::discarded:
      out += "null";
      return;
    case T::boolean:
      write_json_bool(out, value.get<bool>());
      return;
    case T::number_integer:
      write_json_i64(out, value.get<std::int64_t>());
      return;
    case T::number_unsigned:
      write_json_u64(out, value.get<std::uint64_t>());
      return;
    case T::number_float:
      write_json_f64(out, value.get<double>());
      return;
    case T::string:
      write_json_string(out, value.get_ref<const std::string&>());
      return;
    case T::binary:
      out += "null";
      return;
    case T::array: {
      out += '[';
      bool first = true;
      for (const auto& elem : value) {
        if (!first) out += ',';
        first = false;
        dump_json_to(out, elem);
      }
      out += ']';
      return;
    }
    case T::object: {
      out += '{';
      bool first = true;
      // items() yields keys in the object's stored order, which for the default nlohmann::json map
      // is sorted by key.
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        write_json_string(out, key);
        out += ':';
        dump_json_to(out, member);
      }
      out += '}';
      return;
    }
  }
}

std::string dump_json(const nlohmann::json& value) {
  std::string out;
  dump_json_to(out, value);
  return out;
}

JsonResult<nlohmann::json> parse_json(std::string_view text) {
  JsonReader r(text);
  nlohmann::json value;
  if (!r.parse_any(value)) return r.error();
  // Only whitespace may follow the value, so "1 2" fails here with the reader's position.
  if (r.peek_ws() != JsonReader::kEof) {
    r.fail_peek("trailing characters");
    return r.error();
  }
  return JsonResult<nlohmann::json>(boost::system::in_place_value, std::move(value));
}

}  // namespace tavro
