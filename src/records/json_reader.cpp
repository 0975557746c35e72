/*
 * Holds the failure bookkeeping and the container grammar of the strict pull reader. Each failure
 * helper records only the first message and its byte index. Data failures may leave that index
 * pending until fix_position, abandon_map or abandon_seq runs after the enclosing value closes.
 * error() turns the index into a 1-based line and a column, unless the input was an in-memory
 * value. next_key, next_element, parse_colon and the end helpers are the shared object and array
 * steps that skip_value and parse_any drive, with enter and leave bounding the nesting depth.
 */
#include "records/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/hex.hpp"

namespace tavro {

std::string JsonError::text() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

// boost::system::result finds this through argument-dependent lookup when value() is taken from a
// failed JsonResult; the source location is ignored.
void throw_exception_from_error(const JsonError& e, const boost::source_location&) {
  throw std::runtime_error("unexpected JSON failure: " + e.text());
}

bool JsonReader::fail(std::string message) {
  if (!failed_) {
    failed_ = true;
    message_ = std::move(message);
    err_index_ = std::min(pos_, text_.size());
  }
  return false;
}

// err_index_ is one past the byte looked at, so the column is that byte's 1-based place. In "[1
// 2]" the reader stops at '2', giving index 4 and column 4.
bool JsonReader::fail_peek(std::string message) {
  if (!failed_) {
    failed_ = true;
    message_ = std::move(message);
    err_index_ = peek_index();
  }
  return false;
}

// No index is stored here; pending_ makes fix_position take the reader's position once the
// enclosing value has been closed.
bool JsonReader::fail_data(std::string message) {
  if (!failed_) {
    failed_ = true;
    data_ = true;
    pending_ = true;
    message_ = std::move(message);
  }
  return false;
}

bool JsonReader::fail_data_here(std::string message) {
  if (!failed_) {
    failed_ = true;
    data_ = true;
    message_ = std::move(message);
    err_index_ = std::min(pos_, text_.size());
  }
  return false;
}

void JsonReader::prepend_path(std::string segment) { path_.push_back(std::move(segment)); }

// Segments are stored innermost first and walked backwards. A dot goes before each segment that
// does not start with '[', so {"[0]", "interval", "recurrence"} reads "recurrence.interval[0]".
std::string JsonReader::path_text() const {
  std::string out;
  for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
    if (!out.empty() && !it->starts_with('[')) out += '.';
    out += *it;
  }
  return out;
}

JsonError JsonReader::error() const {
  JsonError e;
  e.message = message_;
  if (from_value) return e;
  std::size_t line = 1, line_start = 0;
  // A data failure that was never fixed takes the current position. Only '\n' starts a new line,
  // and the column counts bytes, not characters, from the line start.
  std::size_t end = pending_ ? pos_ : err_index_;
  for (std::size_t i = 0; i < end && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  e.line = line;
  e.column = end - line_start;
  return e;
}

// The first element needs no comma, and its validity is left to the value reader that follows.
// After a comma, a ']' is reported as a trailing comma, so "[1,]" fails.
int JsonReader::next_element(bool& first) {
  int c = peek_ws();
  if (c == kEof) return fail_peek("EOF while parsing a list"), -1;
  if (c == ']') return 0;
  if (first) {
    first = false;
    return 1;
  }
  if (c != ',') return fail_peek("expected `,` or `]`"), -1;
  eat();
  c = peek_ws();
  if (c == ']') return fail_peek("trailing comma"), -1;
  if (c == kEof) return fail_peek("EOF while parsing a value"), -1;
  return 1;
}

// A comma is accepted only between members. In "{,}" the first flag is still set, so the comma
// falls through to "key must be a string". The opening quote is left for parse_string.
int JsonReader::next_key(bool& first) {
  int c = peek_ws();
  if (c == '}') return 0;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c != kEof) {
    if (!first) return fail_peek("expected `,` or `}`"), -1;
    first = false;
  } else {
    return fail_peek("EOF while parsing an object"), -1;
  }
  if (c == '"') return 1;
  if (c == '}') return fail_peek("trailing comma"), -1;
  if (c == kEof) return fail_peek("EOF while parsing a value"), -1;
  return fail_peek("key must be a string"), -1;
}

bool JsonReader::parse_colon() {
  int c = peek_ws();
  if (c == ':') {
    eat();
    return true;
  }
  if (c == kEof) return fail_peek("EOF while parsing an object");
  return fail_peek("expected `:`");
}

// In skip_value and parse_any the loop exits only when next_key saw '}', so there the first branch
// is always taken.
bool JsonReader::end_map() {
  int c = peek_ws();
  if (c == '}') {
    eat();
    return true;
  }
  if (c == ',') return fail_peek("trailing comma");
  if (c == kEof) return fail_peek("EOF while parsing an object");
  return fail_peek("trailing characters");
}

bool JsonReader::end_seq() {
  int c = peek_ws();
  if (c == ']') {
    eat();
    return true;
  }
  // Eats the comma so that "[1,]" (trailing comma) can be told apart from a comma followed by
  // another value.
  if (c == ',') {
    eat();
    if (peek_ws() == ']') return fail_peek("trailing comma");
    return fail_peek("trailing characters");
  }
  if (c == kEof) return fail_peek("EOF while parsing a list");
  return fail_peek("trailing characters");
}

// Does nothing unless a data failure awaits its position. Consuming the closing '}' first places
// that failure just past the object.
void JsonReader::abandon_map() {
  if (!pending_) return;
  if (peek_ws() == '}') eat();
  fix_position();
}

void JsonReader::abandon_seq() {
  if (!pending_) return;
  int c = peek_ws();
  if (c == ']') {
    eat();
  } else if (c == ',') {
    eat();
    peek_ws();
  }
  fix_position();
}

// Checks the syntax of one value without building it. check_numbers is passed as check_range, so
// by default out-of-range numbers are accepted as infinities or zeros. Nesting is counted through
// enter and leave.
bool JsonReader::skip_value(bool check_numbers) {
  int c = peek_ws();
  switch (c) {
    case kEof:
      return eof_value();
    case 'n':
      eat();
      return parse_ident("ull");
    case 't':
      eat();
      return parse_ident("rue");
    case 'f':
      eat();
      return parse_ident("alse");
    case '"': {
      // The string is still decoded into a scratch buffer so that its escapes and UTF-8 are
      // validated.
      std::string scratch;
      return parse_string(scratch);
    }
    case '[': {
      if (!enter()) return false;
      eat();
      bool first = true;
      while (true) {
        int more = next_element(first);
        if (more < 0) return false;
        if (more == 0) break;
        if (!skip_value(check_numbers)) return false;
      }
      leave();
      return end_seq();
    }
    case '{': {
      if (!enter()) return false;
      eat();
      bool first = true;
      std::string key;
      while (true) {
        int more = next_key(first);
        if (more < 0) return false;
        if (more == 0) break;
        if (!parse_string(key) || !parse_colon() || !skip_value(check_numbers)) return false;
      }
      leave();
      return end_map();
    }
    default:
      if (c == '-' || is_json_digit(c)) {
        JsonNumber num;
        return parse_number(num, check_numbers);
      }
      return fail_peek("expected value");
  }
}

// Numbers are always range-checked here. For literals, out is assigned before the remaining
// letters are checked, so a failed "nul" still leaves out as null.
bool JsonReader::parse_any(nlohmann::json& out) {
  int c = peek_ws();
  switch (c) {
    case kEof:
      return eof_value();
    case 'n':
      eat();
      out = nullptr;
      return parse_ident("ull");
    case 't':
      eat();
      out = true;
      return parse_ident("rue");
    case 'f':
      eat();
      out = false;
      return parse_ident("alse");
    case '"': {
      std::string s;
      if (!parse_string(s)) return false;
      out = std::move(s);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      eat();
      out = nlohmann::json::array();
      bool first = true;
      while (true) {
        int more = next_element(first);
        if (more < 0) return false;
        if (more == 0) break;
        nlohmann::json elem;
        if (!parse_any(elem)) return false;
        out.push_back(std::move(elem));
      }
      leave();
      return end_seq();
    }
    case '{': {
      if (!enter()) return false;
      eat();
      out = nlohmann::json::object();
      bool first = true;
      std::string key;
      while (true) {
        int more = next_key(first);
        if (more < 0) return false;
        if (more == 0) break;
        if (!parse_string(key) || !parse_colon()) return false;
        nlohmann::json member;
        if (!parse_any(member)) return false;
        // Assignment replaces an earlier member with the same key, so {"a":1,"a":2} yields
        // {"a":2}.
        out[key] = std::move(member);
      }
      leave();
      return end_map();
    }
    default:
      if (c == '-' || is_json_digit(c)) {
        JsonNumber num;
        if (!parse_number(num, true)) return false;
        // Each kind keeps its own nlohmann number type: 5 stays unsigned, -5 stays signed, and 5.0
        // stays a float.
        switch (num.kind) {
          case JsonNumber::Kind::u64:
            out = num.u;
            break;
          case JsonNumber::Kind::i64:
            out = num.i;
            break;
          case JsonNumber::Kind::f64:
            out = num.f;
            break;
        }
        return true;
      }
      return fail_peek("expected value");
  }
}

// Scalars are read so the message can show them, and a syntax error inside one wins over the type
// message; arrays and objects are only peeked, not consumed. For `12` the message is "invalid
// type: integer `12`, expected " followed by expected.
bool JsonReader::invalid_type(std::string_view expected) {
  int c = peek_ws();
  std::string found;
  switch (c) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      std::string s;
      if (!parse_string(s)) return false;
      found = "string " + debug_quote(s);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      if (c == '-' || is_json_digit(c)) {
        JsonNumber num;
        if (!parse_number(num, true)) return false;
        switch (num.kind) {
          case JsonNumber::Kind::u64:
            found = found_unsigned(num.u);
            break;
          case JsonNumber::Kind::i64:
            found = found_integer(num.i);
            break;
          case JsonNumber::Kind::f64:
            found = found_float(num.f);
            break;
        }
        break;
      }
      if (c == kEof) return eof_value();
      return fail_peek("expected value");
  }
  return fail_data_here(fmt::format("invalid type: {}, expected {}", found, expected));
}

}  // namespace tavro
