#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// One mailbox: an address with an optional display name.
struct Mailbox {
  std::string name;
  std::string address;

  friend bool operator==(const Mailbox&, const Mailbox&) = default;
};

// An address that may go into MAIL FROM or RCPT TO and into an address header: everything
// is_valid_email accepts, except texts holding a control character or broken UTF-8, which could
// otherwise end an SMTP command line or a header early.
bool is_sendable_address(std::string_view address);

// Reads "address", "name <address>" or "\"name\" <address>". Nothing when the address is not
// sendable, the text holds a control character, or the brackets do not close the text.
std::optional<Mailbox> parse_mailbox(std::string_view text);

// The mailbox as it stands in a header: the name encoded (quoted or RFC 2047), then the address
// in angle brackets; the bare address when there is no name.
std::string format_mailbox(const Mailbox& mailbox);

}  // namespace tavro
