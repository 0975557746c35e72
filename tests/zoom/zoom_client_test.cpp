#include "zoom/zoom_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "zoom/zoom_calls.hpp"
#include "zoom/zoom_fixture.hpp"

namespace tavro::test {
namespace {

using test::ZoomFixture;

constexpr std::string_view kDropped = "Koneksi ke Zoom terputus; hasil perlu diverifikasi";

Response json_answer(std::uint16_t status, std::string body) {
  return json_response(status, std::move(body));
}

TEST(ZoomToken, FetchedOnceWithBasicAuthAndFormThenReused) {
  ZoomFixture f;
  f.zoom.add_user({{"id", "u1"}});
  ASSERT_TRUE(zoom_send(f.state, f.connection(), "GET", "/users"));
  ASSERT_TRUE(zoom_send(f.state, f.connection(), "GET", "/users"));
  EXPECT_EQ(f.zoom.token_requests(), 1);
  auto tokens = f.zoom.requests_to("POST", "/oauth/token");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].body, "grant_type=account_credentials&account_id=acc-1");
  EXPECT_EQ(tokens[0].headers.first("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(tokens[0].headers.first("authorization"), "Basic Y2xpZW50LTE6c2VjcmV0LTE=");
  auto calls = f.zoom.requests_to("GET", "/v2/users");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].headers.first("authorization"), "Bearer token-1");
}

TEST(ZoomToken, RenewedWhenItExpiresWithinAMinute) {
  ZoomFixture f;
  f.zoom.add_user({{"id", "u1"}});
  ASSERT_TRUE(zoom_send(f.state, f.connection(), "GET", "/users"));
  *f.now += 3600 - 61;  // expires at now + 61: reused
  ASSERT_TRUE(zoom_send(f.state, f.connection(), "GET", "/users"));
  EXPECT_EQ(f.zoom.token_requests(), 1);
  *f.now += 1;  // expires at now + 60: renewed
  ASSERT_TRUE(zoom_send(f.state, f.connection(), "GET", "/users"));
  EXPECT_EQ(f.zoom.token_requests(), 2);
}

TEST(ZoomToken, LifetimeFromExpiresIn) {
  struct Case {
    nlohmann::json expires_in;
    std::int64_t lifetime;
  };
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  for (const auto& c : {Case{nullptr, 3600}, Case{1.5, 3600}, Case{"7200", 3600}, Case{-5, -5},
                        Case{120, 120}, Case{max, max}}) {
    ZoomFixture f;
    f.zoom.expires_in = c.expires_in;
    f.zoom.add_user({{"id", "u1"}});
    ASSERT_TRUE(zoom_send(f.state, f.connection(), "GET", "/users"));
    std::int64_t expected = c.lifetime == max ? max : *f.now + c.lifetime;
    EXPECT_EQ(f.state.zoom->tokens.tokens["conn-1"].expires_at, expected) << c.expires_in.dump();
  }
}

TEST(ZoomToken, NegativeLifetimeIsRenewedOnTheNextCall) {
  ZoomFixture f;
  f.zoom.expires_in = -5;
  f.zoom.add_user({{"id", "u1"}});
  ASSERT_TRUE(zoom_send(f.state, f.connection(), "GET", "/users"));
  ASSERT_TRUE(zoom_send(f.state, f.connection(), "GET", "/users"));
  EXPECT_EQ(f.zoom.token_requests(), 2);
}

TEST(ZoomToken, FailuresOfTheTokenEndpoint) {
  const std::string client_text =
      "Client ID atau Client Secret salah. Salin ulang dari halaman App Credentials aplikasi "
      "Server-to-Server OAuth";
  const std::string account_text =
      "Account ID salah atau bukan milik aplikasi ini. Salin ulang Account ID dari halaman App "
      "Credentials";
  const std::string grant_text =
      "Aplikasi ini bukan tipe Server-to-Server OAuth atau belum diaktifkan. Buat aplikasi "
      "Server-to-Server OAuth dan klik Activate your app";
  const std::string other_text =
      "Kredensial ditolak Zoom. Periksa Account ID, Client ID, Client Secret, dan pastikan "
      "aplikasi Server-to-Server OAuth sudah diaktifkan";
  struct Case {
    std::uint16_t status;
    std::string body;
    ZoomError expected;
  };
  const std::vector<Case> cases = {
      {429, "{}", {"Batas permintaan token Zoom tercapai; coba lagi sebentar lagi", 60, 429}},
      {503, "oops", {"Layanan otorisasi Zoom sedang bermasalah; coba lagi", 0, 503}},
      {400,
       R"({"error":"invalid_client","reason":"Invalid client_id or client_secret"})",
       {client_text + " (Zoom: Invalid client_id or client_secret)", 0, 401}},
      {400,
       R"({"error":"invalid_request","reason":"Bad AcCoUnT id"})",
       {account_text + " (Zoom: Bad AcCoUnT id)", 0, 401}},
      {401, R"({"error":"unsupported_grant_type"})", {grant_text, 0, 401}},
      {400, R"({"error":"Invalid_Client"})", {other_text, 0, 401}},
      {400, "{}", {other_text, 0, 401}},
      {400, "not json", {other_text, 0, 401}},
      {400, R"({"reason":"ÄÖÜ"})", {other_text, 0, 401}},
      {400, R"({"reason":"a\u0007b"})", {other_text + " (Zoom: ab)", 0, 401}},
      {200,
       R"({"token_type":"bearer"})",
       {"Otorisasi Zoom gagal; periksa kredensial dan aktivasi aplikasi", 0, 401}},
      {200,
       R"({"access_token":5})",
       {"Otorisasi Zoom gagal; periksa kredensial dan aktivasi aplikasi", 0, 401}},
      {200, "<html>", {std::string(kDropped), 60, 0}},
  };
  for (const auto& c : cases) {
    ZoomFixture f;
    f.zoom.server().once("POST", "/oauth/token", json_answer(c.status, c.body));
    auto answer = zoom_send(f.state, f.connection(), "GET", "/users");
    ASSERT_FALSE(answer) << c.body;
    EXPECT_EQ(answer.error(), c.expected) << c.status << " " << c.body;
    EXPECT_TRUE(f.zoom.requests_to("GET", "/v2/users").empty());
  }
}

TEST(ZoomToken, ReasonIsCutTo120Characters) {
  ZoomFixture f;
  std::string reason(200, 'r');
  f.zoom.server().once("POST", "/oauth/token",
                       json_answer(400, nlohmann::json{{"reason", reason}}.dump()));
  auto answer = zoom_send(f.state, f.connection(), "GET", "/users");
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().message.ends_with(" (Zoom: " + std::string(120, 'r') + ")"));
}

TEST(ZoomToken, AtMostOneTokenRequestAtATime) {
  ZoomFixture f;
  Connection second = f.connection();
  second.id = "conn-2";
  put_zoom_client(f.state, second);
  f.zoom.add_user({{"id", "u1"}});
  f.zoom.hold_tokens();
  std::vector<std::thread> callers;
  std::atomic<int> succeeded = 0;
  for (int i = 0; i < 6; ++i) {
    Connection c = i % 2 == 0 ? f.connection() : second;
    callers.emplace_back([&, c] {
      if (zoom_send(f.state, c, "GET", "/users")) ++succeeded;
    });
  }
  while (f.zoom.token_requests() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  f.zoom.release_tokens();
  for (auto& t : callers) t.join();
  EXPECT_EQ(succeeded, 6);
  EXPECT_EQ(f.zoom.max_parallel_token_requests(), 1);
  // Callers that waited found the fresh token: one request per connection.
  EXPECT_EQ(f.zoom.token_requests(), 2);
}

TEST(ZoomApi, SuccessBodies) {
  ZoomFixture f;
  struct Case {
    std::uint16_t status;
    std::string body;
    bool ok;
    nlohmann::json value;
  };
  const std::vector<Case> cases = {
      {204, "", true, nlohmann::json::object()},
      {200, "", true, nlohmann::json::object()},
      {200, " \n\t ", true, nlohmann::json::object()},
      {200, R"({"id":1})", true, {{"id", 1}}},
      {201, "[1,2]", true, {1, 2}},
      {200, "ab", false, nullptr},
  };
  for (const auto& c : cases) {
    f.zoom.server().once("GET", "/v2/x", json_answer(c.status, c.body));
    auto answer = zoom_send(f.state, f.connection(), "GET", "/x");
    ASSERT_EQ(answer.has_value(), c.ok) << c.body;
    if (c.ok) {
      EXPECT_EQ(*answer, c.value);
    } else {
      EXPECT_EQ(answer.error(), ZoomError(std::string(kDropped), 60, 0));
    }
  }
}

TEST(ZoomApi, RefusalsByStatusAndScopes) {
  ZoomFixture f;
  const std::string scope_text =
      "Aplikasi Zoom belum memiliki scope: a:b, x_y. Tambahkan di Zoom Marketplace, lalu uji "
      "ulang koneksi";
  struct Case {
    std::uint16_t status;
    std::string body;
    ZoomError expected;
  };
  const std::vector<Case> cases = {
      {400,
       R"({"message":"Invalid access token, does not contain scopes:[a:b, C, x_y, ]."})",
       {scope_text, 0, 403}},
      {400, R"({"code":4711,"message":"need [a:b,x_y]"})", {scope_text, 0, 403}},
      {400,
       R"({"message":"missing scopes [a:b, x_y"})",
       {"Zoom menolak permintaan. Periksa pengaturan meeting, kebijakan akun, dan alternative host",
        60, 400}},
      {403,
       R"({"code":4711,"message":"no list"})",
       {"Akses Zoom ditolak. Periksa kredensial, scope, dan izin akun", 60, 403}},
      {404,
       R"({"code":3001,"message":"Meeting does not exist"})",
       {"Meeting atau pengguna tidak ditemukan di Zoom", 60, 404}},
      {429, "", {"Batas API Zoom tercapai; pekerjaan akan dicoba kembali", 60, 429}},
      {500, "<html>", {"Layanan Zoom bermasalah; hasil perlu diverifikasi", 60, 500}},
      {409,
       R"({"message":"x [a:b]"})",
       {"Layanan Zoom bermasalah; hasil perlu diverifikasi", 60, 409}},
  };
  for (const auto& c : cases) {
    f.zoom.server().once("GET", "/v2/x", json_answer(c.status, c.body));
    auto answer = zoom_send(f.state, f.connection(), "GET", "/x");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.expected) << c.body;
  }
}

TEST(ZoomApi, RetryAfterHeaderReachesTheError) {
  ZoomFixture f;
  Response limited = json_answer(429, "{}");
  limited.headers.add("Retry-After", "120");
  f.zoom.server().once("GET", "/v2/x", limited);
  auto answer = zoom_send(f.state, f.connection(), "GET", "/x");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().retry_after, 120);
}

TEST(ZoomApi, RetryAfterParsing) {
  struct Case {
    std::optional<std::string_view> header;
    std::int64_t seconds;
  };
  for (const auto& c : {Case{"120", 120}, Case{"+7", 7}, Case{"-5", -5}, Case{" 30", 60},
                        Case{"Wed, 21 Oct 2015 07:28:00 GMT", 60}, Case{std::nullopt, 60},
                        Case{"", 60}, Case{"+", 60}, Case{"99999999999999999999", 60},
                        Case{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                        Case{"1\x7f", 60}}) {
    EXPECT_EQ(parse_retry_after(c.header), c.seconds) << c.header.value_or("(none)");
  }
}

TEST(ZoomApi, UnauthorizedEvictsTheTokenWithoutRetrying) {
  ZoomFixture f;
  f.zoom.add_user({{"id", "u1"}});
  ASSERT_TRUE(zoom_send(f.state, f.connection(), "GET", "/users"));
  f.zoom.revoke_tokens();
  auto refused = zoom_send(f.state, f.connection(), "GET", "/users");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 401);
  EXPECT_EQ(f.zoom.token_requests(), 1);
  EXPECT_FALSE(f.state.zoom->tokens.tokens.contains("conn-1"));
  ASSERT_TRUE(zoom_send(f.state, f.connection(), "GET", "/users"));
  EXPECT_EQ(f.zoom.token_requests(), 2);
}

TEST(ZoomApi, QueryAndBodyAreSent) {
  ZoomFixture f;
  f.zoom.server().once("POST", "/v2/x", json_answer(201, "{}"));
  ASSERT_TRUE(zoom_send(f.state, f.connection(), "POST", "/x",
                        {{"a", "1 2"}, {"next_page_token", ""}},
                        nlohmann::json{{"topic", "Rapat"}}));
  auto calls = f.zoom.requests_to("POST", "/v2/x");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].query, "a=1+2&next_page_token=");
  EXPECT_EQ(calls[0].body, R"({"topic":"Rapat"})");
  EXPECT_EQ(calls[0].headers.first("content-type"), "application/json");
}

TEST(ZoomApi, NoAnswerIsStatusZero) {
  ZoomFixture f;
  f.zoom.add_user({{"id", "u1"}});
  ASSERT_TRUE(zoom_send(f.state, f.connection(), "GET", "/users"));
  {
    test::FakeHttpServer gone;
    f.state.zoom->api_base = gone.base_url();
  }
  auto answer = zoom_send(f.state, f.connection(), "GET", "/users");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), ZoomError(std::string(kDropped), 60, 0));
  EXPECT_EQ(zoom_error_to_api_error(answer.error()),
            outside_service_error(
                "Server Tavro Meeting tidak dapat menjangkau Zoom (jaringan, proxy, atau "
                "sertifikat). Periksa koneksi internet server, lalu coba lagi"));
}

TEST(ZoomRegistry, MissingConnectionIsForbiddenAndSendsNothing) {
  ZoomFixture f;
  Host host = f.host();
  host.connection_id = "nope";
  auto answer = zoom_request(f.state, host, "GET", "/users");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            ZoomError("Koneksi akun Zoom belum tersedia; hubungkan ulang akun ini", 0, 403));
  EXPECT_TRUE(f.zoom.requests().empty());
  EXPECT_EQ(zoom_error_to_api_error(answer.error()),
            outside_service_error("Koneksi akun Zoom belum tersedia; hubungkan ulang akun ini"));
  EXPECT_FALSE(registry_has_connection(f.state, "nope"));
  EXPECT_TRUE(registry_has_connection(f.state, "conn-1"));
}

TEST(ZoomRegistry, PutReplacesTheEntryAndDropsItsToken) {
  ZoomFixture f;
  f.zoom.add_user({{"id", "u1"}});
  ASSERT_TRUE(zoom_request(f.state, f.host(), "GET", "/users"));
  Connection changed = f.connection();
  changed.name = "Baru";
  put_zoom_client(f.state, changed);
  EXPECT_EQ(zoom_client_for(f.state, "conn-1")->name, "Baru");
  ASSERT_TRUE(zoom_request(f.state, f.host(), "GET", "/users"));
  EXPECT_EQ(f.zoom.token_requests(), 2);
}

// A call that copied the connection before its secret changed fetches with the old secret after
// the cache was cleared; its token must not serve the calls made with the new secret.
TEST(ZoomRegistry, TokenOfReplacedCredentialsIsNotReused) {
  ZoomFixture f;
  f.zoom.add_user({{"id", "u1"}});
  const Connection stale = f.connection();
  Connection fresh = stale;
  fresh.client_secret = "secret-2";
  put_zoom_client(f.state, fresh);
  ASSERT_TRUE(zoom_send(f.state, stale, "GET", "/users"));
  ASSERT_EQ(f.zoom.token_requests(), 1);
  f.zoom.client_secret = "secret-2";
  ASSERT_TRUE(zoom_request(f.state, f.host(), "GET", "/users"));
  EXPECT_EQ(f.zoom.token_requests(), 2);
  auto tokens = f.zoom.requests_to("POST", "/oauth/token");
  ASSERT_EQ(tokens.size(), 2u);
  // Asked with the new secret (the stand-in now accepts no other).
  EXPECT_NE(tokens.back().headers.first("authorization"),
            tokens.front().headers.first("authorization"));
  // The token of the new credentials is kept and reused.
  ASSERT_TRUE(zoom_request(f.state, f.host(), "GET", "/users"));
  EXPECT_EQ(f.zoom.token_requests(), 2);
}

TEST(ZoomErrors, ApiErrorDecidesByStatusNotByMessage) {
  EXPECT_EQ(zoom_error_to_api_error(ZoomError("", 0, 404)), outside_service_error(""));
  EXPECT_EQ(zoom_error_to_api_error(ZoomError("x", 0, 0)).message.substr(0, 27),
            "Server Tavro Meeting tidak ");
  EXPECT_EQ(zoom_dropped_message(), ZoomError(std::string(kDropped), 60, 0));
}

TEST(ZoomJson, IdText) {
  struct Case {
    nlohmann::json value;
    std::optional<std::string> id;
  };
  for (const auto& c :
       {Case{{{"id", 18446744073709551615u}}, "18446744073709551615"}, Case{{{"id", "abc"}}, "abc"},
        Case{{{"id", ""}}, ""}, Case{{{"id", 0}}, "0"}, Case{{{"id", -1}}, std::nullopt},
        Case{{{"id", 1.5}}, std::nullopt}, Case{{{"x", 1}}, std::nullopt},
        Case{{{"id", nullptr}}, std::nullopt}, Case{"id", std::nullopt}}) {
    EXPECT_EQ(json_id_text(c.value), c.id) << c.value.dump();
  }
}

TEST(ZoomJson, ScopeNames) {
  EXPECT_EQ(zoom_scope_names("x [a:b, C, x_y, ] y"), "a:b, x_y");
  EXPECT_EQ(zoom_scope_names("x [a:b"), "");
  EXPECT_EQ(zoom_scope_names("no list"), "");
  EXPECT_EQ(zoom_scope_names("] [meeting:read:admin] [other]"), "meeting:read:admin");
  EXPECT_EQ(zoom_scope_names("[" + std::string(80, 'a') + "," + std::string(79, 'b') + "]"),
            std::string(79, 'b'));
  EXPECT_EQ(filter_scope_tokens({" a ", "", "a-b", "ü"}), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace tavro::test
