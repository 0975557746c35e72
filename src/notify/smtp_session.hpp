#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/system/result.hpp>

namespace tavro {

// How the connection to the SMTP server is protected. Only the exact lower-case words count.
enum class SmtpSecurity { starttls, tls, none };

std::optional<SmtpSecurity> parse_smtp_security(std::string_view word);

// A host name the TLS layer can check a certificate against: a DNS name (ASCII labels of
// letters, digits, '-' and '_') or an IPv4/IPv6 address (the latter optionally in brackets).
bool is_valid_smtp_host(std::string_view host);

struct SmtpSession {
  std::string host;
  std::uint16_t port = 587;
  SmtpSecurity security = SmtpSecurity::starttls;
  std::string username;  // empty: no AUTH
  std::string password;
  std::optional<std::string> extra_ca_file;
  std::chrono::seconds connect_timeout{20};
  std::chrono::seconds reply_timeout{30};
  std::chrono::seconds total_timeout{90};
};

// Why a submission failed. `description` is the client's text: a kind ("permanent error (550)",
// "Connection error", "tls error", ...) and, when known, ": " and the cause.
struct SmtpFailure {
  enum class Kind {
    bad_host,       // no TLS parameters can be made for the host; nothing was connected
    login_refused,  // the server refused the login, or offered no usable mechanism
    session,        // anything else on the way
  };
  Kind kind = Kind::session;
  std::string description;
};

[[noreturn]] void throw_exception_from_error(const SmtpFailure& e,
                                             const boost::source_location& loc);

// Opens one connection, submits the message (CRLF text, dot-stuffed by the transport) for the
// envelope addresses (already checked sendable), and closes it. With a user name the session
// must log in with PLAIN or LOGIN before the envelope is sent: a server that offers neither
// fails the call instead of getting the mail unauthenticated. Certificates are always verified.
// Blocks; never call it while a write transaction is open.
boost::system::result<void, SmtpFailure> smtp_submit(const SmtpSession& session,
                                                     std::string_view mail_from,
                                                     const std::vector<std::string>& rcpt_to,
                                                     std::string_view message);

}  // namespace tavro
