#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notify/mailbox.hpp"

namespace tavro {

struct MimeAttachment {
  std::string file_name;
  std::string content_type;  // a checked media type, see is_token
  std::string content;       // UTF-8 text
};

// One message: a UTF-8 text, alone or followed by one text attachment (multipart/mixed).
struct MimeMessage {
  Mailbox from;
  std::vector<Mailbox> to;
  std::string subject;
  std::int64_t date = 0;  // Unix seconds
  std::string text;
  std::optional<MimeAttachment> attachment;
};

// An RFC 2045 token: printable ASCII without blanks and without ()<>@,;:\"/[]?=.
bool is_token(std::string_view text);

// "Mon, 14 Dec 2026 20:45:27 +0000".
std::string rfc5322_date(std::int64_t unix_seconds);

// The whole message with CRLF line ends, ready for DATA. Every header value is encoded (never a
// raw CR or LF); a part is sent 7bit when it is short-lined ASCII, else base64.
std::string compose_mime(const MimeMessage& message);

}  // namespace tavro
