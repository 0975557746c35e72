// Listing a connection's Zoom users and turning them into hosts, through the route table, a real
// database and the fake Zoom on loopback.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "connection_fixture.hpp"
#include "records/host.hpp"
#include "records/operation.hpp"
#include "store/items.hpp"
#include "support/damaged_item.hpp"
#include "support/program_runner.hpp"
#include "support/route_call.hpp"
#include "zoom/connection_routes.hpp"

namespace tavro::test {
namespace {

// The same always-pass admin guard as the connection routes tests. put_zoom_client registers the
// fixture's connection, which these tests address as conn-1, while conn-x stays unregistered.
class ConnectionUsers : public ::testing::Test, public ConnectionFixture {
 protected:
  ConnectionUsers() {
    router_.set_guard(Guard::session_admin, [](Request& request, Guard) -> std::optional<Response> {
      request.actor = "Ani (ani@example.id)";
      return std::nullopt;
    });
    register_connection_routes(router_, state);
    router_.check_guards();
    put_zoom_client(state, connection());
  }

  Response call(const std::string& method, const std::string& target,
                const std::string& body = "") {
    return tavro::test::route_call(router_, method, target, body);
  }

  Response list() { return call("GET", "/api/connections/conn-1/users"); }
  // Wraps the selection as {"users": ids}; the connection defaults to the registered one.
  Response add(const nlohmann::json& ids, const std::string& connection = "conn-1") {
    return call("POST", "/api/connections/" + connection + "/users",
                nlohmann::json{{"users", ids}}.dump());
  }

  static std::string error_of(const Response& r) {
    return nlohmann::json::parse(r.body).at("error");
  }

  // Users u1..uN named "User i", with the given meeting capacity in their settings.
  void add_users(int count, std::int64_t capacity = 300) {
    for (int i = 1; i <= count; ++i) {
      const std::string id = "u" + std::to_string(i);
      zoom.add_user({{"id", id},
                     {"email", id + "@kantor.id"},
                     {"display_name", "User " + std::to_string(i)},
                     {"status", "active"},
                     {"type", 2}},
                    {{"feature", {{"meeting_capacity", capacity}}}});
    }
  }

  // Writes the host straight to the store, bypassing the routes; a failed ASSERT here returns only
  // from this helper, and the test carries on.
  void store_host(const std::string& id, const std::string& connection_id,
                  const std::string& zoom_user_id) {
    Host h;
    h.id = id;
    h.connection_id = connection_id;
    h.name = "Stored " + id;
    h.email = id + "@kantor.id";
    h.zoom_user_id = zoom_user_id;
    h.capacity = 50;
    h.color = "#000000";
    h.enabled = true;
    h.health = HostHealth::healthy;
    auto tx = begin_write(*state.pool);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(put_item(*tx, "host", h.id, h));
    ASSERT_TRUE(tx->commit());
  }

  std::vector<Host> hosts() { return list_items<Host>(*state.pool, "host").value(); }
  std::vector<Host> hosts_of_connection() {
    std::vector<Host> out;
    for (auto& h : hosts()) {
      // New hosts get 36-character ids while the stored ones here are short, so the length
      // separates hosts added by the route.
      if (h.connection_id == "conn-1" && h.id.size() == 36) out.push_back(h);
    }
    return out;
  }
  std::vector<nlohmann::json> audits() { return list_json_items(*state.pool, "audit").value(); }
  std::vector<Operation> operations() {
    return list_items<Operation>(*state.pool, "operation").value();
  }
  std::size_t user_calls() {
    std::size_t n = 0;
    // Counts both listing calls and per-user settings calls, since both paths begin with
    // /v2/users.
    for (const auto& r : zoom.requests()) n += r.path.starts_with("/v2/users") ? 1 : 0;
    return n;
  }

  Router router_;
};

TEST_F(ConnectionUsers, ListingPagesThroughTheAccountAndMarksHostsOfThisConnection) {
  add_users(301);
  store_host("h-mine", "conn-1", "u2");
  // Only hosts of this connection mark a user, so u3 stays free even though conn-2 has a host for
  // it.
  store_host("h-other", "conn-2", "u3");  // same Zoom user id on another connection
  auto r = list();
  ASSERT_EQ(r.status, 200) << r.body;
  // Reparsing and dumping reproduces the body only when members are already in the key order
  // nlohmann writes.
  EXPECT_EQ(r.body, nlohmann::json::parse(r.body).dump());  // members in byte order
  auto users = nlohmann::json::parse(r.body).at("users");
  ASSERT_EQ(users.size(), 301u);
  EXPECT_EQ(users[0], (nlohmann::json{{"id", "u1"},
                                      {"email", "u1@kantor.id"},
                                      {"name", "User 1"},
                                      {"user_type", 2},
                                      {"status", "active"},
                                      {"host_id", nullptr}}));
  EXPECT_EQ(users[1].at("host_id"), "h-mine");
  EXPECT_TRUE(users[2].at("host_id").is_null());
  EXPECT_EQ(users[300].at("id"), "u301");

  // With page size 300, the 301 users take two pages; the second carries the token the first page
  // returned.
  const auto pages = zoom.requests_to("GET", "/v2/users");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].query, "status=active&page_size=300&next_page_token=");
  EXPECT_EQ(pages[1].query, "status=active&page_size=300&next_page_token=p300");
}

// The users are marked with the hosts read whole: a stored host that does not read fails the
// listing rather than showing an account's user as free to add while a host holds it.
TEST_F(ConnectionUsers, AnUnreadableHostFailsTheListing) {
  add_users(2);
  store_host("h1", "conn-1", "u1");
  // Stores a host record that does not read as a Host, holding u2.
  damage_item(*state.pool, "host", "zz", R"({"id":"zz","zoom_user_id":"u2"})");
  auto r = list();
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(error_of(r), "Format data tidak valid");
  // Dropping the damaged record restores the listing, which shows the 500 came from that record
  // alone.
  drop_item(*state.pool, "host", "zz");
  EXPECT_EQ(list().status, 200);
}

TEST_F(ConnectionUsers, AddingGivesCapacityPaletteAuditAndOneSync) {
  add_users(3);
  zoom.add_user(
      {{"id", "big"}, {"email", "big@kantor.id"}, {"first_name", "Besar"}},
      {{"feature",
        {{"meeting_capacity", 300}, {"large_meeting", true}, {"large_meeting_capacity", 500}}}});
  zoom.add_user({{"id", "plain"}, {"email", "plain@kantor.id"}}, nlohmann::json::object());
  // Ten stored hosts, one of them already u2 on this connection.
  store_host("h00", "conn-1", "u2");
  for (int i = 1; i < 10; ++i) store_host("h0" + std::to_string(i), "conn-9", "x");

  auto r = add({"u1", "u2", "u3", "big", "plain"});
  ASSERT_EQ(r.status, 200) << r.body;
  auto answer = nlohmann::json::parse(r.body).at("hosts");
  ASSERT_EQ(answer.size(), 4u);
  // Palette index (position + 10) mod 8; the skipped u2 still counts its position.
  EXPECT_EQ(answer[0].at("color"), "#0f8a78");
  EXPECT_EQ(answer[1].at("color"), "#c43f6a");
  EXPECT_EQ(answer[2].at("color"), "#1d86b8");
  EXPECT_EQ(answer[3].at("color"), "#5d7f1e");
  EXPECT_EQ(answer[0].at("capacity"), 300);
  // With large_meeting on, large_meeting_capacity (500) is used instead of meeting_capacity (300).
  EXPECT_EQ(answer[2].at("capacity"), 500);
  // Without a display name, the first name is used.
  EXPECT_EQ(answer[2].at("name"), "Besar");
  EXPECT_EQ(answer[3].at("capacity"), 100);  // settings without a meeting capacity

  auto stored = get_item<Host>(*state.pool, "host", answer[0].at("id").get<std::string>());
  ASSERT_TRUE(stored);
  // The stored host reads back to exactly the value the route answered.
  EXPECT_EQ(host_to_value(*stored), answer[0]);
  EXPECT_EQ(stored->connection_id, "conn-1");
  EXPECT_EQ(stored->zoom_user_id, "u1");
  EXPECT_EQ(stored->email, "u1@kantor.id");
  EXPECT_TRUE(stored->enabled);
  EXPECT_EQ(stored->health, HostHealth::unknown);
  EXPECT_EQ(stored->last_sync, 0);
  EXPECT_FALSE(stored->unresolved_schedule);
  // Ten stored hosts plus the four added; u2 already had a host.
  EXPECT_EQ(hosts().size(), 14u);

  std::set<std::string> details;
  for (const auto& a : audits()) {
    EXPECT_EQ(a.at("action"), "Host Zoom ditambahkan");
    EXPECT_EQ(a.at("actor"), "Ani (ani@example.id)");
    details.insert(a.at("detail").get<std::string>());
  }
  // A user with no name falls back to the email as name, so the detail repeats it.
  EXPECT_EQ(details,
            (std::set<std::string>{"User 1 (u1@kantor.id)", "User 3 (u3@kantor.id)",
                                   "Besar (big@kantor.id)", "plain@kantor.id (plain@kantor.id)"}));
  auto ops = operations();
  // The whole batch queues a single sync operation, not one per host.
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].action, OperationAction::sync);
  EXPECT_EQ(ops[0].status, OperationStatus::queued);
}

TEST_F(ConnectionUsers, SettingsThatCannotBeReadGiveTheDefaultCapacity) {
  add_users(2);
  // The 404 is served once, for u2's settings only; adding still succeeds with the default
  // capacity.
  zoom.server().once("GET", "/v2/users/u2/settings",
                     json_response(404, R"({"code":1001,"message":"User does not exist."})"));
  auto r = add({"u1", "u2"});
  ASSERT_EQ(r.status, 200) << r.body;
  auto answer = nlohmann::json::parse(r.body).at("hosts");
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0].at("capacity"), 300);
  EXPECT_EQ(answer[1].at("capacity"), 100);
  // With no stored hosts the palette starts at its first entry: u1 at position 0 and u2 at
  // position 1.
  EXPECT_EQ(answer[0].at("color"), "#2f5fd0");
  EXPECT_EQ(answer[1].at("color"), "#7a4fc9");
}

TEST_F(ConnectionUsers, UsersThatAreAlreadyHostsAreSkippedWithoutWritesOrSync) {
  add_users(2);
  store_host("h1", "conn-1", "u1");
  store_host("h2", "conn-1", "u2");
  auto r = add({"u2", "u1"});
  ASSERT_EQ(r.status, 200) << r.body;
  // The answer is an empty array, not an error, and nothing is written or queued.
  EXPECT_EQ(nlohmann::json::parse(r.body), (nlohmann::json{{"hosts", nlohmann::json::array()}}));
  EXPECT_EQ(hosts().size(), 2u);
  EXPECT_TRUE(audits().empty());
  EXPECT_TRUE(operations().empty());
}

TEST_F(ConnectionUsers, AnIdTwiceInOneSelectionIsAddedOnce) {
  add_users(1);
  auto r = add({"u1", "u1"});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(nlohmann::json::parse(r.body).at("hosts").size(), 1u);
  EXPECT_EQ(hosts_of_connection().size(), 1u);
  // The repeated id is fetched once, so the duplicate is dropped before Zoom is asked.
  EXPECT_EQ(zoom.requests_to("GET", "/v2/users/u1/settings").size(), 1u);
}

TEST_F(ConnectionUsers, RefusalsAddNobody) {
  add_users(3);
  std::vector<nlohmann::json> hundred_and_one;
  for (int i = 0; i < 101; ++i) hundred_and_one.emplace_back("u1");
  struct Case {
    const char* what;
    nlohmann::json ids;
    std::string connection;
    std::string error;
    bool calls_zoom;
  };
  const std::vector<Case> cases = {
      {"empty", nlohmann::json::array(), "conn-1", "Pilih 1–100 pengguna Zoom", false},
      {"101 ids", hundred_and_one, "conn-1", "Pilih 1–100 pengguna Zoom", false},
      {"unknown id among valid ones",
       {"u1", "nobody", "u3"},
       "conn-1",
       "Pengguna tidak ditemukan pada akun Zoom ini",
       true},
      {"connection not registered",
       {"u1"},
       "conn-x",
       "Koneksi akun Zoom belum tersedia; hubungkan ulang akun ini",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears recorded requests so user_calls reflects only this case.
    zoom.server().clear_requests();
    auto r = add(c.ids, c.connection);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error_of(r), c.error);
    // Size refusals and an unregistered connection stop before Zoom. An unknown id is found only
    // by asking Zoom, and it stops the whole selection.
    EXPECT_EQ(user_calls() > 0, c.calls_zoom);
  }
  // The ids after the unknown one were never looked at.
  EXPECT_TRUE(zoom.requests_to("GET", "/v2/users/u3/settings").empty());
  EXPECT_TRUE(hosts().empty());
  EXPECT_TRUE(audits().empty());
  EXPECT_TRUE(operations().empty());

  // A body that is no selection is the body reader's plain-text refusal.
  auto bad = call("POST", "/api/connections/conn-1/users", R"({"users":"u1"})");
  EXPECT_EQ(bad.status, 422);
  EXPECT_TRUE(bad.body.starts_with("Failed to deserialize the JSON body into the target type"))
      << bad.body;
}

TEST_F(ConnectionUsers, ListingOfAnUnregisteredConnection) {
  auto r = call("GET", "/api/connections/conn-x/users");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_of(r), "Koneksi akun Zoom belum tersedia; hubungkan ulang akun ini");
  EXPECT_EQ(zoom.requests().size(), 0u);
}

// Each answer is queued once per call because once() serves a single request, so the listing and
// the adding path each meet the failure.
TEST_F(ConnectionUsers, ZoomFailuresAnswer400WithTheirTexts) {
  add_users(1);
  struct Case {
    const char* what;
    Response answer;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"missing scope",
       json_response(400, R"({"code":4711,"message":"Invalid access token, does not contain )"
                          R"(scopes:[user:read:list_users:admin]."})"),
       "Aplikasi Zoom belum memiliki scope: user:read:list_users:admin. Tambahkan di Zoom "
       "Marketplace, lalu uji ulang koneksi"},
      {"rate limit", json_response(429, R"({"code":429,"message":"Too many requests"})"),
       "Batas API Zoom tercapai; pekerjaan akan dicoba kembali"},
      // A page that cannot be used counts as no answer.
      {"page without users", json_response(200, R"({"total_records":1})"),
       "Server Tavro Meeting tidak dapat menjangkau Zoom (jaringan, proxy, atau sertifikat). "
       "Periksa koneksi internet server, lalu coba lagi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zoom.server().once("GET", "/v2/users", c.answer);
    auto listed = list();
    EXPECT_EQ(listed.status, 400);
    EXPECT_EQ(error_of(listed), c.error);
    zoom.server().once("GET", "/v2/users", c.answer);
    auto added = add({"u1"});
    EXPECT_EQ(added.status, 400);
    EXPECT_EQ(error_of(added), c.error);
  }
  EXPECT_TRUE(hosts().empty());
}

TEST_F(ConnectionUsers, UnreachableZoomAnswersTheNetworkText) {
  add_users(1);
  // Points the API base at a local port with nothing listening, so every request fails to connect.
  state.zoom->api_base = "http://127.0.0.1:" + std::to_string(free_local_port()) + "/v2";
  const std::string text =
      "Server Tavro Meeting tidak dapat menjangkau Zoom (jaringan, proxy, atau sertifikat). "
      "Periksa koneksi internet server, lalu coba lagi";
  auto listed = list();
  EXPECT_EQ(listed.status, 400);
  EXPECT_EQ(error_of(listed), text);
  auto added = add({"u1"});
  EXPECT_EQ(added.status, 400);
  EXPECT_EQ(error_of(added), text);
  EXPECT_TRUE(hosts().empty());
}

TEST_F(ConnectionUsers, PracticeModeMakesNoZoomCall) {
  add_users(1);
  state.mode = AppMode::demo;
  // Both routes refuse in demo mode before any request reaches the fake Zoom.
  for (auto r : {list(), add({"u1"})}) {
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error_of(r),
              "Mode latihan tidak terhubung ke Zoom. Jalankan backend dengan APP_MODE=live untuk "
              "menghubungkan akun asli");
  }
  EXPECT_EQ(zoom.requests().size(), 0u);
}

}  // namespace
}  // namespace tavro::test
