/*
 * Tests the push HTTP routes through PushFixture's router: the VAPID key route, subscribe, read,
 * preference change, delete and test send. Requests go in through call(), answers are parsed as
 * JSON, and the store is checked directly for the VAPID setting record and the subscription
 * records. Subscriptions are keyed by the SHA-256 hex of their endpoint, so posting the same
 * endpoint again updates one record. A stored key pair that cannot be opened is replaced, and
 * every stored subscription is removed along with it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/digest.hpp"
#include "push/vapid_keys.hpp"
#include "push_fixture.hpp"
#include "records/json.hpp"
#include "store/items.hpp"
#include "store/write_tx.hpp"

namespace tavro::test {
namespace {

using nlohmann::json;

// Dereferences the parse result without a check, so it assumes every answer body is JSON.
json body_of(const Response& r) { return *parse_json(r.body); }

class PushRoutes : public PushFixture {
 protected:
  // Ids of every stored subscription, read straight from the store rather than through a route.
  std::vector<std::string> stored_subscription_ids() {
    std::vector<std::string> ids;
    for (const auto& s : *list_items<Subscription>(*state_.pool, kKindOf<Subscription>))
      ids.push_back(s.id);
    return ids;
  }

  void store_vapid(const VapidRecord& record) {
    auto tx = begin_write(*state_.pool);
    ASSERT_TRUE(put_item(*tx, kSettingKind, kVapidId, record));
    ASSERT_TRUE(tx->commit());
  }

  // A bare subscription with only id and endpoint, enough to see whether a key change removes it.
  void store_subscription(const std::string& id) {
    Subscription s;
    s.id = id;
    s.endpoint = "https://push.example.net/" + id;
    auto tx = begin_write(*state_.pool);
    ASSERT_TRUE(put_item(*tx, kKindOf<Subscription>, id, s));
    ASSERT_TRUE(tx->commit());
  }

  Browser browser_;
};

// The public key is the 65-byte uncompressed point in unpadded base64url: 87 characters, starting
// with 'B' because the point's first byte is 0x04. The private scalar is stored only sealed, with
// a "v1:" prefix. A second call answers the same key and leaves the sealed text untouched.
TEST_F(PushRoutes, KeyIsCreatedOnceSealedAndAnsweredUnchangedAfterwards) {
  auto first = call("GET", "/api/push/key");
  ASSERT_EQ(first.status, 200) << first.body;
  std::string key = body_of(first)["public_key"];
  EXPECT_EQ(key.size(), 87u);
  EXPECT_EQ(key.front(), 'B');
  auto stored = get_item<VapidRecord>(*state_.pool, kSettingKind, kVapidId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->public_key, key);
  EXPECT_TRUE(stored->private_key.starts_with("v1:"));
  EXPECT_EQ(stored->private_key.size(), 146u);
  // The sealed scalar belongs to the published point.
  auto keys = vapid_keys_from_record(*state_.vault, *stored);
  ASSERT_TRUE(keys);
  EXPECT_EQ(base64url_encode(p256_public_point(keys->key.get())), key);

  auto second = call("GET", "/api/push/key");
  EXPECT_EQ(body_of(second)["public_key"], key);
  EXPECT_EQ(get_item<VapidRecord>(*state_.pool, kSettingKind, kVapidId)->private_key,
            stored->private_key);
}

// Each case keeps the good public key but stores an unusable private key. The cases are: sealed
// under another vault, decoding to 31 or 33 bytes, padded, a zero scalar, or not sealed. Each time
// the route answers a new public key, and the subscription stored just before is gone.
TEST_F(PushRoutes, AnUnusableStoredPairIsReplacedAndTakesEverySubscriptionAlong) {
  auto fresh = vapid_keys(state_);
  ASSERT_TRUE(fresh);
  VapidRecord good = *get_item<VapidRecord>(*state_.pool, kSettingKind, kVapidId);
  const Vault other = vault_of(9);
  struct Case {
    std::string name;
    std::string private_key;
  };
  const std::vector<Case> cases = {
      {"sealed under another server key", seal_secret(other, "AAAA")},
      {"31 bytes", seal_secret(*state_.vault, base64url_encode(std::vector<std::uint8_t>(31, 1)))},
      {"33 bytes", seal_secret(*state_.vault, base64url_encode(std::vector<std::uint8_t>(33, 1)))},
      {"padded",
       seal_secret(*state_.vault, base64url_encode(std::vector<std::uint8_t>(32, 1)) + "=")},
      {"zero scalar",
       seal_secret(*state_.vault, base64url_encode(std::vector<std::uint8_t>(32, 0)))},
      {"not sealed", "plain"},
  };
  for (const auto& c : cases) {
    store_vapid({good.public_key, c.private_key});
    store_subscription("sub-a");
    auto r = call("GET", "/api/push/key");
    ASSERT_EQ(r.status, 200) << c.name;
    EXPECT_NE(body_of(r)["public_key"], good.public_key) << c.name;
    EXPECT_TRUE(stored_subscription_ids().empty()) << c.name;
  }
  // A body that is no VapidRecord at all.
  {
    // A record that does not even parse as a VapidRecord is replaced the same way.
    auto tx = begin_write(*state_.pool);
    ASSERT_TRUE(put_item_text(*tx, kSettingKind, kVapidId, "{\"public_key\":1}"));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(call("GET", "/api/push/key").status, 200);
  EXPECT_TRUE(get_item<VapidRecord>(*state_.pool, kSettingKind, kVapidId).has_value());
}

// The route does not check the stored public key against the sealed scalar: a mismatched one is
// answered as stored and the subscriptions stay.
TEST_F(PushRoutes, AStoredPublicKeyIsAnsweredAsStoredEvenWhenItIsAnotherKeys) {
  ASSERT_TRUE(vapid_keys(state_));
  VapidRecord record = *get_item<VapidRecord>(*state_.pool, kSettingKind, kVapidId);
  record.public_key = base64url_encode(p256_public_point(p256_generate_key().get()));
  store_vapid(record);
  store_subscription("sub-a");
  EXPECT_EQ(body_of(call("GET", "/api/push/key"))["public_key"], record.public_key);
  EXPECT_EQ(stored_subscription_ids(), std::vector<std::string>{"sub-a"});
}

// Six threads race to create the first pair, and each must come back with the one that ended up
// stored. A thread whose call failed leaves an empty string, which also fails the comparison.
TEST_F(PushRoutes, SimultaneousFirstCallsEndWithOnePair) {
  std::vector<std::string> keys(6);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    threads.emplace_back([&, i] {
      auto k = vapid_keys(state_);
      if (k) keys[i] = k->public_key;
    });
  }
  for (auto& t : threads) t.join();
  const std::string stored =
      get_item<VapidRecord>(*state_.pool, kSettingKind, kVapidId)->public_key;
  for (const auto& k : keys) EXPECT_EQ(k, stored);
}

TEST_F(PushRoutes, PracticeModeRefusesKeyAndSubscribeAndCreatesNoPair) {
  state_.mode = AppMode::demo;
  auto key = call("GET", "/api/push/key");
  EXPECT_EQ(key.status, 400);
  EXPECT_EQ(body_of(key)["error"], "Notifikasi tidak aktif pada mode latihan");
  // The subscribe body is otherwise valid, so this 400 comes from the mode; is_not_found below
  // confirms no pair was stored.
  auto sub = call("POST", "/api/push/subscriptions", subscribe_body(browser_, push_.endpoint()));
  EXPECT_EQ(sub.status, 400);
  EXPECT_EQ(body_of(sub)["error"], "Notifikasi tidak aktif pada mode latihan");
  EXPECT_TRUE(is_not_found(get_item_text(*state_.pool, kSettingKind, kVapidId).error()));
  // The body is read before the mode is looked at.
  EXPECT_EQ(call("POST", "/api/push/subscriptions", "{").status, 400);
  EXPECT_EQ(call("POST", "/api/push/subscriptions", "{}").status, 422);
}

// The first subscribe answers the id and the default preferences: all on, with a 10-minute
// reminder. A second post to the same endpoint 500 s later, with new keys, label and prefs, leaves
// one record: created_at stays kNow and the rest takes the later values.
TEST_F(PushRoutes, SubscribeStoresOnePerEndpointKeepingTheFirstTimeAndTheLastChoices) {
  const std::string endpoint = push_.endpoint("/push/one");
  auto first = call("POST", "/api/push/subscriptions",
                    subscribe_body(browser_, endpoint, R"(,"label":"Chrome di Windows")"));
  ASSERT_EQ(first.status, 200) << first.body;
  const std::string id = sha256_hex(endpoint);
  EXPECT_EQ(first.body,
            R"({"id":")" + id +
                R"(","prefs":{"live":true,"problems":true,"requests":true,"soon_minutes":10}})");
  set_now(kNow + 500);
  Browser renewed;
  auto second = call(
      "POST", "/api/push/subscriptions",
      subscribe_body(
          renewed, endpoint,
          R"(,"label":"Firefox di Linux","prefs":{"soon_minutes":30,"live":false,"requests":true,"problems":false})"));
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(stored_subscription_ids(), std::vector<std::string>{id});
  auto stored = *get_item<Subscription>(*state_.pool, kKindOf<Subscription>, id);
  EXPECT_EQ(stored.created_at, kNow);
  EXPECT_EQ(stored.label, "Firefox di Linux");
  EXPECT_EQ(stored.p256dh, renewed.p256dh());
  EXPECT_EQ(stored.prefs, (Prefs{30, false, true, false}));

  auto read = call("GET", "/api/push/subscriptions/" + id);
  ASSERT_EQ(read.status, 200);
  // The read answer holds id, preferences, label and created_at, and neither endpoint nor keys.
  EXPECT_EQ(
      body_of(read),
      (json{{"id", id},
            {"prefs",
             json{{"soon_minutes", 30}, {"live", false}, {"requests", true}, {"problems", false}}},
            {"label", "Firefox di Linux"},
            {"created_at", kNow}}));
}

// Each case spoils one field of a valid body, and none may store anything. Endpoints must be
// lower-case https with a host, no user info, and at most 1000 bytes. auth must decode to exactly
// 16 bytes and p256dh to a point on P-256, both unpadded. The reminder must be one of the listed
// minute counts.
TEST_F(PushRoutes, SubscribeRefusals) {
  const std::string ok_auth = browser_.auth_text();
  PKey other = p256_generate_key();
  P256Point off_curve = p256_public_point(other.get());
  // Flipping the low bit of the last byte changes y by one, which leaves the point off the curve.
  off_curve[64] ^= 1;
  struct Case {
    std::string name;
    std::string endpoint;
    std::string p256dh;
    std::string auth;
    std::string extra;
    std::string error;
  };
  const std::string good = push_.endpoint();
  const std::string bad_endpoint = "Endpoint push tidak valid";
  const std::string bad_keys = "Kunci langganan push tidak valid";
  const std::string bad_minutes = "Pengingat harus 0, 5, 10, 15, 30, atau 60 menit";
  const std::vector<Case> cases = {
      {"http", "http://push.example.net/x", browser_.p256dh(), ok_auth, "", bad_endpoint},
      {"capitals", "HTTPS://push.example.net/x", browser_.p256dh(), ok_auth, "", bad_endpoint},
      {"1001 bytes", "https://push.example.net/" + std::string(1001 - 25, 'a'), browser_.p256dh(),
       ok_auth, "", bad_endpoint},
      {"scheme alone", "https://", browser_.p256dh(), ok_auth, "", bad_endpoint},
      {"user info", "https://user:pw@push.example.net/x", browser_.p256dh(), ok_auth, "",
       bad_endpoint},
      {"auth 15 bytes", good, browser_.p256dh(), base64url_encode(std::vector<std::uint8_t>(15, 1)),
       "", bad_keys},
      {"auth 17 bytes", good, browser_.p256dh(), base64url_encode(std::vector<std::uint8_t>(17, 1)),
       "", bad_keys},
      {"auth padded", good, browser_.p256dh(), ok_auth + "==", "", bad_keys},
      {"p256dh off the curve", good, base64url_encode(off_curve), ok_auth, "", bad_keys},
      {"p256dh padded", good, browser_.p256dh() + "=", ok_auth, "", bad_keys},
      {"20 minutes", good, browser_.p256dh(), ok_auth,
       R"(,"prefs":{"soon_minutes":20,"live":true,"requests":true,"problems":true})", bad_minutes},
      {"-5 minutes", good, browser_.p256dh(), ok_auth,
       R"(,"prefs":{"soon_minutes":-5,"live":true,"requests":true,"problems":true})", bad_minutes},
  };
  for (const auto& c : cases) {
    std::string body = R"({"endpoint":")" + c.endpoint + R"(","keys":{"p256dh":")" + c.p256dh +
                       R"(","auth":")" + c.auth + R"("})" + c.extra + "}";
    auto r = call("POST", "/api/push/subscriptions", body);
    EXPECT_EQ(r.status, 400) << c.name;
    EXPECT_EQ(body_of(r)["error"], c.error) << c.name;
  }
  EXPECT_TRUE(stored_subscription_ids().empty());
  const std::string longest = "https://push.example.net/" + std::string(1000 - 25, 'a');
  EXPECT_EQ(call("POST", "/api/push/subscriptions", subscribe_body(browser_, longest)).status, 200);
}

// With PUSH_ALLOW_PRIVATE_TARGETS unset, literal loopback, private, link-local, unspecified and
// IPv4-mapped addresses are refused at subscribe, while a public literal passes.
TEST_F(PushRoutes, EndpointsOnLocalAddressesAreRefusedUnlessAllowed) {
  ::unsetenv("PUSH_ALLOW_PRIVATE_TARGETS");
  for (const char* host : {"127.0.0.1", "10.1.2.3", "192.168.1.10", "172.16.0.1", "169.254.169.254",
                           "[::1]", "[fe80::1]", "[fd00::1]", "[::ffff:127.0.0.1]", "0.0.0.0"}) {
    auto r = call("POST", "/api/push/subscriptions",
                  subscribe_body(browser_, std::string("https://") + host + "/push"));
    EXPECT_EQ(r.status, 400) << host;
    EXPECT_EQ(body_of(r)["error"], "Endpoint push tidak valid") << host;
  }
  EXPECT_EQ(
      call("POST", "/api/push/subscriptions", subscribe_body(browser_, "https://203.0.113.9/push"))
          .status,
      200);
  // A name that resolves to loopback passes here and is refused when the message is sent.
  auto local_name =
      call("POST", "/api/push/subscriptions", subscribe_body(browser_, "https://localhost:1/push"));
  ASSERT_EQ(local_name.status, 200);
  auto test =
      call("POST", "/api/push/subscriptions/" + std::string(body_of(local_name)["id"]) + "/test");
  EXPECT_EQ(test.status, 400);
  EXPECT_TRUE(std::string(body_of(test)["error"]).starts_with("Layanan push tidak terjangkau: "))
      << test.body;
}

// The cut counts characters, not bytes: 100 two-byte é keep 80 characters, which is 160 bytes.
// Every case posts the same endpoint, so the last one shows that a missing label overwrites the
// stored one with an empty string.
TEST_F(PushRoutes, LabelsAreCutAfterEightyCharacters) {
  std::string ascii(100, 'a');
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\xC3\xA9";  // é
  struct Case {
    std::string label_json;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {R"(,"label":")" + ascii + "\"", std::string(80, 'a')},
      {R"(,"label":")" + wide + "\"", wide.substr(0, 160)},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto r = call("POST", "/api/push/subscriptions",
                  subscribe_body(browser_, push_.endpoint(), c.label_json));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(
        get_item<Subscription>(*state_.pool, kKindOf<Subscription>, sha256_hex(push_.endpoint()))
            ->label,
        c.stored);
  }
}

// PATCH must carry all four preferences, and nothing else in the record changes. A partial body
// gives 422 and a valid body for an unknown id gives 404. A bad minute count gives 400 even for an
// unknown id, so values are checked before the lookup.
TEST_F(PushRoutes, PreferencesChangeOnlyWithAWholeValidBody) {
  auto created =
      call("POST", "/api/push/subscriptions", subscribe_body(browser_, push_.endpoint()));
  const std::string id = body_of(created)["id"];
  const std::string path = "/api/push/subscriptions/" + id;
  auto before = *get_item<Subscription>(*state_.pool, kKindOf<Subscription>, id);

  auto changed =
      call("PATCH", path, R"({"soon_minutes":60,"live":false,"requests":false,"problems":true})");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(
      body_of(changed),
      (json{
          {"id", id},
          {"prefs",
           json{{"soon_minutes", 60}, {"live", false}, {"requests", false}, {"problems", true}}}}));
  auto after = *get_item<Subscription>(*state_.pool, kKindOf<Subscription>, id);
  before.prefs = Prefs{60, false, false, true};
  EXPECT_EQ(after, before);

  EXPECT_EQ(call("PATCH", path, R"({"soon_minutes":5})").status, 422);
  auto missing = call("PATCH", "/api/push/subscriptions/nobody",
                      R"({"soon_minutes":5,"live":true,"requests":true,"problems":true})");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(body_of(missing)["error"], "Data tidak ditemukan");
  auto seven = call("PATCH", "/api/push/subscriptions/nobody",
                    R"({"soon_minutes":7,"live":true,"requests":true,"problems":true})");
  EXPECT_EQ(seven.status, 400);
  EXPECT_EQ(body_of(seven)["error"], "Pengingat harus 0, 5, 10, 15, 30, atau 60 menit");
}

// Delete echoes the given id either way, so the answer does not reveal whether the subscription
// existed.
TEST_F(PushRoutes, DeleteAnswersTheSameWhetherOrNotStored) {
  auto created =
      call("POST", "/api/push/subscriptions", subscribe_body(browser_, push_.endpoint()));
  const std::string id = body_of(created)["id"];
  for (const std::string& target : {id, std::string("nobody")}) {
    auto r = call("DELETE", "/api/push/subscriptions/" + target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(body_of(r), (json{{"removed", target}}));
  }
  EXPECT_TRUE(stored_subscription_ids().empty());
  EXPECT_EQ(call("GET", "/api/push/subscriptions/" + id).status, 404);
}

// A successful test send goes out with TTL 300. A 500 answer is reported and keeps the
// subscription; a 410 removes it, after which the same call finds nothing.
TEST_F(PushRoutes, TestNotificationByThePushServicesAnswer) {
  auto created =
      call("POST", "/api/push/subscriptions", subscribe_body(browser_, push_.endpoint()));
  const std::string id = body_of(created)["id"];
  const std::string path = "/api/push/subscriptions/" + id + "/test";

  auto sent = call("POST", path);
  EXPECT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(body_of(sent), (json{{"sent", true}}));
  ASSERT_EQ(push_.deliveries().size(), 1u);
  EXPECT_TRUE(push_.deliveries()[0].vapid_valid) << push_.deliveries()[0].vapid_problem;
  EXPECT_EQ(push_.deliveries()[0].request.headers.first("ttl"), "300");

  push_.answer_with(500);
  auto refused = call("POST", path);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(body_of(refused)["error"], "Layanan push menolak (500)");
  EXPECT_EQ(stored_subscription_ids(), std::vector<std::string>{id});

  push_.answer_with(410);
  auto gone = call("POST", path);
  EXPECT_EQ(gone.status, 400);
  EXPECT_EQ(body_of(gone)["error"],
            "Langganan perangkat ini sudah tidak berlaku. Aktifkan ulang notifikasi");
  EXPECT_TRUE(stored_subscription_ids().empty());
  auto again = call("POST", path);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(body_of(again)["error"], "Data tidak ditemukan");
}

// A stored record that fails to parse makes the read a 500 data error. Subscribe overwrites that
// record and sets a fresh created_at of kNow.
TEST_F(PushRoutes, UnreadableStoredSubscriptionIsADataErrorButSubscribeReplacesIt) {
  const std::string endpoint = push_.endpoint();
  const std::string id = sha256_hex(endpoint);
  {
    auto tx = begin_write(*state_.pool);
    ASSERT_TRUE(put_item_text(*tx, kKindOf<Subscription>, id, "{\"id\":3}"));
    ASSERT_TRUE(tx->commit());
  }
  auto read = call("GET", "/api/push/subscriptions/" + id);
  EXPECT_EQ(read.status, 500);
  EXPECT_EQ(body_of(read)["error"], "Format data tidak valid");
  ASSERT_EQ(call("POST", "/api/push/subscriptions", subscribe_body(browser_, endpoint)).status,
            200);
  EXPECT_EQ(get_item<Subscription>(*state_.pool, kKindOf<Subscription>, id)->created_at, kNow);
}

}  // namespace
}  // namespace tavro::test
