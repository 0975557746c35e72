/*
 * Tests the two Zoom webhook addresses, the per-connection path and the all-connections path, from
 * the HTTP request to the stored inbox row. The fixture signs each request with a connection
 * secret or a staged one. The tests check which requests are refused and with what status and
 * message, that refusals store nothing, that URL validation is answered but not stored, and that
 * accepted events are stored once, cut to a few members, under a hash of connection id and body.
 * Staged secrets written straight into the store show how the all-connections address tries them.
 */
#include <gtest/gtest.h>

#include "store/vault.hpp"
#include "webhooks/inbox_intake.hpp"
#include "webhooks/webhook_fixture.hpp"

namespace tavro::test {
namespace {

using test::kOtherSecret;
using test::kSecret;
using test::WebhookFixture;

// operator, topic, participants and account_id do not reappear in the stored row checked further
// down.
const std::string kStarted =
    R"({"event":"meeting.started","event_ts":1800000000123,"payload":{"account_id":"acc-1",)"
    R"("operator":"x@y.id","object":{"id":85000000001,"uuid":"abc==","host_id":"u1",)"
    R"("topic":"Rapat","start_time":"2027-01-15T08:00:00Z","participants":[1,2]}}})";

const std::string kValidation =
    R"({"event":"endpoint.url_validation","payload":{"plainToken":"tok-123"}})";

// Builds the expected validation reply: the hex HMAC-SHA-256 of tok-123 keyed by the secret, with
// keys in the alphabetical order the JSON library writes them.
std::string validation_answer(std::string_view secret) {
  return R"({"encryptedToken":")" +
         hmac_sha256_hex({reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size()},
                         "tok-123") +
         R"(","plainToken":"tok-123"})";
}

// value() falls back to "" when the body has no error member.
std::string error_of(const Response& r) { return nlohmann::json::parse(r.body).value("error", ""); }

TEST(WebhookReceivers, ConnectionAddressAnswersUrlValidationAndStoresNothing) {
  WebhookFixture f;
  auto r = f.deliver("/api/webhooks/zoom/conn-1", kValidation);
  EXPECT_EQ(r.status, 200);
  // deliver signs with kSecret unless given another key, so the reply must be built with that
  // secret.
  EXPECT_EQ(r.body, validation_answer(kSecret));
  EXPECT_TRUE(f.inbox().empty());
}

TEST(WebhookReceivers, RefusalsLeaveTheInboxEmpty) {
  WebhookFixture f;
  // conn-2 exists but has an empty secret, which the per-connection address refuses with 400.
  put_zoom_client(f.state, f.connection_with_secret("conn-2", ""));
  struct Case {
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::uint16_t status;
    std::string error;
  };
  const std::string ts = f.ts();
  // 301 seconds old is one second past the freshness window.
  const std::string stale = std::to_string(*f.now - 301);
  // Each case fails a different check: unknown connection, missing secret, wrong key, stale
  // timestamp, missing timestamp header, a correctly signed body that is not JSON, and on the
  // all-connections address a signature no stored secret matches.
  const std::vector<Case> cases = {
      {"/api/webhooks/zoom/nope", {}, kStarted, 404, "Koneksi tidak ditemukan"},
      {"/api/webhooks/zoom/conn-2",
       {},
       kStarted,
       400,
       "Secret token webhook belum diisi untuk koneksi ini"},
      {"/api/webhooks/zoom/conn-1",
       {{"x-zm-request-timestamp", ts}, {"x-zm-signature", f.sign(kOtherSecret, ts, kStarted)}},
       kStarted,
       401,
       "Signature webhook tidak valid"},
      {"/api/webhooks/zoom/conn-1",
       {{"x-zm-request-timestamp", stale}, {"x-zm-signature", f.sign(kSecret, stale, kStarted)}},
       kStarted,
       401,
       "Signature webhook tidak valid"},
      {"/api/webhooks/zoom/conn-1",
       {{"x-zm-signature", f.sign(kSecret, ts, kStarted)}},
       kStarted,
       401,
       "Signature webhook tidak valid"},
      {"/api/webhooks/zoom/conn-1",
       {{"x-zm-request-timestamp", ts}, {"x-zm-signature", f.sign(kSecret, ts, "{oops")}},
       "{oops",
       400,
       "JSON tidak valid"},
      {"/api/webhooks/zoom",
       {{"x-zm-request-timestamp", ts}, {"x-zm-signature", f.sign(kOtherSecret, ts, kStarted)}},
       kStarted,
       401,
       "Signature tidak cocok dengan Secret Token mana pun. Simpan Secret Token di Tavro Meeting "
       "lalu validasi ulang"},
  };
  for (const auto& c : cases) {
    auto r = f.post(c.path, c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.error;
    EXPECT_EQ(error_of(r), c.error);
  }
  EXPECT_TRUE(f.inbox().empty());
}

TEST(WebhookReceivers, AccountMustBeTheConnectionsAsText) {
  WebhookFixture f;
  // Bodies whose account id differs, is a number or is missing, and a top level that is an array,
  // all fail the account check with 401.
  for (std::string body :
       {std::string(R"({"event":"meeting.started","payload":{"account_id":"acc-2"}})"),
        std::string(R"({"event":"meeting.started","payload":{"account_id":1}})"),
        std::string(R"({"event":"meeting.started"})"), std::string(R"([1,2])")}) {
    auto r = f.deliver("/api/webhooks/zoom/conn-1", body);
    EXPECT_EQ(r.status, 401) << body;
    EXPECT_EQ(error_of(r), "Akun event tidak sesuai koneksi");
  }
  EXPECT_TRUE(f.inbox().empty());
}

TEST(WebhookReceivers, StoresTheEssentialsOnceUnderTheHashOfConnectionAndBody) {
  WebhookFixture f;
  auto first = f.deliver("/api/webhooks/zoom/conn-1", kStarted);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, R"({"received":true})");
  *f.now += 5;  // a redelivery with a new timestamp and signature
  // The all-connections address finds conn-1 by the signature, so the row id, a SHA-256 of
  // connection id and body, comes out the same and no second row is made.
  auto again = f.deliver("/api/webhooks/zoom", kStarted);
  EXPECT_EQ(again.body, R"({"received":true})");

  auto rows = f.inbox();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, sha256_hex("conn-1" + kStarted));
  EXPECT_EQ(rows[0].connection_id, "conn-1");
  // The redelivery left the first row as it was, so received_at is still the first delivery's
  // time.
  EXPECT_EQ(rows[0].received_at, *f.now - 5);
  EXPECT_EQ(rows[0].processed, 0);
  // Only event, event_ts and five object members are kept, end_time null when absent, with keys in
  // sorted order.
  EXPECT_EQ(rows[0].body,
            R"({"event":"meeting.started","event_ts":1800000000123,"object":{"end_time":null,)"
            R"("host_id":"u1","id":85000000001,"start_time":"2027-01-15T08:00:00Z",)"
            R"("uuid":"abc=="}})");
}

TEST(WebhookReceivers, SameBodyForTwoConnectionsGivesTwoRows) {
  WebhookFixture f;
  put_zoom_client(f.state, f.connection_with_secret("conn-2", kOtherSecret));
  f.deliver("/api/webhooks/zoom/conn-1", kStarted);
  // The same body under different connections hashes to different ids.
  f.deliver("/api/webhooks/zoom/conn-2", kStarted, kOtherSecret);
  auto rows = f.inbox();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].id, rows[1].id);
}

TEST(WebhookReceivers, MissingMembersAreStoredAsNull) {
  WebhookFixture f;
  // A body without event and one whose object is an array are both accepted and stored.
  for (std::string body : {std::string(R"({"payload":{"account_id":"acc-1"}})"),
                           std::string(R"({"event":"x","payload":{"account_id":"acc-1",)"
                                       R"("object":[1]}})")}) {
    EXPECT_EQ(f.deliver("/api/webhooks/zoom/conn-1", body).status, 200);
  }
  auto rows = f.inbox();
  ASSERT_EQ(rows.size(), 2u);
  std::set<std::string> bodies = {rows[0].body, rows[1].body};
  // Every object member is null when object is missing or is not an object.
  const std::string nulls =
      R"("object":{"end_time":null,"host_id":null,"id":null,"start_time":null,"uuid":null}})";
  EXPECT_TRUE(bodies.contains(R"({"event":null,"event_ts":null,)" + nulls));
  EXPECT_TRUE(bodies.contains(R"({"event":"x","event_ts":null,)" + nulls));
}

TEST(WebhookReceivers, AllConnectionsAddressSkipsConnectionsWithoutSecret) {
  WebhookFixture f;
  // Signed with the empty key: a connection without a secret must not take it.
  put_zoom_client(f.state, f.connection_with_secret("conn-1", ""));
  auto r = f.deliver("/api/webhooks/zoom", kValidation, "");
  // The connection with an empty secret is skipped, so no secret matches and the request is
  // refused.
  EXPECT_EQ(r.status, 401);
}

// A secret to stage and how many seconds before now its item was created.
struct Staged {
  std::string secret;
  std::int64_t age;
};

void stage(WebhookFixture& f, const std::vector<Staged>& secrets) {
  auto tx = f.write();
  for (const auto& s : secrets) {
    // Staged items are keyed by the SHA-256 hex of the secret and hold the secret sealed by the
    // vault.
    std::string id = sha256_hex(s.secret);
    f.expect(put_json_item(tx, "webhook_pending", id,
                           {{"id", id},
                            {"created_at", *f.now - s.age},
                            {"secret", seal_secret(*f.state.vault, s.secret)}}));
  }
  f.expect(tx.commit());
}

TEST(WebhookReceivers, StagedSecretAnswersValidationOnlyWhileAlive) {
  WebhookFixture f;
  // 172'800 seconds is 48 hours: one second younger is still alive, exactly 48 hours is not.
  stage(f, {{"staged-young", 172'799}, {"staged-old", 172'800}});
  auto r = f.deliver("/api/webhooks/zoom", kValidation, "staged-young");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, validation_answer("staged-young"));
  r = f.deliver("/api/webhooks/zoom", kStarted, "staged-young");
  // An event signed with a staged secret gets an answer but is not stored.
  EXPECT_EQ(r.body, R"({"received":false})");
  r = f.deliver("/api/webhooks/zoom", kValidation, "staged-old");
  EXPECT_EQ(r.status, 401);
  // The per-connection address never tries staged secrets.
  r = f.deliver("/api/webhooks/zoom/conn-1", kValidation, "staged-young");
  EXPECT_EQ(r.status, 401);
  EXPECT_TRUE(f.inbox().empty());
  // Answering validation neither consumes nor removes staged items.
  EXPECT_EQ(f.items("webhook_pending").size(), 2u);
}

TEST(WebhookReceivers, StagedItemsThatDoNotOpenAreSkipped) {
  WebhookFixture f;
  auto tx = f.write();
  // Item a holds a secret that does not open, b has none, and c has a sealed secret x but a
  // created_at written as a floating-point number; the scan must go past all three, and a request
  // signed with x still gets 401.
  f.expect(put_json_item(tx, "webhook_pending", "a",
                         {{"id", "a"}, {"created_at", f.now->load()}, {"secret", "v1:zz"}}));
  f.expect(put_json_item(tx, "webhook_pending", "b", {{"id", "b"}, {"created_at", f.now->load()}}));
  f.expect(put_json_item(
      tx, "webhook_pending", "c",
      {{"id", "c"}, {"created_at", 1.8e9}, {"secret", seal_secret(*f.state.vault, "x")}}));
  f.expect(tx.commit());
  stage(f, {{"staged-good", 0}});
  EXPECT_EQ(f.deliver("/api/webhooks/zoom", kValidation, "staged-good").status, 200);
  EXPECT_EQ(f.deliver("/api/webhooks/zoom", kValidation, "x").status, 401);
}

TEST(WebhookReceivers, PracticeModeRefusesBeforeLookingAtTheSignature) {
  // Practice mode refuses both addresses with 400 even for a correctly signed event.
  WebhookFixture f(AppMode::demo);
  for (std::string path : {"/api/webhooks/zoom", "/api/webhooks/zoom/conn-1"}) {
    auto r = f.deliver(path, kStarted);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error_of(r), "Webhook tidak aktif pada mode latihan");
  }
  EXPECT_TRUE(f.inbox().empty());
}

}  // namespace
}  // namespace tavro::test
