/*
 * Reads and writes mailbox texts for SMTP and headers. parse_mailbox trims the text, refuses
 * control characters or broken UTF-8, splits "name <address>" at the last '<', unquotes the name
 * and requires a sendable address; format_mailbox encodes the name through encode_display_name.
 */
#include "notify/mailbox.hpp"

#include <unicode/utf8.h>

#include "core/email_address.hpp"
#include "core/unicode.hpp"
#include "notify/mail_header.hpp"

namespace tavro {
namespace {

bool has_control_or_broken_utf8(std::string_view text) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  while (i < n) {
    UChar32 c = 0;
    // U8_NEXT yields a negative code point for an ill-formed sequence, so the `c < 0x20` test also
    // catches broken UTF-8, beside C0, DEL and C1 controls.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, n, c);
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f)) return true;
  }
  return false;
}

std::string unquote(std::string_view name) {
  if (name.size() < 2 || name.front() != '"' || name.back() != '"') return std::string(name);
  std::string out;
  for (std::size_t i = 1; i + 1 < name.size(); ++i) {
    // A backslash takes the next character literally unless that is the closing quote:
    // "\"a\\\"b\"" gives a"b.
    if (name[i] == '\\' && i + 2 < name.size()) ++i;
    out += name[i];
  }
  return out;
}

}  // namespace

bool is_sendable_address(std::string_view address) {
  return !address.empty() && trim_white_space(address).size() == address.size() &&
         is_valid_email(address) && !has_control_or_broken_utf8(address);
}

std::optional<Mailbox> parse_mailbox(std::string_view text) {
  std::string_view t = trim_white_space(text);
  // A recipient text never carries a line break or other control character, in its name either.
  if (has_control_or_broken_utf8(t)) return std::nullopt;
  Mailbox m;
  if (!t.empty() && t.back() == '>') {
    auto open = t.rfind('<');
    if (open == std::string_view::npos) return std::nullopt;
    m.address = std::string(t.substr(open + 1, t.size() - open - 2));
    m.name = unquote(trim_white_space(t.substr(0, open)));
  } else {
    m.address = std::string(t);
  }
  if (!is_sendable_address(m.address)) return std::nullopt;
  return m;
}

std::string format_mailbox(const Mailbox& mailbox) {
  if (mailbox.name.empty()) return mailbox.address;
  return encode_display_name(mailbox.name) + " <" + mailbox.address + ">";
}

}  // namespace tavro
