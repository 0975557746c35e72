/*
 * Splits application/x-www-form-urlencoded query text into decoded key and value pairs, and parses
 * signed 64-bit integers from it with a reason text on failure. percent_decode turns '+' into a
 * space and %XX escapes into bytes, then rebuilds the bytes from valid_utf8_prefix runs, putting
 * one replacement character in place of each byte outside them.
 */
#include "records/query_reader.hpp"

#include <limits>

#include "core/hex.hpp"

namespace tavro {

namespace {

std::string percent_decode(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < s.size() && hex_digit_value(s[i + 1]) >= 0 &&
               hex_digit_value(s[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_digit_value(s[i + 1]) * 16 + hex_digit_value(s[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Invalid UTF-8 becomes the replacement character, one per bad byte.
  std::string out;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    // Copy the longest valid prefix, then swap the offending byte for U+FFFD and repeat: "a\xFFb"
    // gives "a", U+FFFD, "b".
    std::size_t ok = valid_utf8_prefix(rest);
    out.append(rest.data(), ok);
    rest.remove_prefix(ok);
    if (!rest.empty()) {
      out += "\xEF\xBF\xBD";
      rest.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> decode_form_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Empty pieces from "&&" or a trailing '&' are skipped, and a piece without '=' gets an empty
    // value: "x&y=1" gives ("x","") and ("y","1").
    if (piece.empty()) continue;
    auto eq = piece.find('=');
    std::string_view key = piece.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    pairs.emplace_back(percent_decode(key), percent_decode(value));
  }
  return pairs;
}

bool parse_query_i64(std::string_view text, std::int64_t& out, std::string& reason) {
  if (text.empty()) {
    reason = "cannot parse integer from empty string";
    return false;
  }
  bool negative = false;
  std::string_view digits = text;
  // A leading '+' is accepted, but a sign alone, as in "+", fails.
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
    if (digits.empty()) {
      reason = "invalid digit found in string";
      return false;
    }
  }
  // Negative values may reach magnitude 2^63 so that INT64_MIN fits, while positive ones stop at
  // INT64_MAX.
  std::uint64_t limit = negative
                            ? std::uint64_t{1} << 63
                            : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t v = 0;
  bool overflow = false;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      reason = "invalid digit found in string";
      return false;
    }
    // Scanning continues after an overflow, so a later non-digit still reports an invalid digit:
    // "99999999999999999999x" fails on 'x'.
    if (!overflow) {
      auto d = static_cast<std::uint64_t>(c - '0');
      // v*10+d <= limit exactly when v <= (limit-d)/10. For "9223372036854775808",
      // v=922337203685477580 exceeds (limit-8)/10 = 922337203685477579, so it overflows.
      if (v > (limit - d) / 10) {
        overflow = true;
      } else {
        v = v * 10 + d;
      }
    }
  }
  if (overflow) {
    reason = negative ? "number too small to fit in target type"
                      : "number too large to fit in target type";
    return false;
  }
  // 0 - v wraps in unsigned arithmetic, and the cast turns it into the negative value: v = 2^63
  // gives INT64_MIN.
  out = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
  return true;
}

}  // namespace tavro
