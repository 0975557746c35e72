/*
 * Builds a complete message text: From, To, Subject, Date and MIME-Version headers, then either
 * one text part or a multipart/mixed body holding the text and one attachment. Each part is first
 * put into CRLF lines; it goes as 7bit when it has no NUL or 8-bit byte and no line over 998
 * bytes, else as base64 in lines of 76. The multipart boundary is chosen to appear in neither
 * encoded part.
 */
#include "notify/mime_message.hpp"

#include <span>

#include <fmt/format.h>

#include "core/base64.hpp"
#include "core/civil_date.hpp"
#include "notify/mail_header.hpp"

namespace tavro {
namespace {

constexpr std::size_t kMaxLine = 998;
constexpr std::size_t kBase64Line = 76;

// Every line end (CRLF, lone CR, lone LF) as CRLF: the canonical form of a text part.
std::string crlf_lines(std::string_view text) {
  std::string out;
  // Room for about one added CR per 32 bytes, to spare most reallocations.
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Expects crlf_lines output: every CR is followed by LF, so skipping it restarts the line count.
bool fits_7bit(std::string_view crlf_text) {
  std::size_t line = 0;
  for (std::size_t i = 0; i < crlf_text.size(); ++i) {
    auto c = static_cast<unsigned char>(crlf_text[i]);
    if (c == '\r') {
      line = 0;
      ++i;  // always followed by LF here
      continue;
    }
    // `line` counts bytes of the current line, so the 999th byte fails the 7bit test.
    if (c == 0 || c >= 0x80 || ++line > kMaxLine) return false;
  }
  return true;
}

struct Body {
  std::string encoding;
  std::string content;  // without a final line end
};

Body encode_part(std::string_view text) {
  std::string canonical = crlf_lines(text);
  if (fits_7bit(canonical)) return {"7bit", std::move(canonical)};
  std::string b64 = base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(canonical.data()), canonical.size()));
  std::string out;
  // base64 output has no line ends of its own; it is split into 76-character lines joined by CRLF.
  for (std::size_t i = 0; i < b64.size(); i += kBase64Line) {
    if (i) out += "\r\n";
    out += b64.substr(i, kBase64Line);
  }
  return {"base64", std::move(out)};
}

void add_part(std::string& out, std::string_view content_type, std::string_view disposition,
              const Body& body) {
  out += fmt::format("Content-Type: {}\r\n", content_type);
  if (!disposition.empty()) out += fmt::format("Content-Disposition: {}\r\n", disposition);
  out += fmt::format("Content-Transfer-Encoding: {}\r\n\r\n", body.encoding);
  out += body.content;
  // Belongs to the delimiter that follows, so a part's own last line end survives.
  out += "\r\n";
}

// A boundary that occurs in no part. "=_" never appears in base64, so only 7bit parts can hold
// it.
std::string pick_boundary(const Body& a, const Body& b) {
  // Tries =_tavro_0, =_tavro_1 and so on; the loop ends because the two contents are finite.
  for (int n = 0;; ++n) {
    std::string boundary = fmt::format("=_tavro_{}", n);
    if (a.content.find(boundary) == std::string::npos &&
        b.content.find(boundary) == std::string::npos) {
      return boundary;
    }
  }
}

constexpr std::string_view kTextType = "text/plain; charset=utf-8";

}  // namespace

// A MIME token: non-empty, printable ASCII without space, and none of the tspecials listed below.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7f) return false;
    if (std::string_view("()<>@,;:\\\"/[]?=").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

std::string rfc5322_date(std::int64_t unix_seconds) {
  static constexpr std::string_view kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Floor division keeps times before 1970 right: -1 gives Wed, 31 Dec 1969 23:59:59.
  const std::int64_t days = floor_div(unix_seconds, 86400);
  const std::int64_t second_of_day = floor_mod(unix_seconds, 86400);
  const CivilDate date = civil_from_days(days);
  // Always written in UTC, hence the fixed +0000.
  return fmt::format("{}, {} {} {} {:02}:{:02}:{:02} +0000", kDays[iso_weekday(days) - 1], date.day,
                     kMonths[date.month - 1], date.year, second_of_day / 3600,
                     second_of_day / 60 % 60, second_of_day % 60);
}

std::string compose_mime(const MimeMessage& message) {
  std::string out;
  out += "From: " + format_mailbox(message.from) + "\r\n";
  out += "To: ";
  for (std::size_t i = 0; i < message.to.size(); ++i) {
    // Each further recipient goes on a continuation line.
    if (i) out += ",\r\n ";
    out += format_mailbox(message.to[i]);
  }
  out += "\r\n";
  out += "Subject: " + encode_unstructured("Subject", message.subject) + "\r\n";
  out += "Date: " + rfc5322_date(message.date) + "\r\n";
  out += "MIME-Version: 1.0\r\n";

  Body text = encode_part(message.text);
  if (!message.attachment) {
    out += fmt::format("Content-Type: {}\r\nContent-Transfer-Encoding: {}\r\n\r\n", kTextType,
                       text.encoding);
    out += text.content;
    // The message ends with a line end; a text that has its own keeps it as the last one.
    if (!text.content.ends_with("\r\n")) out += "\r\n";
    return out;
  }
  const auto& a = *message.attachment;
  Body attached = encode_part(a.content);
  std::string boundary = pick_boundary(text, attached);
  out += fmt::format("Content-Type: multipart/mixed; boundary=\"{}\"\r\n\r\n", boundary);
  out += fmt::format("--{}\r\n", boundary);
  add_part(out, kTextType, "", text);
  out += fmt::format("--{}\r\n", boundary);
  // The file name passes through encode_display_name, becoming a quoted string or encoded words.
  add_part(out, a.content_type,
           fmt::format("attachment; filename={}", encode_display_name(a.file_name)), attached);
  // The closing delimiter ends the multipart body and the message.
  out += fmt::format("--{}--\r\n", boundary);
  return out;
}

}  // namespace tavro
