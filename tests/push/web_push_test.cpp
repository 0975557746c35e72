/*
 * Drives send_web_push against the local push service that PushFixture provides, then checks each
 * request it records: the JSON payload, the lifetime clamp, the headers, the VAPID claims and the
 * encrypted body header. Each test builds a Subscription from the fixture's browser keys and sends
 * a PushMessage with the VAPID keys loaded once in the constructor. The tests also map reply
 * statuses to outcomes, reject malformed or private-address subscriptions before anything is sent,
 * keep the endpoint out of connection errors, and delete stored subscriptions.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/digest.hpp"
#include "platform/clock.hpp"
#include "push/vapid_keys.hpp"
#include "push/web_push.hpp"
#include "push_fixture.hpp"
#include "records/json.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"

namespace tavro::test {
namespace {

class WebPush : public PushFixture {
 protected:
  // Dereferences the result without checking it, so the fixture's state must already yield VAPID
  // keys.
  WebPush() { keys_ = *vapid_keys(state_); }

  Subscription subscription(const std::string& endpoint) const {
    Subscription s;
    // The id is the SHA-256 hex of the endpoint, so a given endpoint always gives the same id; the
    // delete test relies on that to store and look it up.
    s.id = sha256_hex(endpoint);
    s.endpoint = endpoint;
    s.p256dh = browser_.p256dh();
    s.auth = browser_.auth_text();
    return s;
  }

  // The body holds a line feed so the payload test can check its escaping; the TTL of 300 lies
  // inside the allowed range and passes through unchanged.
  PushMessage message(std::uint64_t ttl = 300) const { return {"A", "B\nC", "/x", "t", ttl}; }

  Browser browser_;
  VapidKeys keys_;
};

TEST_F(WebPush, PayloadKeepsItsMemberOrderAndEscapesTheLineFeed) {
  EXPECT_EQ(push_payload(message()), R"({"title":"A","body":"B\nC","url":"/x","tag":"t"})");
}

TEST_F(WebPush, LifetimeIsLimitedAndSentAsTtlAndTokenExpiry) {
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {
      {0, 60}, {45, 60}, {60, 60}, {3600, 3600}, {86'400, 43'200}};
  for (const auto& [ttl, lifetime] : cases) {
    // Reading the clock on both sides of the send gives a window for the token expiry, because the
    // send reads its own clock at some moment in between.
    const std::int64_t before = system_now_unix();
    auto outcome = send_web_push(message(ttl), subscription(push_.endpoint()), keys_);
    const std::int64_t after = system_now_unix();
    ASSERT_EQ(outcome.result, PushResult::sent) << outcome.error;
    const auto d = push_.deliveries().back();
    EXPECT_TRUE(d.vapid_valid) << d.vapid_problem;
    EXPECT_EQ(d.request.headers.first("ttl"), std::to_string(lifetime));
    // The token's exp claim must be the send time plus the same clamped lifetime as the ttl
    // header, so for TTL 86400 it lies between before+43200 and after+43200.
    const std::int64_t exp = d.claims["exp"];
    EXPECT_GE(exp, before + static_cast<std::int64_t>(lifetime)) << ttl;
    EXPECT_LE(exp, after + static_cast<std::int64_t>(lifetime)) << ttl;
  }
}

TEST_F(WebPush, RequestCarriesTheCodingTheKeyAndOnlyTheOriginAsAudience) {
  // The path and query must reach the service unchanged as the request target, while the audience
  // claim keeps only the scheme and host.
  auto outcome = send_web_push(message(), subscription(push_.endpoint("/wp/abc?x=1")), keys_);
  ASSERT_EQ(outcome.result, PushResult::sent) << outcome.error;
  const auto d = push_.deliveries().back();
  EXPECT_EQ(d.request.method, "POST");
  EXPECT_EQ(d.request.target, "/wp/abc?x=1");
  EXPECT_EQ(d.request.headers.first("content-encoding"), "aes128gcm");
  EXPECT_EQ(d.request.headers.first("content-type"), "application/octet-stream");
  EXPECT_FALSE(d.request.headers.has("urgency"));
  EXPECT_FALSE(d.request.headers.has("topic"));
  EXPECT_EQ(d.public_key, keys_.public_key);
  EXPECT_EQ(d.claims["aud"], "https://127.0.0.1");  // the endpoint names a port; aud does not
  EXPECT_EQ(d.claims["sub"], vapid_subject());
  EXPECT_TRUE(std::string(d.claims["sub"]).starts_with("mailto:"));
  // salt, record size 4096, key id of 65 bytes: the sender's fresh public point.
  ASSERT_GT(d.request.body.size(), 86u);
  EXPECT_EQ(d.request.body.substr(16, 5), std::string("\x00\x00\x10\x00\x41", 5));
  // The key id starts at offset 21 (16+4+1), and its first byte marks an uncompressed point.
  EXPECT_EQ(d.request.body[21], '\x04');
}

TEST_F(WebPush, EverySaltAndSenderKeyIsFresh) {
  ASSERT_EQ(send_web_push(message(), subscription(push_.endpoint()), keys_).result,
            PushResult::sent);
  ASSERT_EQ(send_web_push(message(), subscription(push_.endpoint()), keys_).result,
            PushResult::sent);
  auto d = push_.deliveries();
  ASSERT_EQ(d.size(), 2u);
  // Two sends of the same message must differ in the salt (bytes 0 to 15) and in the sender key
  // (bytes 21 to 85).
  EXPECT_NE(d[0].request.body.substr(0, 16), d[1].request.body.substr(0, 16));
  EXPECT_NE(d[0].request.body.substr(21, 65), d[1].request.body.substr(21, 65));
}

TEST_F(WebPush, VapidSubjectComesFromTheEnvironmentAtEveryCall) {
  ::setenv("VAPID_SUBJECT", "", 1);
  // An empty VAPID_SUBJECT is not replaced by a default. It is sent as an empty sub claim, which
  // shows the variable is read at each send.
  ASSERT_EQ(send_web_push(message(), subscription(push_.endpoint()), keys_).result,
            PushResult::sent);
  EXPECT_EQ(push_.deliveries().back().claims["sub"], "");
  ::setenv("VAPID_SUBJECT", "mailto:it@kantor.id", 1);
  ASSERT_EQ(send_web_push(message(), subscription(push_.endpoint()), keys_).result,
            PushResult::sent);
  EXPECT_EQ(push_.deliveries().back().claims["sub"], "mailto:it@kantor.id");
  ::unsetenv("VAPID_SUBJECT");
}

TEST_F(WebPush, OutcomeByStatus) {
  const std::vector<std::pair<std::uint16_t, PushResult>> cases = {
      {201, PushResult::sent},  {200, PushResult::sent},   {404, PushResult::gone},
      {410, PushResult::gone},  {429, PushResult::failed}, {400, PushResult::failed},
      {413, PushResult::failed}};
  for (const auto& [status, result] : cases) {
    // The fixture's service is told which status to answer with before each send, so every case
    // sees its own status.
    push_.answer_with(status);
    auto outcome = send_web_push(message(), subscription(push_.endpoint()), keys_);
    EXPECT_EQ(outcome.result, result) << status;
    if (result == PushResult::failed) {
      // Every failed status puts its number into the error text. 429 counts as failed, not gone,
      // so only 404 and 410 mark a subscription gone.
      EXPECT_EQ(outcome.error, "Layanan push menolak (" + std::to_string(status) + ")");
    } else {
      EXPECT_EQ(outcome.error, "");
    }
  }
}

TEST_F(WebPush, MalformedSubscriptionsFailBeforeAnythingIsSent) {
  struct Case {
    std::string name;
    Subscription s;
    std::string description;
  };
  // Starts from a valid subscription and changes one field, so each case fails for that one reason
  // only.
  auto with = [&](auto change) {
    Subscription s = subscription(push_.endpoint());
    change(s);
    return s;
  };
  // An auth secret must decode to exactly 16 bytes, so 15 and 17 are refused. A p256dh with base64
  // padding, an endpoint without a scheme or host, and a plain http endpoint are refused too.
  // Cases with an empty description check only the common prefix of the error.
  const std::vector<Case> cases = {
      {"auth 15",
       with([](Subscription& s) { s.auth = base64url_encode(std::vector<std::uint8_t>(15, 1)); }),
       ""},
      {"auth 17",
       with([](Subscription& s) { s.auth = base64url_encode(std::vector<std::uint8_t>(17, 1)); }),
       ""},
      {"p256dh padded", with([](Subscription& s) { s.p256dh += "="; }), ""},
      {"no scheme", with([](Subscription& s) { s.endpoint = "push.example.net/x"; }),
       "missing scheme in endpoint"},
      {"no host", with([](Subscription& s) { s.endpoint = "https://"; }),
       "missing host in endpoint"},
      {"plain http", with([](Subscription& s) { s.endpoint = "http://127.0.0.1:1/x"; }), ""},
  };
  for (const auto& c : cases) {
    auto outcome = send_web_push(message(), c.s, keys_);
    EXPECT_EQ(outcome.result, PushResult::failed) << c.name;
    EXPECT_TRUE(outcome.error.starts_with("Langganan tidak valid: ")) << c.name << outcome.error;
    if (!c.description.empty()) {
      EXPECT_EQ(outcome.error, "Langganan tidak valid: " + c.description) << c.name;
    }
  }
  // None of the malformed cases reached the service.
  EXPECT_TRUE(push_.deliveries().empty());
}

TEST_F(WebPush, NoAnswerFailsWithoutNamingTheEndpoint) {
  // A port that was just closed: the connection is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Binding port 0 on loopback lets the system pick a free port; reading it back and then closing
  // the socket leaves a port that refuses connections.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  const std::string endpoint =
      "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/secret-device-path";
  // The send fails at connect time. The error must name neither the host nor the device path from
  // the endpoint.
  auto outcome = send_web_push(message(), subscription(endpoint), keys_);
  EXPECT_EQ(outcome.result, PushResult::failed);
  EXPECT_TRUE(outcome.error.starts_with("Layanan push tidak terjangkau: ")) << outcome.error;
  EXPECT_EQ(outcome.error.find("127.0.0.1"), std::string::npos) << outcome.error;
  EXPECT_EQ(outcome.error.find("secret-device-path"), std::string::npos) << outcome.error;
}

TEST_F(WebPush, LoopbackTargetsAreRefusedWithoutTheTestSetting) {
  ::unsetenv("PUSH_ALLOW_PRIVATE_TARGETS");
  // Without the setting, a literal loopback address is refused as an invalid subscription before
  // any connection is made.
  auto literal = send_web_push(message(), subscription(push_.endpoint()), keys_);
  EXPECT_EQ(literal.result, PushResult::failed);
  EXPECT_TRUE(literal.error.starts_with("Langganan tidak valid: ")) << literal.error;
  // A name is judged on the address it resolves to.
  const std::string port = push_.endpoint().substr(std::string("https://127.0.0.1:").size());
  // localhost passes the literal check, is refused once it resolves to loopback, and fails with
  // the unreachable prefix rather than the invalid-subscription one.
  auto named = send_web_push(message(), subscription("https://localhost:" + port), keys_);
  EXPECT_EQ(named.result, PushResult::failed);
  EXPECT_TRUE(named.error.starts_with("Layanan push tidak terjangkau: ")) << named.error;
  EXPECT_TRUE(push_.deliveries().empty());
}

TEST_F(WebPush, DeleteSubscriptionOfAnUnstoredIdSucceeds) {
  Subscription s = subscription(push_.endpoint());
  {
    auto tx = begin_write(*state_.pool);
    ASSERT_TRUE(put_item(*tx, kKindOf<Subscription>, s.id, s));
    ASSERT_TRUE(tx->commit());
  }
  // Deleting an id that was never stored still reports success and leaves other stored
  // subscriptions in place.
  EXPECT_TRUE(delete_subscription(state_, "nobody"));
  EXPECT_TRUE(get_item<Subscription>(*state_.pool, kKindOf<Subscription>, s.id).has_value());
  EXPECT_TRUE(delete_subscription(state_, s.id));
  // After the real id is deleted, a lookup fails with not-found rather than some other error.
  EXPECT_TRUE(
      is_not_found(get_item<Subscription>(*state_.pool, kKindOf<Subscription>, s.id).error()));
}

}  // namespace
}  // namespace tavro::test
