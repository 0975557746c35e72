#include "notify/mail_header.hpp"

#include <cstdint>
#include <span>

#include <unicode/utf8.h>

#include "core/base64.hpp"

namespace tavro {
namespace {

// RFC 5322's hard limit for one line, without its CRLF.
constexpr std::size_t kMaxLine = 998;
// 45 bytes give 60 base64 characters: with "=?utf-8?B?" and "?=" an encoded word stays within
// the 75 characters RFC 2047 allows.
constexpr std::size_t kWordBytes = 45;

bool printable_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

// Byte length of the character at `i`; a broken sequence counts as one byte, so that no
// encoded word ever splits a valid character.
std::size_t char_length(std::string_view text, std::size_t i) {
  int32_t pos = static_cast<int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, static_cast<int32_t>(text.size()), c);
  return static_cast<std::size_t>(pos) - i;
}

std::string encoded_words(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  do {
    std::size_t end = i;
    while (end < text.size()) {
      std::size_t n = char_length(text, end);
      if (end + n - i > kWordBytes && end > i) break;
      end += n;
    }
    auto chunk = text.substr(i, end - i);
    if (!out.empty()) out += "\r\n ";
    out += "=?utf-8?B?";
    out +=
        base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
    out += "?=";
    i = end;
  } while (i < text.size());
  return out;
}

}  // namespace

std::string encode_unstructured(std::string_view name, std::string_view text) {
  // name + ": " + text must fit on one line to go out as it is.
  const bool plain = printable_ascii(text) && text.find("=?") == std::string_view::npos &&
                     name.size() + 2 + text.size() <= kMaxLine;
  if (plain) return std::string(text);
  return encoded_words(text);
}

std::string encode_display_name(std::string_view name) {
  if (!printable_ascii(name) || name.find("=?") != std::string_view::npos ||
      name.size() + 2 > kMaxLine / 2) {
    return encoded_words(name);
  }
  std::string out = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace tavro
