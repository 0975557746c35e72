#include "records/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/hex.hpp"

// Strings, escapes and numbers of the pull reader.

namespace tavro {

namespace {

// Encodes one code point as 1 to 4 UTF-8 bytes; parse_escape passes only non-surrogates up to
// 0x10FFFF. For example, 0xE9 gives 0xC3 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// Accepts only shortest-form sequences. Lead bytes 0xC0, 0xC1 and above 0xF4, stray continuation
// bytes, truncated sequences, surrogates and values above 0x10FFFF all stop the prefix. For
// "a\xC3" the result is 1.
std::size_t valid_utf8_prefix(std::string_view s) {
  std::size_t i = 0;
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    unsigned char c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return i;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size() || (b[i + k] & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    // Overlong forms are caught after decoding: E0 80 80 decodes to 0, which is below 0x800, so
    // the prefix ends before it.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return i;
    i += n + 1;
  }
  return i;
}

// With fewer than four bytes left, the position moves to the end. Otherwise pos_ passes the bad
// digit before failing, so the error points at it.
bool JsonReader::parse_hex4(std::uint16_t& out) {
  if (pos_ + 4 > text_.size()) {
    pos_ = text_.size();
    return fail("EOF while parsing a string");
  }
  std::uint16_t v = 0;
  for (int k = 0; k < 4; ++k) {
    int h = hex_digit_value(text_[pos_]);
    ++pos_;
    if (h < 0) return fail("invalid escape");
    v = static_cast<std::uint16_t>((v << 4) | h);
  }
  out = v;
  return true;
}

bool JsonReader::parse_escape(std::string& out) {
  if (pos_ >= text_.size()) return fail("EOF while parsing a string");
  char c = text_[pos_++];
  switch (c) {
    case '"':
      out += '"';
      return true;
    case '\\':
      out += '\\';
      return true;
    case '/':
      out += '/';
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'u':
      break;
    default:
      return fail("invalid escape");
  }
  std::uint16_t n1 = 0;
  if (!parse_hex4(n1)) return false;
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail("lone leading surrogate in hex escape");
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(out, n1);
    return true;
  }
  if (pos_ >= text_.size()) return fail("EOF while parsing a string");
  if (text_[pos_] != '\\') {
    ++pos_;
    return fail("unexpected end of hex escape");
  }
  ++pos_;
  if (pos_ >= text_.size()) return fail("EOF while parsing a string");
  if (text_[pos_] != 'u') {
    ++pos_;
    return fail("unexpected end of hex escape");
  }
  ++pos_;
  std::uint16_t n2 = 0;
  if (!parse_hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail("lone leading surrogate in hex escape");
  append_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(n1) - 0xD800) << 10) + (n2 - 0xDC00));
  return true;
}

bool JsonReader::parse_string(std::string& out) {
  ++pos_;  // opening quote
  out.clear();
  std::size_t start = pos_;
  // Appends the raw bytes from start to end, keeping their valid UTF-8 prefix. On a bad byte it
  // places pos_ just past that byte so fail marks it.
  auto flush = [&](std::size_t end) {
    std::string_view chunk = text_.substr(start, end - start);
    std::size_t ok = valid_utf8_prefix(chunk);
    out.append(chunk.data(), ok);
    if (ok != chunk.size()) {
      pos_ = start + ok + 1;
      return fail("invalid unicode code point");
    }
    return true;
  };
  const std::size_t n = text_.size();
  while (true) {
    if (pos_ >= n) {
      pos_ = n;
      return fail("EOF while parsing a string");
    }
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      if (!flush(pos_)) return false;
      ++pos_;
      return true;
    }
    if (c == '\\') {
      if (!flush(pos_)) return false;
      ++pos_;
      if (!parse_escape(out)) return false;
      start = pos_;
      continue;
    }
    // Raw control bytes below 0x20 are rejected; DEL and bytes from 0x80 pass here and are judged
    // later by flush.
    if (c < 0x20) {
      ++pos_;
      return fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    ++pos_;
  }
}

// The caller has already consumed the first letter. "nul" at the end fails as EOF, while "nulx"
// fails as expected ident.
bool JsonReader::parse_ident(std::string_view rest) {
  for (char ch : rest) {
    if (pos_ >= text_.size()) return fail("EOF while parsing a value");
    if (text_[pos_] != ch) {
      ++pos_;
      return fail("expected ident");
    }
    ++pos_;
  }
  return true;
}

bool JsonReader::parse_number(JsonNumber& out, bool check_range) {
  const std::size_t start = pos_;
  const std::size_t n = text_.size();
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= n) return fail("EOF while parsing a value");
  char c = text_[pos_++];
  std::uint64_t sig = 0;
  bool overflow = false;
  // A leading zero cannot be followed by a digit, so "01" fails while "0" and "0.5" pass.
  if (c == '0') {
    if (is_json_digit(peek())) return fail_peek("invalid number");
  } else if (c >= '1' && c <= '9') {
    sig = static_cast<std::uint64_t>(c - '0');
    while (pos_ < n && is_json_digit(text_[pos_])) {
      auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
      if (!overflow) {
        // sig * 10 + d fits only if sig <= (max - d) / 10. After the first overflow, digits are
        // still consumed and the number becomes a float, so 18446744073709551616 reads as a
        // double.
        if (sig > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
          overflow = true;
        } else {
          sig = sig * 10 + d;
        }
      }
      ++pos_;
    }
  } else {
    return fail("invalid number");
  }
  bool is_float = overflow;
  if (peek() == '.') {
    ++pos_;
    if (!is_json_digit(peek())) {
      return peek() == kEof ? fail_peek("EOF while parsing a value") : fail_peek("invalid number");
    }
    while (is_json_digit(peek())) ++pos_;
    is_float = true;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++pos_;
    if (peek() == '+' || peek() == '-') ++pos_;
    if (pos_ >= n) return fail("EOF while parsing a value");
    char e = text_[pos_++];
    if (!is_json_digit(e)) return fail("invalid number");
    while (is_json_digit(peek())) ++pos_;
    is_float = true;
  }
  if (!is_float) {
    if (!negative) {
      out.kind = JsonNumber::Kind::u64;
      out.u = sig;
      return true;
    }
    // "-0" becomes the float -0.0 so that its sign survives.
    if (sig == 0) {
      out.kind = JsonNumber::Kind::f64;
      out.f = -0.0;
      return true;
    }
    // Magnitudes up to 2^63 fit: 0 - sig wraps in unsigned arithmetic and the cast yields the
    // negative value. So -9223372036854775808 reads as i64, while -9223372036854775809 becomes a
    // float.
    if (sig <= (std::uint64_t{1} << 63)) {
      out.kind = JsonNumber::Kind::i64;
      out.i = static_cast<std::int64_t>(0 - sig);
      return true;
    }
  }
  out.kind = JsonNumber::Kind::f64;
  std::string_view num = text_.substr(start, pos_ - start);
  double v = 0;
  auto r = std::from_chars(num.data(), num.data() + num.size(), v);
  // from_chars leaves v unchanged when the value is out of range, so the result is set below from
  // an estimated decimal magnitude. That estimate is the integer-part length plus the exponent,
  // or, when the integer part is 0, minus the count of leading fraction zeros plus the exponent.
  if (r.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by where the decimal point lands.
    std::string_view digits = num.substr(negative ? 1 : 0);
    long long exp10 = 0;
    auto epos = digits.find_first_of("eE");
    if (epos != std::string_view::npos) {
      std::string_view es = digits.substr(epos + 1);
      if (!es.empty() && es[0] == '+') es.remove_prefix(1);
      long long e = 0;
      auto er = std::from_chars(es.data(), es.data() + es.size(), e);
      // An exponent beyond long long is clamped to plus or minus 100000, which keeps the sign
      // decision.
      if (er.ec == std::errc::result_out_of_range) e = es.starts_with('-') ? -100000 : 100000;
      exp10 = e;
      digits = digits.substr(0, epos);
    }
    auto dot = digits.find('.');
    std::string_view ip = digits.substr(0, dot);
    long long magnitude;
    if (ip != "0") {
      magnitude = static_cast<long long>(ip.size()) + exp10;
    } else {
      std::string_view fp = dot == std::string_view::npos ? "" : digits.substr(dot + 1);
      auto nz = fp.find_first_not_of('0');
      magnitude = (nz == std::string_view::npos ? -100000 : -static_cast<long long>(nz)) + exp10;
    }
    // "1e400" gives 1 + 400 > 0, which fails when check_range is set and otherwise becomes
    // infinity. "0.001e-400" gives -2 - 400 and becomes a signed zero.
    if (magnitude > 0) {
      if (check_range) return fail("number out of range");
      v = negative ? -std::numeric_limits<double>::infinity()
                   : std::numeric_limits<double>::infinity();
    } else {
      v = negative ? -0.0 : 0.0;
    }
  }
  out.f = v;
  return true;
}

}  // namespace tavro
