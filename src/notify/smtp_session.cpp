/*
 * Submits one message over SMTP through a single libcurl easy handle and turns any failure into an
 * SmtpFailure. While libcurl runs, on_debug feeds each command and reply line into a shared Trace.
 * on_prerequest reads that Trace to stop a submission whose configured login did not happen.
 * Afterwards, describe combines libcurl's result code with the Trace's last reply to choose the
 * failure kind and text.
 */
#include "notify/smtp_session.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "http/extra_ca.hpp"
#include "platform/ip_text.hpp"

namespace tavro {
namespace {

// What the session has said so far, read from libcurl's protocol trace. Only command verbs and
// reply lines are kept: the lines of an AUTH exchange carry credentials and are never stored.
struct Trace {
  std::string verb;    // of the latest command
  int reply_code = 0;  // final line of the reply to that command
  std::string reply_text;
  bool quitting = false;  // replies to QUIT say nothing about the failure
  // on_reply sets this when an AUTH exchange ends with reply 235. needs_login comes from a
  // non-empty user name. on_prerequest sets login_missing, and describe checks it first.
  bool authenticated = false;
  bool needs_login = false;
  bool login_missing = false;
};

constexpr std::array<std::string_view, 10> kVerbs = {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL",
                                                     "RCPT", "DATA", "QUIT",     "RSET", "NOOP"};

void on_command(Trace& t, std::string_view line) {
  std::string_view word = line.substr(0, line.find_first_of(" \r\n"));
  for (auto verb : kVerbs) {
    if (word == verb) {
      t.verb = std::string(verb);
      if (verb == "QUIT") t.quitting = true;
      break;
    }
  }
  // A continuation of an AUTH exchange keeps the verb; any line sent opens a new reply.
  if (!t.quitting) {
    t.reply_code = 0;
    t.reply_text.clear();
  }
}

void on_reply(Trace& t, std::string_view data) {
  // Nothing is parsed after QUIT, so the reply that explains a failure is the one kept.
  if (t.quitting) return;
  // A chunk may hold several lines. Each is cut at LF and stripped of trailing CR and LF, and
  // lines shorter than three bytes are skipped.
  while (!data.empty()) {
    auto end = data.find('\n');
    std::string_view line = data.substr(0, end);
    data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.size() < 3) continue;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
      char c = line[i];
      // A line that does not start with three digits stops parsing of the whole chunk and leaves
      // the reply unchanged.
      if (c < '0' || c > '9') return;
      code = code * 10 + (c - '0');
    }
    if (line.size() > 3 && line[3] == '-') continue;  // more lines of the same reply follow
    // Only the last line of a reply counts. For "250-SIZE 1000" followed by "250 OK", the trace
    // keeps code 250 and text "OK"; a bare "250" keeps an empty text.
    t.reply_code = code;
    t.reply_text = std::string(line.size() > 4 ? line.substr(4) : std::string_view());
    if (t.verb == "AUTH" && code == 235) t.authenticated = true;
  }
}

int on_debug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  auto* t = static_cast<Trace*>(user);
  // HEADER_OUT carries the command lines sent and HEADER_IN the server's replies. The message body
  // arrives under other types and is ignored. libcurl requires a debug callback to return 0.
  if (type == CURLINFO_HEADER_OUT) on_command(*t, std::string_view(data, size));
  if (type == CURLINFO_HEADER_IN) on_reply(*t, std::string_view(data, size));
  return 0;
}

// Runs once the greeting, EHLO, STARTTLS and AUTH are done and before MAIL FROM. libcurl
// silently skips the login when the server advertises no AUTH; a configured login must not turn
// into an unauthenticated submission.
int on_prerequest(void* user, char*, char*, int, int) {
  auto* t = static_cast<Trace*>(user);
  if (t->needs_login && !t->authenticated) {
    t->login_missing = true;
    // Aborting here makes curl_easy_perform fail before any envelope command is sent; describe
    // reports it through login_missing.
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

struct Upload {
  std::string_view data;
  std::size_t offset = 0;
};

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* u = static_cast<Upload*>(user);
  // Copies no more than libcurl's buffer holds and what is left of the message. Once offset
  // reaches the end it returns 0, which ends the upload.
  std::size_t n = std::min(size * count, u->data.size() - u->offset);
  std::memcpy(buffer, u->data.data() + u->offset, n);
  u->offset += n;
  return n;
}

bool is_ip_literal(std::string_view host, bool& v6) {
  std::string h(host);
  v6 = false;
  if (parse_ipv4(h)) return true;
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (parse_ipv6(h)) {
    v6 = true;
    return true;
  }
  return false;
}

std::string url_host(std::string_view host) {
  bool v6 = false;
  if (is_ip_literal(host, v6) && v6 && host.front() != '[') return fmt::format("[{}]", host);
  return std::string(host);
}

SmtpFailure failure(SmtpFailure::Kind kind, std::string description) {
  return SmtpFailure{kind, std::move(description)};
}

std::string reply_description(const Trace& t) {
  // Codes below 500 count as transient: a 421 reply "busy" gives "transient error (421): busy",
  // while 550 gives "permanent error (550): ...".
  return fmt::format("{} error ({}): {}", t.reply_code < 500 ? "transient" : "permanent",
                     t.reply_code, t.reply_text);
}

// Our own table from libcurl's outcome and the server's last reply to the failure texts' kinds.
SmtpFailure describe(CURLcode code, const Trace& t, std::string cause, bool connected) {
  using Kind = SmtpFailure::Kind;
  // The checks run in this order: a skipped login, then a refused login, then any server reply of
  // 400 or above. Such a reply outranks libcurl's own code, which decides only when no such reply
  // is on record.
  if (t.login_missing) {
    return failure(Kind::login_refused,
                   "internal client error: the server offers no PLAIN or LOGIN authentication");
  }
  if (code == CURLE_LOGIN_DENIED) {
    if (t.reply_code >= 400) return failure(Kind::login_refused, reply_description(t));
    return failure(Kind::login_refused,
                   "internal client error: No compatible authentication mechanism was found");
  }
  if (t.reply_code >= 400) return failure(Kind::session, reply_description(t));
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_URL_MALFORMAT:
      return failure(Kind::session, "Connection error: " + cause);
    case CURLE_OPERATION_TIMEDOUT:
      // connected separates a timeout during the connect from one after it. The first reads
      // "Connection error", the second "network error".
      return failure(Kind::session, (connected ? "network error: " : "Connection error: ") + cause);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return failure(Kind::session, "tls error: " + cause);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return failure(Kind::session, "network error: " + cause);
    case CURLE_WEIRD_SERVER_REPLY:
      return failure(Kind::session, "response error: " + cause);
    default:
      return failure(Kind::session, "internal client error: " + cause);
  }
}

}  // namespace

// boost::system::result calls this hook when value() is read from a result holding an SmtpFailure.
// It throws the description as a std::runtime_error.
void throw_exception_from_error(const SmtpFailure& e, const boost::source_location&) {
  throw std::runtime_error(e.description);
}

std::optional<SmtpSecurity> parse_smtp_security(std::string_view word) {
  if (word == "starttls") return SmtpSecurity::starttls;
  if (word == "tls") return SmtpSecurity::tls;
  if (word == "none") return SmtpSecurity::none;
  return std::nullopt;
}

bool is_valid_smtp_host(std::string_view host) {
  bool v6 = false;
  if (is_ip_literal(host, v6)) return true;
  // One trailing dot is dropped before counting, so "mail.example." is checked as "mail.example".
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return false;
  std::size_t label = 0;
  for (char c : host) {
    if (c == '.') {
      // Empty labels fail, so "a..b" and ".a" are refused. So is any label over 63 bytes and any
      // byte other than letters, digits, '-' and '_'.
      if (label == 0) return false;
      label = 0;
      continue;
    }
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok || ++label > 63) return false;
  }
  return label > 0;
}

boost::system::result<void, SmtpFailure> smtp_submit(const SmtpSession& session,
                                                     std::string_view mail_from,
                                                     const std::vector<std::string>& rcpt_to,
                                                     std::string_view message) {
  using Kind = SmtpFailure::Kind;
  const bool encrypted = session.security != SmtpSecurity::none;
  if (!is_valid_smtp_host(session.host)) {
    // The host text never reaches a URL: with TLS it cannot name a certificate, without TLS it
    // cannot name a server to connect to.
    if (encrypted) return failure(Kind::bad_host, "invalid DNS name or IP address");
    return failure(Kind::session, "Connection error: invalid host name");
  }
  if (session.port == 0) return failure(Kind::session, "Connection error: port 0 is not valid");

  // Reference-counted and thread-safe in the libcurl we build against.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    curl_global_cleanup();
    return failure(Kind::session, "internal client error: curl_easy_init");
  }

  Trace trace;
  trace.needs_login = !session.username.empty();
  Upload upload{message};
  // The buffer is zero-filled so that an untouched buffer reads as empty and the cause falls back
  // to curl_easy_strerror.
  std::array<char, CURL_ERROR_SIZE> error_text{};
  // The "smtps" scheme starts TLS on connect for SmtpSecurity::tls. starttls and none both use
  // "smtp", and CURLOPT_USE_SSL tells them apart.
  const std::string url =
      fmt::format("{}://{}:{}", session.security == SmtpSecurity::tls ? "smtps" : "smtp",
                  url_host(session.host), session.port);
  const std::string from = fmt::format("<{}>", mail_from);
  curl_slist* recipients = nullptr;
  for (const auto& r : rcpt_to) recipients = curl_slist_append(recipients, ("<" + r + ">").c_str());

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // NOSIGNAL stops libcurl from using signals for its timeouts. FORBID_REUSE closes the connection
  // after this message instead of keeping it for reuse.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT,
                   static_cast<long>(session.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                   static_cast<long>(session.reply_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(session.total_timeout.count()));
  // CURLUSESSL_ALL makes the STARTTLS upgrade mandatory, so a server that refuses it fails the
  // call. With smtps the TLS comes from the scheme, so NONE here does not mean clear text.
  curl_easy_setopt(curl, CURLOPT_USE_SSL,
                   session.security == SmtpSecurity::starttls ? static_cast<long>(CURLUSESSL_ALL)
                                                              : static_cast<long>(CURLUSESSL_NONE));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  use_system_roots(curl);
  if (session.extra_ca_file && !session.extra_ca_file->empty()) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &*session.extra_ca_file);
  }
  if (trace.needs_login) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, session.username.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, session.password.c_str());
    curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN");
  }
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  // VERBOSE must be on because libcurl calls the debug function only in verbose mode, and that
  // trace is the only source of reply codes.
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, on_debug);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &trace);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_prerequest);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &trace);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text.data());

  CURLcode code = curl_easy_perform(curl);
  curl_off_t connect_time = 0;
  // A connect time above zero means a connection was made; describe uses this to word timeouts.
  curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connect_time);
  curl_easy_cleanup(curl);
  curl_slist_free_all(recipients);
  curl_global_cleanup();
  if (code == CURLE_OK) return {};
  // libcurl's detailed error text is preferred. The generic text for the code is used only when
  // the buffer stayed empty.
  std::string cause = error_text[0] != '\0' ? std::string(error_text.data())
                                            : std::string(curl_easy_strerror(code));
  return describe(code, trace, std::move(cause), connect_time > 0);
}

}  // namespace tavro
