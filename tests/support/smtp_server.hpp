#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_db.hpp"

namespace tavro::test {

// A throwaway certificate authority and a server certificate for 127.0.0.1 and localhost, made
// with the openssl command in a temporary folder.
class TestCa {
 public:
  TestCa();
  const std::filesystem::path& ca_file() const { return ca_; }
  const std::filesystem::path& cert_file() const { return cert_; }
  const std::filesystem::path& key_file() const { return key_; }

 private:
  TempDir dir_;
  std::filesystem::path ca_, cert_, key_;
};

struct SmtpServerOptions {
  std::string security = "plain";  // plain, starttls (required), tls (from the first byte)
  std::string user;                // accept AUTH with these credentials when not empty
  std::string password;
  std::string mechanisms = "PLAIN,LOGIN";  // "" advertises no AUTH
  bool auth_required = false;
  int refuse_rcpt = 0;         // answer every RCPT TO with this code
  const TestCa* ca = nullptr;  // needed for starttls and tls
};

// A real SMTP server (Debian's python3-aiosmtpd, tests/support/smtp_server.py) on a free
// loopback port, stopped on destruction.
class SmtpTestServer {
 public:
  explicit SmtpTestServer(SmtpServerOptions options = {});
  ~SmtpTestServer();
  SmtpTestServer(const SmtpTestServer&) = delete;
  SmtpTestServer& operator=(const SmtpTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The accepted messages so far: {"mail_from", "rcpt_tos", "data", "login"} each.
  std::vector<nlohmann::json> messages() const;

 private:
  void stop();

  TempDir dir_;
  int pid_ = -1;
  int stdin_fd_ = -1;
  std::uint16_t port_ = 0;
};

// The value of a header of a raw message (continuation lines joined, CRLFs kept), or "".
std::string raw_header(const std::string& message, const std::string& name);

}  // namespace tavro::test
