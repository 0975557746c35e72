/*
 * Exercises the connection administration routes through the route table. Creating a connection
 * probes Zoom with the given credentials, seals both secrets in the vault, registers the
 * connection and consumes a matching pending webhook entry. Other tests cover input limits,
 * updates that leave credentials alone unless a new client secret is given, re-tests that store
 * their failure, the audit trail, connections that come from the configuration file, and removal
 * blocked by open meetings. ConnectionRoutesStored creates one connection through the POST route
 * before each test, so its tests depend on creation working. The open-meeting counting rule is
 * also tested on its own.
 */
#include <set>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "connection_fixture.hpp"
#include "core/digest.hpp"
#include "records/host.hpp"
#include "records/meeting.hpp"
#include "store/items.hpp"
#include "store/reservations.hpp"
#include "support/route_call.hpp"
#include "support/stored_ids.hpp"
#include "zoom/connection_registry.hpp"
#include "zoom/connection_routes.hpp"
#include "zoom/connection_store.hpp"
#include "zoom/host_removal.hpp"

namespace tavro::test {
namespace {

// The connection routes behind a stand-in guard that signs every request in as an administrator.
class ConnectionRoutes : public ::testing::Test, public ConnectionFixture {
 protected:
  ConnectionRoutes() {
    // The guard always lets the request through (nullopt) after stamping a fixed actor, so every
    // audit entry written by these routes carries that actor.
    router_.set_guard(Guard::session_admin, [](Request& request, Guard) -> std::optional<Response> {
      request.actor = "Ani (ani@example.id)";
      return std::nullopt;
    });
    register_connection_routes(router_, state);
    router_.check_guards();
  }

  Response call(const std::string& method, const std::string& target,
                const std::string& body = "") {
    return tavro::test::route_call(router_, method, target, body);
  }

  // The padded name and the leading space on client_id check that both are trimmed. account_id and
  // client_secret come from the fake Zoom so the probe succeeds, provided the test also sets
  // zoom.client_id to the trimmed "abcdefgh".
  nlohmann::json good_input() const {
    return {{"name", "  Kantor Pusat "},
            {"account_id", zoom.account_id},
            {"client_id", " abcdefgh"},
            {"client_secret", zoom.client_secret},
            {"webhook_secret", "hook secret"}};
  }

  // at() throws when the body has no "error" member, which fails the test instead of comparing
  // against an empty string.
  std::string error_of(const Response& r) { return nlohmann::json::parse(r.body).at("error"); }

  std::size_t stored_count() { return list_connections(*state.pool)->size(); }
  std::size_t audit_count() { return item_bodies(*state.pool, "audit")->size(); }

  Router router_;
};

TEST_F(ConnectionRoutes, CreateProbesSealsAndRegisters) {
  // Must equal the trimmed client_id from good_input, or the fake Zoom refuses the token request.
  zoom.client_id = "abcdefgh";
  zoom.add_user({{"id", "u1"}, {"email", "a@x.id"}, {"status", "active"}});
  {
    auto tx = begin_write(*state.pool);
    ASSERT_TRUE(put_item(*tx, "webhook_pending", sha256_hex("hook secret"),
                         nlohmann::json::object({{"secret", "x"}})));
    ASSERT_TRUE(tx->commit());
  }
  auto r = call("POST", "/api/connections", good_input().dump());
  ASSERT_EQ(r.status, 200) << r.body;
  const auto view = nlohmann::json::parse(r.body).at("connection");
  // Only the last four characters of the client id are shown, behind a mask.
  EXPECT_EQ(view.at("client_id"), "••••efgh");
  EXPECT_EQ(view.at("name"), "Kantor Pusat");
  EXPECT_EQ(view.at("status"), "connected");
  EXPECT_EQ(view.at("source"), "ui");
  EXPECT_EQ(view.at("has_webhook_secret"), true);
  EXPECT_FALSE(view.contains("client_secret"));
  // Beyond the missing key, the plaintext secret must not appear anywhere in the body.
  EXPECT_EQ(r.body.find(zoom.client_secret), std::string::npos);
  // The value form: keys in byte order, which is how nlohmann writes objects back.
  EXPECT_EQ(r.body, nlohmann::json::parse(r.body).dump());

  const std::string id = view.at("id");
  auto record = get_connection(*state.pool, id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->client_id, "abcdefgh");
  // The stored secret is sealed: it differs from the plaintext but opens back to it through the
  // vault.
  EXPECT_NE(record->client_secret, zoom.client_secret);
  EXPECT_EQ(*open_secret(*state.vault, record->client_secret), zoom.client_secret);
  EXPECT_EQ(*open_secret(*state.vault, record->webhook_secret), "hook secret");
  // The view's user count is the one stored on the record.
  EXPECT_EQ(record->users, view.at("users").get<std::int64_t>());
  EXPECT_TRUE(registry_has_connection(state, id));
  EXPECT_FALSE(get_item_text(*state.pool, "webhook_pending", sha256_hex("hook secret")));

  // The same app again is refused whatever its secret.
  auto again = good_input();
  // The duplicate check is on the app, so a different secret still gets 409, not a new probe
  // result.
  again["client_secret"] = "another-secret";
  auto twice = call("POST", "/api/connections", again.dump());
  EXPECT_EQ(twice.status, 409);
  EXPECT_EQ(error_of(twice),
            "Aplikasi Zoom ini sudah terhubung. Gunakan tombol uji ulang pada koneksi yang ada");
}

// A refused probe answers 400 with the local hint followed by Zoom's own message, and leaves no
// connection, audit entry or registry entry behind.
TEST_F(ConnectionRoutes, WrongSecretStoresNothing) {
  auto input = good_input();
  input["client_secret"] = "wrong-secret";
  auto r = call("POST", "/api/connections", input.dump());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_of(r),
            "Client ID atau Client Secret salah. Salin ulang dari halaman App Credentials aplikasi "
            "Server-to-Server OAuth (Zoom: Invalid client_id or client_secret)");
  EXPECT_EQ(stored_count(), 0u);
  EXPECT_EQ(audit_count(), 0u);
  // The registry is read under its shared lock, as any reader of its connections must be.
  std::shared_lock lock(state.zoom->registry.mutex);
  EXPECT_TRUE(state.zoom->registry.connections.empty());
}

TEST_F(ConnectionRoutes, InputRules) {
  struct Case {
    const char* field;
    std::string value;
    std::string error;  // empty: passes the checks (and then the probe fails on a wrong value)
  };
  const std::string name_error = "Nama koneksi wajib diisi (maks. 80 karakter)";
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += "é";
  const std::vector<Case> cases = {
      {"name", "   ", name_error},
      {"name", eighty + "é", name_error},
      {"account_id", "ab cd", "Account ID tidak valid"},
      {"account_id", "abc", "Account ID tidak valid"},
      {"client_id", "ab\u00a0cd", "Client ID tidak valid"},
      {"client_id", std::string(201, 'x'), "Client ID tidak valid"},
      {"client_secret", "", "Client Secret tidak valid"},
      {"webhook_secret", std::string(201, 'w'), "Secret token webhook terlalu panjang"},
  };
  for (const auto& c : cases) {
    auto input = good_input();
    input[c.field] = c.value;
    auto r = call("POST", "/api/connections", input.dump());
    EXPECT_EQ(r.status, 400) << c.field;
    EXPECT_EQ(error_of(r), c.error) << c.field;
  }
  // Limits that pass: 80 two-byte characters, 200-byte credentials and webhook secret.
  zoom.client_id = std::string(200, 'c');
  auto input = good_input();
  input["name"] = eighty;
  // The surrounding spaces are trimmed, so the id that is checked and probed is exactly 200 bytes.
  input["client_id"] = "  " + zoom.client_id + " ";
  // A 200-byte webhook secret with an inside space passes; only its length is limited.
  input["webhook_secret"] = std::string(100, 'w') + " " + std::string(99, 'w');
  auto r = call("POST", "/api/connections", input.dump());
  EXPECT_EQ(r.status, 200) << r.body;

  // In demo mode creation is refused before any check against Zoom.
  state.mode = AppMode::demo;
  auto practice = call("POST", "/api/connections", good_input().dump());
  EXPECT_EQ(practice.status, 400);
  EXPECT_EQ(error_of(practice),
            "Mode latihan tidak terhubung ke Zoom. Jalankan backend dengan APP_MODE=live untuk "
            "menghubungkan akun asli");
  EXPECT_EQ(call("POST", "/api/connections", "{").status, 400);
  EXPECT_EQ(call("DELETE", "/api/connections/none").status, 400);
}

// Builds on ConnectionRoutes with one connection created through the route; if creation fails, the
// at() calls throw and every test here fails.
class ConnectionRoutesStored : public ConnectionRoutes {
 protected:
  ConnectionRoutesStored() {
    zoom.client_id = "abcdefgh";
    auto r = call("POST", "/api/connections", good_input().dump());
    id_ = nlohmann::json::parse(r.body).at("connection").at("id");
  }
  std::string id_;
};

TEST_F(ConnectionRoutesStored, UpdateAndTest) {
  // Without a new client secret the credentials stay and nothing is probed.
  const auto tokens_before = zoom.token_requests();
  // Without client_secret, the account_id and client_id in the body are ignored: only the name
  // changes and no token is requested.
  auto r = call("PATCH", "/api/connections/" + id_,
                R"({"name":"Baru","account_id":"other-account","client_id":"zzzzzzzz"})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(zoom.token_requests(), tokens_before);
  auto record = get_connection(*state.pool, id_);
  EXPECT_EQ(record->name, "Baru");
  EXPECT_EQ(record->account_id, zoom.account_id);

  // An empty webhook secret clears it.
  r = call("PATCH", "/api/connections/" + id_, R"({"name":"Baru","webhook_secret":""})");
  EXPECT_EQ(nlohmann::json::parse(r.body)["connection"]["has_webhook_secret"], false);

  // A wrong new secret is refused and changes nothing.
  r = call(
      "PATCH", "/api/connections/" + id_,
      R"({"name":"X","account_id":"acc-1","client_id":"abcdefgh","client_secret":"nope-nope"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(get_connection(*state.pool, id_)->name, "Baru");

  r = call("POST", "/api/connections/" + id_ + "/test");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(nlohmann::json::parse(r.body)["connection"]["status"], "connected");
  // One operation item is stored at this point.
  EXPECT_EQ(item_bodies(*state.pool, "operation")->size(), 1u);

  // Zoom now refuses the stored secret: the test answers 200 with the failure stored.
  zoom.client_secret = "rotated";
  r = call("POST", "/api/connections/" + id_ + "/test");
  ASSERT_EQ(r.status, 200);
  const auto view = nlohmann::json::parse(r.body)["connection"];
  EXPECT_EQ(view["status"], "error");
  EXPECT_NE(view["error"].get<std::string>().find("Client Secret salah"), std::string::npos);

  // A missing connection gives 404 on update but 400 with the registry text on test, because test
  // reads the registry rather than the store.
  EXPECT_EQ(call("PATCH", "/api/connections/missing", R"({"name":"A"})").status, 404);
  auto none = call("POST", "/api/connections/missing/test");
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(error_of(none), "Koneksi akun Zoom belum tersedia; hubungkan ulang akun ini");
}

// Every change an administrator makes to a connection leaves one entry in their name.
TEST_F(ConnectionRoutesStored, AuditTrailOfEveryChange) {
  // Read before the rename, because the creation entry's detail carries the original name and this
  // user count.
  const auto users = get_connection(*state.pool, id_)->users;
  ASSERT_EQ(call("PATCH", "/api/connections/" + id_, R"({"name":"Cabang"})").status, 200);
  ASSERT_EQ(call("POST", "/api/connections/" + id_ + "/test").status, 200);
  zoom.client_secret = "rotated";
  ASSERT_EQ(call("POST", "/api/connections/" + id_ + "/test").status, 200);
  ASSERT_EQ(call("DELETE", "/api/connections/" + id_).status, 200);

  // A multiset keyed on action, detail and actor, so a doubled entry or a lost one fails the
  // comparison. Entries after the rename carry the new name, and the failed test is audited too.
  std::multiset<std::string> entries;
  for (const auto& a : *list_json_items(*state.pool, "audit")) {
    entries.insert(a.value("action", "") + "|" + a.value("detail", "") + "|" +
                   a.value("actor", ""));
  }
  const std::string actor = "|Ani (ani@example.id)";
  EXPECT_EQ(
      entries,
      (std::multiset<std::string>{
          "Akun Zoom terhubung|Kantor Pusat (" + std::to_string(users) + " pengguna aktif)" + actor,
          "Koneksi Zoom diperbarui|Cabang" + actor, "Koneksi Zoom diuji|Cabang" + actor,
          "Uji koneksi Zoom gagal|Cabang" + actor, "Koneksi Zoom dihapus|Cabang" + actor}));
}

TEST_F(ConnectionRoutesStored, FileConnectionsKeepTheirCredentials) {
  Connection c;
  c.id = "file-1";
  c.account_id = "acc-f";
  c.client_id = "client-f";
  c.client_secret = "secret-f";
  // File connections hold their credentials in plain fields and are stored through their own path,
  // not the POST route.
  ASSERT_TRUE(store_file_connections(state, {c}));
  // Any webhook_secret, even an empty one, counts as a credential change and is refused; a
  // name-only patch is accepted.
  auto r = call("PATCH", "/api/connections/file-1", R"({"name":"A","webhook_secret":""})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_of(r), "Kredensial koneksi ini dikelola melalui berkas konfigurasi server");
  EXPECT_EQ(call("PATCH", "/api/connections/file-1", R"({"name":"A"})").status, 200);
  auto removal = call("DELETE", "/api/connections/file-1");
  EXPECT_EQ(removal.status, 400);
  EXPECT_EQ(
      error_of(removal),
      "Koneksi ini dikelola melalui berkas konfigurasi server; hapus dari berkas lalu restart "
      "backend");
}

// Builds a one-hour meeting ending at end_at, with app source and scheduled execution unless the
// caller gives others.
Meeting meeting(std::string id, std::string host, std::string status, std::int64_t end_at,
                std::string source = "app", std::string execution = "scheduled") {
  Meeting m;
  m.id = std::move(id);
  m.input.host_id = std::move(host);
  m.input.start_at = end_at - 3600;
  m.input.end_at = end_at;
  m.status = Word<MeetingStatus>(status);
  m.source = Word<MeetingSource>(source);
  m.execution = Word<MeetingExecution>(execution);
  return m;
}

// From the cases: confirmed meetings count only while their end is still ahead, unless execution
// is live. External meetings never count. Pending, updating and cancelling count whatever their
// time, cancelled never does, and meetings of hosts outside the list or an empty list give 0.
TEST(HostOpenMeetings, Rules) {
  const std::int64_t now = 1'000'000;
  const std::vector<std::string> hosts = {"h1"};
  struct Case {
    Meeting m;
    bool open;
  };
  const std::vector<Case> cases = {
      {meeting("a", "h1", "confirmed", now + 60), true},
      {meeting("b", "h1", "confirmed", now - 60), false},
      {meeting("c", "h1", "confirmed", now - 60, "app", "live"), true},
      {meeting("d", "h1", "confirmed", now + 60, "external"), false},
      {meeting("e", "h1", "pending", now - 9999), true},
      {meeting("f", "h1", "updating", now - 9999), true},
      {meeting("g", "h1", "cancelling", now - 9999), true},
      {meeting("h", "h1", "cancelled", now + 60), false},
      {meeting("i", "h2", "pending", now + 60), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_host_open_meetings({c.m}, hosts, now), c.open ? 1u : 0u) << c.m.id;
  }
  EXPECT_EQ(count_host_open_meetings({cases[0].m}, {}, now), 0u);
}

TEST_F(ConnectionRoutesStored, RemoveConnection) {
  Host host;
  host.id = "h1";
  host.connection_id = id_;
  Host other = host;
  other.id = "h2";
  other.connection_id = "elsewhere";
  // Uses the fixture's clock so the meeting times line up with the route's notion of now.
  const std::int64_t now = this->now->load();
  {
    auto tx = begin_write(*state.pool);
    ASSERT_TRUE(put_item(*tx, "host", host.id, host));
    ASSERT_TRUE(put_item(*tx, "host", other.id, other));
    // Of h1's three meetings only m1 (future, confirmed, app) is open: m2 has ended and m3 is
    // external. So the refusal counts 1.
    ASSERT_TRUE(put_item(*tx, "meeting", "m1", meeting("m1", "h1", "confirmed", now + 86400)));
    ASSERT_TRUE(put_item(*tx, "meeting", "m2", meeting("m2", "h1", "confirmed", now - 86400)));
    ASSERT_TRUE(
        put_item(*tx, "meeting", "m3", meeting("m3", "h1", "confirmed", now + 60, "external")));
    ASSERT_TRUE(put_json_item(*tx, "live_block", "b1", {{"id", "b1"}, {"host_id", "h1"}}));
    ASSERT_TRUE(put_json_item(*tx, "live_block", "b2", {{"id", "b2"}, {"host_id", "h2"}}));
    ASSERT_TRUE(tx->commit());
  }
  auto refused = call("DELETE", "/api/connections/" + id_);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(error_of(refused),
            "Masih ada 1 meeting mendatang atau sedang diproses pada akun ini. Batalkan atau "
            "pindahkan dulu");
  EXPECT_TRUE(get_connection(*state.pool, id_));

  {
    auto tx = begin_write(*state.pool);
    // Cancelling m1 leaves no open meeting, so the next delete goes through.
    auto m1 = meeting("m1", "h1", "cancelled", now + 86400);
    ASSERT_TRUE(put_item(*tx, "meeting", "m1", m1));
    ASSERT_TRUE(tx->commit());
  }
  // Removal takes this connection's host h1 with its external meeting m3 and its live block b1. It
  // keeps app meetings m1 and m2 and everything of h2 on the other connection.
  auto r = call("DELETE", "/api/connections/" + id_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, nlohmann::json({{"removed", id_}}).dump());
  EXPECT_FALSE(get_connection(*state.pool, id_));
  EXPECT_FALSE(registry_has_connection(state, id_));
  EXPECT_FALSE(get_item_text(*state.pool, "host", "h1"));
  EXPECT_TRUE(get_item_text(*state.pool, "host", "h2"));
  EXPECT_TRUE(get_item_text(*state.pool, "meeting", "m1"));
  EXPECT_TRUE(get_item_text(*state.pool, "meeting", "m2"));
  EXPECT_FALSE(get_item_text(*state.pool, "meeting", "m3"));
  EXPECT_FALSE(get_item_text(*state.pool, "live_block", "b1"));
  EXPECT_TRUE(get_item_text(*state.pool, "live_block", "b2"));
  EXPECT_EQ(call("DELETE", "/api/connections/" + id_).status, 404);
}

}  // namespace
}  // namespace tavro::test
