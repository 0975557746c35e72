#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/json.hpp"

namespace tavro {

// A number as the reader classifies it: non-negative integers are u64, negative integers i64,
// anything with a fraction or exponent (and -0, and integers beyond 64 bits) a float.
struct JsonNumber {
  enum class Kind { u64, i64, f64 } kind = Kind::u64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// Strict pull reader over one JSON text. Every method returns false once a failure has been
// recorded; the first failure wins and the caller unwinds. Positions follow the rule "where
// reading stopped": `fail` marks the last consumed byte, `fail_peek` the byte looked at.
class JsonReader {
 public:
  static constexpr int kEof = -1;
  static constexpr std::size_t kMaxDepth = 128;

  explicit JsonReader(std::string_view text) : text_(text) {}

  // Skips white space and returns the next byte without consuming it, or kEof.
  int peek_ws() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++pos_;
    }
    return kEof;
  }
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEof; }
  void eat() { ++pos_; }
  std::size_t pos() const { return pos_; }
  void seek(std::size_t pos) { pos_ = pos; }
  std::string_view text() const { return text_; }

  // Failures. A syntax failure has its position at once; a data failure (wrong type, missing
  // key, ...) raised by a record gets its position when the enclosing value has been closed.
  bool fail(std::string message);            // position: last consumed byte
  bool fail_peek(std::string message);       // position: the byte looked at
  bool fail_data(std::string message);       // position fixed later by `fix_position`
  bool fail_data_here(std::string message);  // data failure positioned at the last consumed byte
  void fix_position() {
    if (pending_) {
      pending_ = false;
      err_index_ = pos_;
    }
  }
  // A failure met while re-reading kept members: it takes the position of the enclosing
  // object's end and no member path.
  void defer_position() {
    pending_ = true;
    path_.clear();
  }
  bool failed() const { return failed_; }
  bool failure_pending() const { return pending_; }
  bool failure_is_data() const { return data_; }
  // Member path of the failure, outermost first ("recurrence", "interval" / "[0]").
  void prepend_path(std::string segment);
  void clear_path() { path_.clear(); }
  std::string path_text() const;
  JsonError error() const;
  // From a JSON value the messages carry no position and a too-long array form is reported as
  // an invalid length.
  bool from_value = false;

  // Values. The caller has peeked the first byte.
  bool parse_string(std::string& out);  // consumes the opening quote itself
  bool parse_ident(std::string_view rest);
  bool parse_number(JsonNumber& out, bool check_range = true);  // at '-' or a digit
  bool skip_value(bool check_numbers = false);
  bool parse_any(nlohmann::json& out);  // free-form value, duplicate keys keep the last
  // Reports what stands at the current position as the wrong type for `expected`, reading a
  // scalar to name it ("string \"x\"", "integer `1`", "null", "sequence", ...).
  bool invalid_type(std::string_view expected);
  bool eof_value() { return fail_peek("EOF while parsing a value"); }

  bool enter() {
    if (++depth_ > kMaxDepth) return fail_peek("recursion limit exceeded");
    return true;
  }
  void leave() { --depth_; }

  // Shared pieces of object and array reading.
  // Before a key: returns 1 when a key string follows (opening quote not consumed), 0 at '}',
  // or false-equivalent -1 after recording a failure.
  int next_key(bool& first);
  int next_element(bool& first);  // 1 an element follows, 0 at ']', -1 failed
  bool parse_colon();
  bool end_map();
  bool end_seq();
  // Side effects of closing a container whose reading failed, then the pending position.
  void abandon_map();
  void abandon_seq();

 private:
  bool parse_escape(std::string& out);
  bool parse_hex4(std::uint16_t& out);
  std::size_t peek_index() const { return pos_ + 1 < text_.size() ? pos_ + 1 : text_.size(); }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  bool failed_ = false, pending_ = false, data_ = false, positioned_ = true;
  std::string message_;
  std::size_t err_index_ = 0;
  std::vector<std::string> path_;  // innermost first
};

constexpr bool is_json_digit(int c) { return c >= '0' && c <= '9'; }

// Length of the valid UTF-8 prefix of `text`.
std::size_t valid_utf8_prefix(std::string_view text);

// Texts used in messages.
std::string format_f64(double v);                // shortest round-trip, "1.0", "1e20", "-0.0"
std::string debug_quote(std::string_view text);  // a text as failure messages quote it
std::string found_integer(std::int64_t v);
std::string found_unsigned(std::uint64_t v);
std::string found_float(double v);

}  // namespace tavro
