// Mail through the real program over loopback: an administrator saves STARTTLS settings with a
// login, sends a test mail, and a password-reset code queued by the sign-in pages is delivered
// by the worker and opens the reset.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "support/program_runner.hpp"
#include "support/smtp_server.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

constexpr std::string_view kPassword = "rahasia-panjang-123";

std::string session_cookie(const ClientResponse& answer) {
  // Only the name=value part before the first ';' is sent back. A missing header gives an empty
  // cookie.
  auto cookie = answer.header("set-cookie").value_or("");
  return cookie.substr(0, cookie.find(';'));
}

// The text part of a single-part message, decoded when it went base64.
std::string text_of(const std::string& message) {
  // Headers end at the first blank line, and everything after it is the body.
  auto at = message.find("\r\n\r\n");
  std::string body = message.substr(at + 4);
  // A base64 transfer-encoding header anywhere in the message switches to decoding, after line
  // breaks are removed from the body. If decoding fails the text is empty, so the checks that
  // follow fail.
  if (message.find("Content-Transfer-Encoding: base64") == std::string::npos) return body;
  std::string joined;
  for (char c : body) {
    if (c != '\r' && c != '\n') joined += c;
  }
  auto bytes = base64_decode(joined);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "";
}

TEST(MailProgram, SettingsTestMailAndQueuedResetCode) {
  tavro::test::TestCa ca;
  tavro::test::SmtpServerOptions o;
  // The server asks for STARTTLS with a certificate from ca and refuses mail without this login.
  o.security = "starttls";
  o.ca = &ca;
  o.user = "it@kantor.id";
  o.password = "sandi smtp";
  o.auth_required = true;
  tavro::test::SmtpTestServer smtp(o);
  tavro::test::TestDb db;

  ProgramOptions options;
  options.args = {"serve", "--no-browser"};
  // Lets the program trust the test CA when it upgrades the SMTP connection.
  options.env["SSL_CERT_FILE"] = ca.ca_file().string();
  if (db.is_postgres()) options.env["DATABASE_URL"] = db.url();
  ProgramUnderTest program(options);
  ASSERT_TRUE(program.wait_until_serving()) << program.out() << program.err();
  const int port = program.port();
  const auto json_post = [&](const std::string& method, const std::string& target,
                             const std::string& cookie, const nlohmann::json& body) {
    return http_request(port, method, target,
                        {{"Content-Type", "application/json"}, {"Cookie", cookie}}, body.dump());
  };

  // The first account is created through setup, and its session cookie acts as the administrator
  // for the mail calls.
  auto setup = json_post("POST", "/api/auth/setup", "",
                         {{"name", "Ani"}, {"email", "ani@kantor.id"}, {"password", kPassword}});
  ASSERT_EQ(setup.status, 200) << setup.body;
  const std::string admin = session_cookie(setup);

  auto saved = json_post("PATCH", "/api/mail", admin,
                         {{"enabled", true},
                          {"host", "127.0.0.1"},
                          {"port", smtp.port()},
                          {"security", "starttls"},
                          {"username", "it@kantor.id"},
                          {"password", "sandi smtp"},
                          {"from_email", "it@kantor.id"},
                          {"from_name", "IT Kantor"}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  auto shown = http_request(port, "GET", "/api/mail", {{"Cookie", admin}}, "");
  ASSERT_EQ(shown.status, 200);
  EXPECT_EQ(nlohmann::json::parse(shown.body)["smtp"]["has_password"], true);
  // Neither the save answer nor the read answer may echo the SMTP password or contain v1:. The
  // read only reports that a password is set.
  for (const auto& body : {saved.body, shown.body}) {
    EXPECT_EQ(body.find("sandi smtp"), std::string::npos);
    EXPECT_EQ(body.find("v1:"), std::string::npos);
  }

  auto tested = json_post("POST", "/api/mail/test", admin, {{"to", "ani@kantor.id"}});
  ASSERT_EQ(tested.status, 200) << tested.body;
  // The test mail is sent within the request, so it has arrived when the answer comes.
  ASSERT_EQ(smtp.messages().size(), 1u);

  auto forgot = json_post("POST", "/api/auth/forgot", "", {{"email", "ani@kantor.id"}});
  ASSERT_EQ(forgot.status, 200) << forgot.body;
  // The reset code is queued and sent by the worker, so the test polls for up to 15 s (150 × 100
  // ms) for the second message.
  for (int i = 0; i < 150 && smtp.messages().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  auto got = smtp.messages();
  ASSERT_EQ(got.size(), 2u) << program.err();
  // The worker logged in with the saved username.
  EXPECT_EQ(got[1]["login"], "it@kantor.id");
  const std::string text = text_of(got[1]["data"]);
  // The literal kode-rahasia must not appear in the mail text.
  EXPECT_EQ(text.find("kode-rahasia"), std::string::npos) << text;
  const std::string lead = "Anda:\r\n\r\n    ";
  auto at = text.find(lead);
  ASSERT_NE(at, std::string::npos) << text;
  // The code is the rest of the line after the lead text, up to the next CRLF.
  const std::string code =
      text.substr(at + lead.size(), text.find("\r\n", at + lead.size()) - at - lead.size());

  // The stand-in keeps the message before it answers, so the worker may not have recorded the
  // send yet: wait for the outbox entry to settle.
  nlohmann::json outbox;
  for (int i = 0; i < 150; ++i) {
    outbox = nlohmann::json::parse(
        http_request(port, "GET", "/api/mail", {{"Cookie", admin}}, "").body)["outbox"];
    if (outbox.size() == 1 && outbox[0]["status"] == "sent") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // After both sends only one outbox entry is listed, and it went out on the first attempt.
  ASSERT_EQ(outbox.size(), 1u);
  EXPECT_EQ(outbox[0]["status"], "sent");
  EXPECT_EQ(outbox[0]["attempts"], 1);

  auto reset =
      json_post("POST", "/api/auth/reset", "",
                {{"email", "ani@kantor.id"}, {"code", code}, {"password", "sandi-baru-456"}});
  // The code read from the mail must open the reset for the same address.
  EXPECT_EQ(reset.status, 200) << code << " " << reset.body;
}

}  // namespace
}  // namespace tavro::test
