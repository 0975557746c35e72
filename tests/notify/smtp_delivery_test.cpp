/*
 * Tests deliver_email, which takes the app state, the SMTP settings and a stored Email. It opens
 * the sealed password and one-time code with the state's vault, validates sender, recipients, host
 * and security word, composes the MIME text and runs an SMTP session. It returns nothing on
 * success, or an error whose message is the user-facing text. smtp_failure_text maps a SmtpFailure
 * kind and detail to that text. One test certificate authority lives for the whole suite, and each
 * fixture points extra_ca_file at it so TLS servers signed by it are trusted.
 */
#include "notify/smtp_delivery.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "core/base64.hpp"
#include "notify/outbox_texts.hpp"
#include "store/vault.hpp"
#include "support/smtp_server.hpp"

namespace tavro::test {
namespace {

constexpr std::string_view kSmtpLoginRefused =
    "Login SMTP ditolak; periksa nama pengguna dan kata sandi";
constexpr std::string_view kCodePlaceholder = "[[kode-rahasia]]";

using test::SmtpServerOptions;
using test::SmtpTestServer;
using test::TestCa;

// Different fill values give different keys, so a secret sealed by one vault cannot be opened by
// the other; the compose-failure test relies on that.
Vault vault_with(std::uint8_t fill) {
  std::array<std::uint8_t, 32> key{};
  key.fill(fill);
  return *vault_from_key(key);
}

class Delivery : public ::testing::Test {
 protected:
  // Built once per suite and freed after it, since every TLS server in these tests needs the same
  // authority.
  static void SetUpTestSuite() { ca_ = new TestCa(); }
  static void TearDownTestSuite() {
    delete ca_;
    ca_ = nullptr;
  }

  Delivery() {
    state.clock = Clock([] { return std::int64_t{1'700'000'000}; });
    state.vault = std::make_shared<Vault>(vault_with(7));
    // Adds the test authority to the trust used for TLS, so servers built from tls_options verify.
    state.extra_ca_file = ca_->ca_file().string();
  }

  // The password is sealed even when empty. An empty user name means no login is tried, as the
  // missing-login test shows.
  Smtp settings(std::uint16_t port, std::string security = "none", std::string user = "",
                std::string password = "") const {
    Smtp s = default_smtp();
    s.enabled = true;
    s.host = "127.0.0.1";
    s.port = port;
    s.security = std::move(security);
    s.username = std::move(user);
    s.password = seal_secret(*state.vault, password);
    s.from_email = "it@kantor.id";
    return s;
  }

  static Email mail(std::vector<std::string> to = {"budi@kantor.id"}) {
    Email e;
    e.id = "e1";
    e.to = std::move(to);
    e.subject = "Undangan: Rapat";
    e.body = "Halo,\nRapat besok.\n";
    return e;
  }

  // Server options for a TLS mode, with a certificate from the shared authority.
  static SmtpServerOptions tls_options(std::string security) {
    SmtpServerOptions o;
    o.security = std::move(security);
    o.ca = ca_;
    return o;
  }

  // Reduces the result to "sent" or the error text, so each case compares one string.
  std::string send_error(const Smtp& smtp, const Email& email) const {
    auto r = deliver_email(state, smtp, email);
    return r ? std::string("sent") : r.error().message;
  }

  static TestCa* ca_;
  AppState state;
};

TestCa* Delivery::ca_ = nullptr;

TEST_F(Delivery, InvitationArrivesAsMultipartWithItsCalendar) {
  SmtpTestServer server;
  Email e = mail({"budi@kantor.id", "ani@kantor.id"});
  e.ics = "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nEND:VCALENDAR\r\n";
  e.ics_method = "REQUEST";
  // The copy shows the record is left unchanged after sending.
  const Email before = e;
  ASSERT_EQ(send_error(settings(server.port()), e), "sent");
  EXPECT_EQ(e, before);

  auto got = server.messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["mail_from"], "it@kantor.id");
  // Every recipient goes into the envelope, and no login happens because the settings have no user
  // name.
  EXPECT_EQ(got[0]["rcpt_tos"], nlohmann::json::array({"budi@kantor.id", "ani@kantor.id"}));
  EXPECT_TRUE(got[0]["login"].is_null());
  const std::string data = got[0]["data"];
  EXPECT_EQ(test::raw_header(data, "From"), "\"Tavro Meeting\" <it@kantor.id>");
  EXPECT_EQ(test::raw_header(data, "To"), "budi@kantor.id,\r\n ani@kantor.id");
  EXPECT_EQ(test::raw_header(data, "Subject"), "Undangan: Rapat");
  EXPECT_EQ(test::raw_header(data, "Date"), "Tue, 14 Nov 2023 22:13:20 +0000");
  EXPECT_EQ(test::raw_header(data, "MIME-Version"), "1.0");
  // The calendar makes the message multipart with boundary number 0, since no part contains that
  // marker.
  EXPECT_EQ(test::raw_header(data, "Content-Type"), "multipart/mixed; boundary=\"=_tavro_0\"");
  EXPECT_NE(data.find("Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: "
                      "7bit\r\n\r\nHalo,\r\nRapat besok.\r\n"),
            std::string::npos);
  EXPECT_NE(data.find("Content-Type: text/calendar; charset=utf-8; method=REQUEST\r\n"
                      "Content-Disposition: attachment; filename=\"undangan.ics\"\r\n"
                      "Content-Transfer-Encoding: 7bit\r\n\r\n"
                      "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nEND:VCALENDAR\r\n"),
            std::string::npos);
  EXPECT_TRUE(data.ends_with("--=_tavro_0--\r\n"));
}

// Addresses with non-ASCII bytes or dots in a row, which the outbox accepts, go into RCPT
// unchanged.
TEST_F(Delivery, NonAsciiAddressesThatTheOutboxAcceptsAreDelivered) {
  SmtpTestServer server;
  const std::string to = "s\xC3\xA9kr\xC3\xA9taris@kantor.id";
  ASSERT_EQ(send_error(settings(server.port()), mail({to, "a..b@kantor.id"})), "sent");
  auto got = server.messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["rcpt_tos"], nlohmann::json::array({to, "a..b@kantor.id"}));
}

// An empty calendar with no method still attaches, with method PUBLISH.
TEST_F(Delivery, CalendarWithoutMethodIsPublished) {
  SmtpTestServer server;
  Email e = mail();
  e.ics = "";
  ASSERT_EQ(send_error(settings(server.port()), e), "sent");
  const std::string data = server.messages().at(0)["data"];
  EXPECT_NE(data.find("Content-Type: text/calendar; charset=utf-8; method=PUBLISH\r\n"),
            std::string::npos);
}

// Each security mode logs in against a server that requires it, whatever it offers: PLAIN only,
// LOGIN only, or both. The password has a colon and a space to show it reaches the server intact.
TEST_F(Delivery, EverySecurityModeDeliversWithItsLogin) {
  struct Case {
    std::string security;    // our setting
    std::string server;      // the server's mode
    std::string mechanisms;  // what it offers
  };
  for (const Case& c : {Case{"starttls", "starttls", "PLAIN"}, Case{"tls", "tls", "LOGIN"},
                        Case{"tls", "tls", "PLAIN,LOGIN"}, Case{"none", "plain", "PLAIN,LOGIN"}}) {
    SmtpServerOptions o = tls_options(c.server);
    o.user = "it@kantor.id";
    o.password = "rahasia: 1";
    o.mechanisms = c.mechanisms;
    o.auth_required = true;
    SmtpTestServer server(o);
    EXPECT_EQ(send_error(settings(server.port(), c.security, "it@kantor.id", "rahasia: 1"), mail()),
              "sent")
        << c.security << " " << c.mechanisms;
    auto got = server.messages();
    ASSERT_EQ(got.size(), 1u) << c.security;
    EXPECT_EQ(got[0]["login"], "it@kantor.id");
  }
}

TEST_F(Delivery, RefusedOrMissingLoginGivesTheLoginText) {
  {
    SmtpServerOptions o;
    o.user = "it";
    o.password = "benar";
    SmtpTestServer server(o);
    // 535 from the server.
    EXPECT_EQ(send_error(settings(server.port(), "none", "it", "salah"), mail()),
              kSmtpLoginRefused);
    EXPECT_TRUE(server.messages().empty());
  }
  {
    // A server that offers no AUTH must not get the mail unauthenticated.
    SmtpServerOptions o;
    o.mechanisms = "";
    SmtpTestServer server(o);
    EXPECT_EQ(send_error(settings(server.port(), "none", "it", "benar"), mail()),
              kSmtpLoginRefused);
    EXPECT_TRUE(server.messages().empty());
  }
  {
    // No user name: no AUTH is tried, and the server's refusal names authentication.
    SmtpServerOptions o;
    o.user = "it";
    o.password = "benar";
    o.auth_required = true;
    SmtpTestServer server(o);
    // The server's authentication-required refusal maps to the same login text.
    EXPECT_EQ(send_error(settings(server.port()), mail()), kSmtpLoginRefused);
    EXPECT_TRUE(server.messages().empty());
  }
}

// Each kind of session failure keeps its own detail after the common failure prefix.
TEST_F(Delivery, SessionFailuresNameTheirKind) {
  SmtpTestServer plain;
  SmtpTestServer implicit(tls_options("tls"));
  // Started and stopped at once, so nothing listens on this port.
  std::uint16_t closed_port = 0;
  {
    SmtpTestServer gone;
    closed_port = gone.port();
  }
  SmtpServerOptions refusing;
  // This server refuses recipients with code 550.
  refusing.refuse_rcpt = 550;
  SmtpTestServer refuser(refusing);

  struct Case {
    Smtp smtp;
    std::string prefix;
  };
  Smtp untrusted = settings(implicit.port(), "tls");
  // A copy of the state without the test authority, so the implicit TLS server's certificate fails
  // verification.
  AppState no_extra_ca = state;
  no_extra_ca.extra_ca_file.reset();
  const Case cases[] = {
      // The server offers no STARTTLS: nothing goes out in the clear.
      {settings(plain.port(), "starttls"), "Pengiriman gagal: tls error: "},
      {settings(closed_port), "Pengiriman gagal: Connection error: "},
      {settings(0), "Pengiriman gagal: Connection error: port 0 is not valid"},
      {settings(refuser.port()),
       "Pengiriman gagal: permanent error (550): 5.1.1 Mailbox unavailable"},
  };
  for (const auto& c : cases) {
    std::string text = send_error(c.smtp, mail());
    EXPECT_TRUE(text.starts_with(c.prefix)) << text;
  }
  // A certificate from an authority nobody trusts.
  auto r = deliver_email(no_extra_ca, untrusted, mail());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Pengiriman gagal: tls error: ")) << r.error().message;
  // Neither the plain server nor the TLS server received anything.
  EXPECT_TRUE(plain.messages().empty());
  EXPECT_TRUE(implicit.messages().empty());
}

// With TLS or STARTTLS the host must be a valid DNS name or IP address, or it is refused as a bad
// server. With no encryption, the same host fails as a connection error instead.
TEST_F(Delivery, HostAndSecurityWordsAreCheckedBeforeConnecting) {
  Smtp s = settings(25, "tls");
  s.host = "smtp kantor.id";
  EXPECT_EQ(send_error(s, mail()), "Server SMTP tidak valid: invalid DNS name or IP address");
  s.security = "starttls";
  s.host = "smtp.kantor.id/x?y";
  EXPECT_EQ(send_error(s, mail()), "Server SMTP tidak valid: invalid DNS name or IP address");
  s.security = "none";
  EXPECT_EQ(send_error(s, mail()), "Pengiriman gagal: Connection error: invalid host name");
  // Only the exact lower-case words select a mode; anything else never falls back to plain.
  for (std::string word : {"TLS", "STARTTLS", " none", ""}) {
    SmtpTestServer server;
    EXPECT_EQ(send_error(settings(server.port(), word), mail()),
              "Keamanan SMTP harus STARTTLS, TLS, atau tanpa enkripsi")
        << word;
    EXPECT_TRUE(server.messages().empty());
  }
}

// Each bad input gives its own text. The settings point at port 1, where no test server listens.
TEST_F(Delivery, ComposeFailuresComeBeforeAnyConnection) {
  const Smtp good = settings(1);
  Vault other = vault_with(9);

  Smtp foreign_password = good;
  foreign_password.password = seal_secret(other, "x");
  // The password is opened even with no user name, so a foreign seal still fails.
  foreign_password.username = "";
  EXPECT_EQ(send_error(foreign_password, mail()),
            "Secret tidak dapat dibuka dengan kunci server saat ini");

  Email foreign_code = mail();
  foreign_code.secret = seal_secret(other, "123456");
  EXPECT_EQ(send_error(good, foreign_code), "Kode di email tidak dapat dibuka dengan kunci server");

  Smtp no_sender = good;
  no_sender.from_email = "";
  EXPECT_EQ(send_error(no_sender, mail()), "Alamat pengirim tidak valid");
  // A sender carrying an angle bracket and CR LF is refused as an invalid sender.
  no_sender.from_email = "it@kantor.id>\r\nRCPT TO:<x@y.id";
  EXPECT_EQ(send_error(no_sender, mail()), "Alamat pengirim tidak valid");

  // An empty recipient list fails while composing. A bad recipient's text names it as given, CR LF
  // included.
  EXPECT_EQ(send_error(good, mail({})),
            "Email tidak dapat disusun: missing destination address, invalid envelope");
  EXPECT_EQ(send_error(good, mail({"a@kantor.id", "bukan alamat"})),
            "Alamat tujuan tidak valid: bukan alamat");
  EXPECT_EQ(send_error(good, mail({"a@kantor.id", "b@kantor.id\r\nDATA"})),
            "Alamat tujuan tidak valid: b@kantor.id\r\nDATA");

  Email bad_method = mail();
  bad_method.ics = "BEGIN:VCALENDAR";
  // A method with CR LF in it is refused as an invalid attachment type.
  bad_method.ics_method = "REQUEST\r\nX-Evil: 1";
  EXPECT_EQ(send_error(good, bad_method), "Jenis lampiran tidak valid");
}

// Every placeholder gets the opened code in the sent text, while the caller's body keeps the
// placeholder. With no secret, the placeholder goes out literally.
TEST_F(Delivery, OneTimeCodeFillsEveryPlaceholderOnlyOnTheWire) {
  SmtpTestServer server;
  Email e = mail();
  e.body = std::string("Kode: ") + std::string(kCodePlaceholder) + ", sekali lagi " +
           std::string(kCodePlaceholder) + ".";
  e.secret = seal_secret(*state.vault, "482913");
  ASSERT_EQ(send_error(settings(server.port()), e), "sent");
  EXPECT_NE(e.body.find(kCodePlaceholder), std::string::npos);
  const std::string data = server.messages().at(0)["data"];
  EXPECT_NE(data.find("Kode: 482913, sekali lagi 482913."), std::string::npos);
  EXPECT_EQ(data.find("kode-rahasia"), std::string::npos);

  e.secret.clear();
  ASSERT_EQ(send_error(settings(server.port()), e), "sent");
  const std::string plain = server.messages().at(1)["data"];
  EXPECT_NE(plain.find("Kode: [[kode-rahasia]], sekali lagi [[kode-rahasia]]."), std::string::npos);
}

TEST_F(Delivery, HostileTopicAndSenderNameStayInsideTheirHeaders) {
  SmtpTestServer server;
  Smtp s = settings(server.port());
  // Both the sender name and the subject carry CR LF and a Bcc line.
  s.from_name = "IT <boss@x.id>\r\nBcc: evil@x.id";
  Email e = mail();
  e.subject = "Rapat \xCE\xA9 ruang 2\r\nBcc: evil@x.id\r\n\r\nbadan palsu";
  ASSERT_EQ(send_error(s, e), "sent");
  auto got = server.messages().at(0);
  // The injected Bcc address never became a recipient.
  EXPECT_EQ(got["rcpt_tos"], nlohmann::json::array({"budi@kantor.id"}));
  const std::string data = got["data"];
  // The header block runs up to and including the CRLF before the blank line; neither a Bcc header
  // nor the injected address appears in it.
  const std::string head = data.substr(0, data.find("\r\n\r\n") + 2);
  EXPECT_EQ(head.find("\r\nBcc:"), std::string::npos);
  EXPECT_EQ(head.find("evil"), std::string::npos);

  // One Subject header whose encoded words decode to the topic as it was.
  std::string subject = test::raw_header(data, "Subject");
  std::string decoded;
  // Joining the payloads of every encoded word rebuilds the subject byte for byte.
  for (std::size_t at = 0; (at = subject.find("=?utf-8?B?", at)) != std::string::npos;) {
    auto end = subject.find("?=", at + 10);
    auto bytes = base64_decode(subject.substr(at + 10, end - at - 10));
    ASSERT_TRUE(bytes.has_value());
    decoded.append(bytes->begin(), bytes->end());
    at = end + 2;
  }
  EXPECT_EQ(decoded, e.subject);
  EXPECT_TRUE(test::raw_header(data, "From").ends_with(" <it@kantor.id>"));
}

// A login refusal, or a session failure with the 530 authentication-required detail shown, gives
// the login text. Other session failures get the failure prefix and their detail cut to 160
// characters: 200 ASCII bytes keep 160, and 170 two-byte characters keep 320 bytes. A bad host
// gets the invalid-server prefix.
TEST(SmtpFailureText, TableOfDescriptions) {
  using Kind = SmtpFailure::Kind;
  const std::string long_text(200, 'x');
  std::string multibyte;
  for (int i = 0; i < 170; ++i) multibyte += "\xCE\xA9";
  struct Case {
    SmtpFailure failure;
    std::string text;
  };
  const Case cases[] = {
      {{Kind::login_refused, "permanent error (535): bad"}, std::string(kSmtpLoginRefused)},
      {{Kind::session, "permanent error (530): 5.7.0 AUTHENTICATION required"},
       std::string(kSmtpLoginRefused)},
      {{Kind::session, "permanent error (550): no such user"},
       "Pengiriman gagal: permanent error (550): no such user"},
      {{Kind::session, long_text}, "Pengiriman gagal: " + long_text.substr(0, 160)},
      {{Kind::session, multibyte}, "Pengiriman gagal: " + multibyte.substr(0, 320)},
      {{Kind::bad_host, "invalid DNS name or IP address"},
       "Server SMTP tidak valid: invalid DNS name or IP address"},
  };
  for (const auto& c : cases) EXPECT_EQ(smtp_failure_text(c.failure), c.text);
}

}  // namespace
}  // namespace tavro::test
