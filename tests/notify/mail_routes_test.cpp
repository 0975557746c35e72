/*
 * Drives the mail settings routes end to end. Each test sends a method, target and body through
 * test::route_call into a router that register_mail_routes has filled, then checks the status, the
 * exact JSON and what landed in the store. The fixture shares one AppState between the routes and
 * the helpers that read the stored SMTP item and the audit list, so route effects are checked
 * directly in the database. A fixed clock and a vault built from a fixed key keep stored times
 * stable and let sealed passwords be opened again. A local SMTP test server receives the test
 * mails.
 */
#include "notify/mail_routes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "records/email.hpp"
#include "store/items.hpp"
#include "store/vault.hpp"
#include "store/write_tx.hpp"
#include "support/route_call.hpp"
#include "support/smtp_server.hpp"
#include "support/stored_ids.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

using test::SmtpServerOptions;
using test::SmtpTestServer;

// The mail routes behind a stand-in guard that signs every request in as an administrator.
class MailRoutes : public ::testing::Test {
 protected:
  MailRoutes() {
    // Every request sees the same second, so stored times do not depend on when the test runs.
    state.clock = Clock([] { return std::int64_t{1'700'000'000}; });
    state.pool = db_.connect(state.clock);
    std::array<std::uint8_t, 32> key{};
    key.fill(5);
    // The routes seal the SMTP password with this vault, and the tests open it with the same one
    // to compare.
    state.vault = std::make_shared<Vault>(*vault_from_key(key));
    // Every route under session_admin passes this guard: it fills request.actor and returns no
    // response, so the request goes on to its handler.
    router_.set_guard(Guard::session_admin, [](Request& request, Guard) -> std::optional<Response> {
      request.actor = "Ani (ani@kantor.id)";
      return std::nullopt;
    });
    register_mail_routes(router_, state);
    router_.check_guards();
  }

  Response call(const std::string& method, const std::string& target,
                const std::string& body = "") {
    return test::route_call(router_, method, target, body);
  }
  static nlohmann::json json(const Response& r) { return nlohmann::json::parse(r.body); }

  // Builds a complete PATCH body. The padded host, user name and sender name and the mixed-case
  // sender address let tests see trimming and lower-casing. merge_patch overlays the given changes
  // key by key, so input({{"port", 0}}) differs from the base only in its port.
  static nlohmann::json input(nlohmann::json changes = nlohmann::json::object()) {
    nlohmann::json v = {
        {"enabled", true},         {"host", " 127.0.0.1 "}, {"port", 2525},
        {"security", "none"},      {"username", " it "},    {"from_email", " IT@Kantor.ID "},
        {"from_name", "  Tim IT "}};
    v.merge_patch(changes);
    return v;
  }

  Smtp stored() { return get_item<Smtp>(*state.pool, "setting", "smtp").value(); }
  std::vector<nlohmann::json> audits() { return list_json_items(*state.pool, "audit").value(); }

  test::TestDb db_;
  AppState state;
  Router router_;
};

// With nothing stored, GET returns the default settings and an empty outbox, and a test mail is
// refused with 400 because no settings have been saved to send with.
TEST_F(MailRoutes, DefaultsBeforeAnythingIsSaved) {
  auto r = call("GET", "/api/mail");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body,
            "{\"outbox\":[],\"smtp\":{\"enabled\":false,\"from_email\":\"\",\"from_name\":\"Tavro "
            "Meeting\",\"has_password\":false,\"host\":\"\",\"port\":587,\"security\":"
            "\"starttls\",\"username\":\"\"}}");
  r = call("POST", "/api/mail/test", R"({"to":"a@kantor.id"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(json(r)["error"], "Simpan pengaturan SMTP terlebih dahulu");
}

TEST_F(MailRoutes, PatchStoresTrimmedSealedSettingsAndKeepsThePassword) {
  // Sent with a padded password, to show that it alone keeps its spaces while the other text
  // fields are trimmed and the sender address is lowered.
  auto r = call("PATCH", "/api/mail", input({{"password", " s3cret "}}).dump());
  ASSERT_EQ(r.status, 200) << r.body;
  Smtp s = stored();
  EXPECT_EQ(s.host, "127.0.0.1");
  EXPECT_EQ(s.username, "it");
  EXPECT_EQ(s.from_email, "it@kantor.id");
  EXPECT_EQ(s.from_name, "Tim IT");
  EXPECT_EQ(open_secret(*state.vault, s.password).value(), " s3cret ");
  // The password never leaves the server, sealed or not.
  EXPECT_EQ(r.body.find("\"password\""), std::string::npos);
  EXPECT_EQ(json(r)["smtp"]["has_password"], true);
  // Neither the PATCH answer nor a later GET carries the sealed text itself; has_password is the
  // only sign of it.
  EXPECT_EQ(r.body.find(s.password), std::string::npos);
  EXPECT_EQ(call("GET", "/api/mail").body.find(s.password), std::string::npos);

  // Kept to show that later saves without a password leave the sealed value unchanged, byte for
  // byte.
  const std::string sealed = s.password;
  // A save with sending off and a blank sender name is still accepted.
  ASSERT_EQ(
      call("PATCH", "/api/mail", input({{"enabled", false}, {"from_name", "   "}}).dump()).status,
      200);
  // An empty password means keep the stored one, not clear it.
  ASSERT_EQ(call("PATCH", "/api/mail", input({{"password", ""}}).dump()).status, 200);
  EXPECT_EQ(stored().password, sealed);
  auto a = audits();
  // Each successful PATCH writes one audit entry whose detail follows the enabled flag: two saves
  // had it true and one false. Sorting first makes the check independent of the order in which
  // audits come back.
  ASSERT_EQ(a.size(), 3u);
  std::vector<std::string> details;
  for (const auto& e : a) {
    EXPECT_EQ(e["action"], "Pengaturan email diubah");
    details.push_back(e["detail"]);
  }
  std::sort(details.begin(), details.end());
  EXPECT_EQ(details, (std::vector<std::string>{"Aktif", "Aktif", "Nonaktif"}));
}

// Refused bodies store nothing. The security word must match exactly, even with sending off. A
// blank host, port 0 or a malformed sender address gives the field error. A port outside 0 to
// 65535 gets 422, and its text is not checked.
TEST_F(MailRoutes, PatchRefusals) {
  struct Case {
    nlohmann::json body;
    int status;
    std::string error;
  };
  const std::string security = "Keamanan SMTP harus STARTTLS, TLS, atau tanpa enkripsi";
  const std::string fields = "Isi server SMTP, port, dan alamat pengirim yang valid";
  const Case cases[] = {
      {input({{"security", "STARTTLS"}}), 400, security},
      {input({{"security", " tls"}, {"enabled", false}}), 400, security},
      {input({{"host", "   "}}), 400, fields},
      {input({{"port", 0}}), 400, fields},
      {input({{"from_email", "bukan-alamat"}}), 400, fields},
      {input({{"port", 70000}}), 422, ""},
      {input({{"port", -1}}), 422, ""},
  };
  for (const auto& c : cases) {
    auto r = call("PATCH", "/api/mail", c.body.dump());
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    if (!c.error.empty()) {
      EXPECT_EQ(json(r)["error"], c.error);
    }
  }
  // No refused case wrote the settings item.
  EXPECT_FALSE(get_item_text(*state.pool, "setting", "smtp").has_value());
  // With sending off, incomplete settings are saved as they are.
  auto r = call("PATCH", "/api/mail",
                input({{"enabled", false}, {"host", ""}, {"port", 0}, {"from_email", ""}}).dump());
  EXPECT_EQ(r.status, 200);
  // Port 0 is stored as sent, with no default filled in.
  EXPECT_EQ(stored().port, 0);
}

// Twenty-five records are written directly, and the outbox lists twenty of them: newest created_at
// first, ascending id within a tie. Here m24 alone has 1012 and m22 and m23 share 1011, so the
// list starts m24, m22, m23, and m00 to m04 are left out.
TEST_F(MailRoutes, OutboxShowsTheTwentyNewestWithoutBodiesOrCodes) {
  auto tx = begin_write(*state.pool).value();
  for (int i = 0; i < 25; ++i) {
    Email e;
    e.id = fmt::format("m{:02}", i);
    e.to = {"a@kantor.id"};
    e.subject = "S";
    e.body = "kode [[kode-rahasia]]";
    e.secret = "v1:sealed";
    e.created_at = 1'000 + i / 2;  // pairs share a time: ascending id order between them
    ASSERT_TRUE(put_item(tx, "email", e.id, e).has_value());
  }
  ASSERT_TRUE(tx.commit().has_value());
  auto r = call("GET", "/api/mail");
  ASSERT_EQ(r.status, 200);
  auto outbox = json(r)["outbox"];
  ASSERT_EQ(outbox.size(), 20u);
  EXPECT_EQ(outbox[0]["id"], "m24");
  EXPECT_EQ(outbox[1]["id"], "m22");
  EXPECT_EQ(outbox[2]["id"], "m23");
  // Each entry carries only attempts, created_at, error, id, status, subject and to, with its keys
  // in sorted order.
  EXPECT_EQ(outbox[0].dump(),
            "{\"attempts\":0,\"created_at\":1012,\"error\":\"\",\"id\":\"m24\",\"status\":"
            "\"queued\",\"subject\":\"S\",\"to\":[\"a@kantor.id\"]}");
  // Neither the placeholder body nor the sealed secret appears anywhere in the reply.
  EXPECT_EQ(r.body.find("kode"), std::string::npos);
  EXPECT_EQ(r.body.find("v1:"), std::string::npos);
}

// The test mail goes out at once through the saved settings and their stored password. It writes
// neither an outbox record nor an audit entry.
TEST_F(MailRoutes, TestMailGoesOutAtOnceAndLeavesNoTrace) {
  SmtpServerOptions o;
  o.user = "it";
  o.password = "benar";
  SmtpTestServer server(o);
  // Sending is off: the test still goes out.
  ASSERT_EQ(call("PATCH", "/api/mail",
                 input({{"enabled", false}, {"port", server.port()}, {"password", "benar"}}).dump())
                .status,
            200);
  // Counted after the PATCH, so that the PATCH's own audit entry is not counted against the test
  // mail.
  const auto audit_before = audits().size();
  auto r = call("POST", "/api/mail/test", R"({"to":"  Budi@Kantor.ID "})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "{\"sent\":true}");
  auto got = server.messages();
  ASSERT_EQ(got.size(), 1u);
  // The recipient was trimmed and lowered, and the login used the trimmed user name.
  EXPECT_EQ(got[0]["rcpt_tos"], nlohmann::json::array({"budi@kantor.id"}));
  EXPECT_EQ(got[0]["login"], "it");
  const std::string data = got[0]["data"];
  EXPECT_NE(data.find("Subject: Uji email Tavro Meeting\r\n"), std::string::npos);
  // The sender header uses the trimmed name and the lowered address from the save.
  EXPECT_NE(data.find("From: \"Tim IT\" <it@kantor.id>\r\n"), std::string::npos);
  EXPECT_NE(data.find("Pengaturan email Tavro Meeting berhasil. Undangan meeting akan dikirim "
                      "dari alamat ini."),
            std::string::npos);
  EXPECT_TRUE(item_bodies(*state.pool, "email")->empty());
  EXPECT_EQ(audits().size(), audit_before);

  // A recipient that is not an address is refused with 400.
  r = call("POST", "/api/mail/test", R"({"to":"bukan alamat"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(json(r)["error"], "Alamat tujuan tidak valid");

  // Re-saved with a wrong password; the base body also turns sending back on.
  ASSERT_EQ(
      call("PATCH", "/api/mail", input({{"port", server.port()}, {"password", "salah"}}).dump())
          .status,
      200);
  // The server's login refusal comes back as 400 with the login text.
  r = call("POST", "/api/mail/test", R"({"to":"budi@kantor.id"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(json(r)["error"], "Login SMTP ditolak; periksa nama pengguna dan kata sandi");
}

}  // namespace
}  // namespace tavro::test
