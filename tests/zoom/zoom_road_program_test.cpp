// The main road through the real program over loopback HTTP: an administrator turns a Zoom user
// of a configured connection into a host, the worker syncs it, a meeting is booked and created
// in the fake Zoom, and an operator opens its host start link. Role refusals on the way. And a
// program killed in the middle of a Zoom create, whose successor settles it at start.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/fake_zoom.hpp"
#include "support/program_runner.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kPassword = "rahasia-panjang-123";

std::string session_cookie(const ClientResponse& answer) {
  auto cookie = answer.header("set-cookie").value_or("");
  return cookie.substr(0, cookie.find(';'));
}

class ZoomRoad : public ::testing::Test {
 protected:
  ZoomRoad() {
    zoom_.add_user({{"id", "u1"},
                    {"email", "zoom1@kantor.id"},
                    {"display_name", "Zoom Satu"},
                    {"status", "active"},
                    {"type", 2}},
                   {{"feature", {{"meeting_capacity", 300}}}});
    zoom_.add_user({{"id", "u2"}, {"email", "zoom2@kantor.id"}, {"status", "active"}});
    const auto file = dir_.path() / "zoom.json";
    std::ofstream(file) << nlohmann::json::array({{{"id", "conn-1"},
                                                   {"name", "Kantor"},
                                                   {"account_id", zoom_.account_id},
                                                   {"client_id", zoom_.client_id},
                                                   {"client_secret", zoom_.client_secret}}})
                               .dump();
    options_.args = {"serve", "--no-browser"};
    options_.env["TAVRO_DATA_DIR"] = (dir_.path() / "data").string();
    options_.env["ZOOM_API_BASE"] = zoom_.api_base();
    options_.env["ZOOM_OAUTH_URL"] = zoom_.oauth_url();
    options_.env["ZOOM_CONNECTIONS_FILE"] = file.string();
    if (db_.is_postgres()) options_.env["DATABASE_URL"] = db_.url();
    program_ = std::make_unique<ProgramUnderTest>(options_);
  }

  // The first administrator's session.
  std::string set_up_admin() {
    auto setup = http_request(
        program_->port(), "POST", "/api/auth/setup", {{"Content-Type", "application/json"}},
        nlohmann::json{{"name", "Ani"}, {"email", "ani@kantor.id"}, {"password", kPassword}}
            .dump());
    EXPECT_EQ(setup.status, 200) << setup.body;
    return session_cookie(setup);
  }

  // Turns the Zoom user u1 into a host and waits until the queued sync marks it healthy.
  std::string add_host(const std::string& admin) {
    auto added = send("POST", "/api/connections/conn-1/users", admin, R"({"users":["u1"]})");
    EXPECT_EQ(added.status, 200) << added.body;
    auto host = nlohmann::json::parse(added.body, nullptr, false);
    if (added.status != 200 || !host.contains("hosts")) return "";
    host = host.at("hosts").at(0);
    const std::string host_id = host.at("id");
    EXPECT_EQ(host.at("capacity"), 300);
    EXPECT_EQ(host.at("color"), "#2f5fd0");
    EXPECT_TRUE(eventually(admin, [&](const nlohmann::json& doc) {
      for (const auto& h : doc.at("hosts")) {
        if (h.at("id") == host_id) return h.at("health") == "healthy";
      }
      return false;
    })) << program_->err();
    return host_id;
  }

  // A one-hour meeting on the host, starting a little after now.
  static nlohmann::json booking(const std::string& host_id, const std::string& key) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const std::int64_t start_at = (now / 60 + 11) * 60;
    return {{"topic", "Rapat anggaran"},  {"division", "Keuangan"}, {"requester", "Ani"},
            {"contact", "ani@kantor.id"}, {"pic", "Budi"},          {"agenda", ""},
            {"host_id", host_id},         {"start_at", start_at},   {"end_at", start_at + 3600},
            {"participants", 20},         {"start_method", "it"},   {"waiting_room", true},
            {"alternative_host", ""},     {"recording", "none"},    {"mute_on_entry", true},
            {"custom_passcode", ""},      {"idempotency_key", key}};
  }

  bool meeting_has(const std::string& cookie, const std::string& meeting_id,
                   const std::function<bool(const nlohmann::json&)>& ok) {
    return eventually(cookie, [&](const nlohmann::json& doc) {
      for (const auto& m : doc.at("meetings")) {
        if (m.at("id") == meeting_id) return ok(m);
      }
      return false;
    });
  }

  ClientResponse send(const std::string& method, const std::string& target,
                      const std::string& cookie, const std::string& body = "",
                      const std::string& type = "application/json") {
    Headers headers = {{"Cookie", cookie}};
    if (method != "GET") headers.emplace_back("Content-Type", type);
    return http_request(program_->port(), method, target, headers, body);
  }

  nlohmann::json bootstrap(const std::string& cookie) {
    auto answer = send("GET", "/api/bootstrap", cookie);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return nlohmann::json::parse(answer.body, nullptr, false);
  }

  // The worker runs on its own; waits (bounded) until the document shows what it should.
  bool eventually(const std::string& cookie, const std::function<bool(const nlohmann::json&)>& ok) {
    for (int i = 0; i < 300; ++i) {
      if (ok(bootstrap(cookie))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  FakeZoom zoom_;
  TempFolder dir_;
  test::TestDb db_;
  ProgramOptions options_;
  std::unique_ptr<ProgramUnderTest> program_;
};

TEST_F(ZoomRoad, HostFromZoomUserToStartLink) {
  ASSERT_TRUE(program_->wait_until_serving()) << program_->out() << program_->err();
  const int port = program_->port();
  const std::string admin = set_up_admin();
  auto created = send("POST", "/api/users", admin,
                      nlohmann::json{{"name", "Budi"},
                                     {"email", "budi@kantor.id"},
                                     {"role", "operator"},
                                     {"password", kPassword}}
                          .dump());
  ASSERT_EQ(created.status / 100, 2) << created.body;
  auto login =
      http_request(port, "POST", "/api/auth/login", {{"Content-Type", "application/json"}},
                   nlohmann::json{{"email", "budi@kantor.id"}, {"password", kPassword}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  const std::string operator_ = session_cookie(login);

  // Operators never reach the connection's users.
  for (const auto& [method, body] : std::vector<std::pair<std::string, std::string>>{
           {"GET", ""}, {"POST", R"({"users":["u1"]})"}}) {
    auto refused = send(method, "/api/connections/conn-1/users", operator_, body);
    EXPECT_EQ(refused.status, 403) << method;
    EXPECT_EQ(nlohmann::json::parse(refused.body),
              (nlohmann::json{{"error", "Akun Anda tidak memiliki akses ke fitur ini"},
                              {"code", "forbidden"}}));
  }
  auto csrf =
      send("POST", "/api/connections/conn-1/users", admin, R"({"users":["u1"]})", "text/plain");
  EXPECT_EQ(csrf.status, 415);

  auto listed = send("GET", "/api/connections/conn-1/users", admin);
  ASSERT_EQ(listed.status, 200) << listed.body;
  auto users = nlohmann::json::parse(listed.body).at("users");
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].at("name"), "Zoom Satu");
  EXPECT_EQ(users[1].at("name"), "zoom2@kantor.id");
  EXPECT_TRUE(users[0].at("host_id").is_null());

  // The queued sync reads the new host's Zoom schedule and marks it healthy.
  const std::string host_id = add_host(admin);
  ASSERT_FALSE(host_id.empty());
  auto relisted = send("GET", "/api/connections/conn-1/users", admin);
  EXPECT_EQ(nlohmann::json::parse(relisted.body).at("users").at(0).at("host_id"), host_id);

  auto booked =
      send("POST", "/api/meetings", operator_, booking(host_id, "rapat-anggaran-1").dump());
  ASSERT_EQ(booked.status, 200) << booked.body;
  const std::string meeting_id = nlohmann::json::parse(booked.body).at("meeting_id");

  // Not yet in Zoom: refused until the worker has created and confirmed it.
  auto early = send("POST", "/api/meetings/" + meeting_id + "/start", operator_);
  if (early.status != 200) {
    EXPECT_EQ(early.status, 400);
    EXPECT_EQ(nlohmann::json::parse(early.body).at("error"), "Meeting belum terkonfirmasi di Zoom");
  }
  ASSERT_TRUE(meeting_has(operator_, meeting_id, [](const nlohmann::json& m) {
    return m.at("status") == "confirmed";
  })) << program_->err();

  auto link = send("POST", "/api/meetings/" + meeting_id + "/start", operator_);
  ASSERT_EQ(link.status, 200) << link.body;
  const std::string url = nlohmann::json::parse(link.body).at("url");
  EXPECT_TRUE(url.starts_with("https://zoom.example/s/")) << url;
  EXPECT_TRUE(url.ends_with("?zak=host-u1")) << url;
  // The start route reads no body but, as a POST, still needs the JSON content type.
  auto no_json =
      send("POST", "/api/meetings/" + meeting_id + "/start", operator_, "", "text/plain");
  EXPECT_EQ(no_json.status, 415);
  EXPECT_EQ(nlohmann::json::parse(no_json.body).at("code"), "csrf");
}

// A program killed while Zoom works on its create leaves the operation `processing`. The next
// start holds the database alone, so it settles the operation at once instead of after the stuck
// time, and the sync it queues finds the meeting in Zoom and confirms the booking.
TEST_F(ZoomRoad, CreateCutOffByAKillIsSettledAtTheNextStart) {
  ASSERT_TRUE(program_->wait_until_serving()) << program_->out() << program_->err();
  const std::string admin = set_up_admin();
  const std::string host_id = add_host(admin);
  ASSERT_FALSE(host_id.empty());

  zoom_.hang("POST", "/v2/users/u1/meetings");
  auto booked = send("POST", "/api/meetings", admin, booking(host_id, "rapat-terputus-1").dump());
  ASSERT_EQ(booked.status, 200) << booked.body;
  const std::string meeting_id = nlohmann::json::parse(booked.body).at("meeting_id");
  std::vector<RecordedRequest> creates;
  for (int i = 0; i < 300 && creates.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    creates = zoom_.requests_to("POST", "/v2/users/u1/meetings");
  }
  ASSERT_EQ(creates.size(), 1u) << program_->err();
  program_->stop(SIGKILL);

  // Zoom did create it before the program died.
  const std::string zoom_id = zoom_.add_meeting("u1", nlohmann::json::parse(creates[0].body));
  program_ = std::make_unique<ProgramUnderTest>(options_);
  ASSERT_TRUE(program_->wait_until_serving()) << program_->out() << program_->err();
  EXPECT_TRUE(meeting_has(admin, meeting_id, [&](const nlohmann::json& m) {
    return m.at("status") == "confirmed" && m.at("zoom_id") == zoom_id;
  })) << program_->err();
  EXPECT_EQ(zoom_.requests_to("POST", "/v2/users/u1/meetings").size(), 1u);
}

}  // namespace
}  // namespace tavro::test
