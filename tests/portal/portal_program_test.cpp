/*
 * Starts the real program with the serve command and drives it over HTTP on its loopback port,
 * following one requester from sign-up to withdrawal. The fixture builds the program in its
 * constructor, and send routes every call through the program's port. The test creates the first
 * admin through setup and uses that admin's cookie to add a requester. It logs the requester in,
 * then submits, lists and withdraws a request. It then shows that the OpenAPI documents and the
 * versioned API answer to a bearer token and not to a session.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/program_runner.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

using test::http_request;
using test::ProgramOptions;
using test::ProgramUnderTest;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Shared by the admin and the requester, so the login step only succeeds if user creation stored
// this same password.
constexpr std::string_view kPassword = "rahasia-panjang-123";

// Keeps only the name=value part of Set-Cookie so it can be sent back as a Cookie header. With no
// ';', find gives npos and substr keeps the whole string; a missing header yields an empty cookie.
std::string session_cookie(const test::ClientResponse& answer) {
  auto cookie = answer.header("set-cookie").value_or("");
  return cookie.substr(0, cookie.find(';'));
}

// The real program over loopback: the portal behind the session layer, the OpenAPI documents
// behind the token layer.
class PortalProgram : public ::testing::Test {
 protected:
  // The program is started before any test body runs, so each test must first wait until it is
  // serving.
  PortalProgram() {
    ProgramOptions options;
    options.args = {"serve", "--no-browser"};
    // DATABASE_URL is set only when the test database is Postgres.
    if (db_.is_postgres()) options.env["DATABASE_URL"] = db_.url();
    program_ = std::make_unique<ProgramUnderTest>(options);
  }

  // headers is taken by value so the added Content-Type stays local to this one call.
  test::ClientResponse send(const std::string& method, const std::string& target, Headers headers,
                            const std::string& body = "") {
    // Every non-GET call is labelled JSON, even a DELETE with an empty body.
    if (method != "GET") headers.emplace_back("Content-Type", "application/json");
    return http_request(program_->port(), method, target, headers, body);
  }

  test::TestDb db_;
  std::unique_ptr<ProgramUnderTest> program_;
};

TEST_F(PortalProgram, RequesterRoundTripAndDocumentsForTokenHolders) {
  // On a start-up failure the program's captured stdout and stderr are printed to show why.
  ASSERT_TRUE(program_->wait_until_serving()) << program_->out() << program_->err();
  auto setup = send(
      "POST", "/api/auth/setup", {},
      nlohmann::json{{"name", "Ani"}, {"email", "ani@kantor.id"}, {"password", kPassword}}.dump());
  ASSERT_EQ(setup.status, 200) << setup.body;
  // The setup response's cookie is the admin session used later to create the user and the token.
  const Headers admin = {{"Cookie", session_cookie(setup)}};
  auto created = send("POST", "/api/users", admin,
                      nlohmann::json{{"name", "Sari"},
                                     {"email", "sari@kantor.id"},
                                     {"role", "requester"},
                                     {"password", kPassword}}
                          .dump());
  ASSERT_EQ(created.status / 100, 2) << created.body;
  auto login = send("POST", "/api/auth/login", {},
                    nlohmann::json{{"email", "sari@kantor.id"}, {"password", kPassword}}.dump());
  ASSERT_EQ(login.status, 200) << login.body;
  const Headers sari = {{"Cookie", session_cookie(login)}};

  // Seconds since the Unix epoch, the unit the API takes for start_at and end_at.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // now / 86400 is the whole days since the epoch. Adding 2 and multiplying back gives UTC
  // midnight two days ahead, and 3 * 3600 = 10800 seconds puts the start at 03:00 UTC. For
  // example, day 20000 gives 20002 * 86400 + 10800.
  const std::int64_t start = (now / 86400 + 2) * 86400 + 3 * 3600;  // 10:00 WIB
  auto made = send("POST", "/api/portal/requests", sari,
                   nlohmann::json{{"topic", "Rapat tim"},
                                  {"division", "Umum"},
                                  {"pic", "Sari"},
                                  {"start_at", start},
                                  {"end_at", start + 3600},
                                  {"participants", 5}}
                       .dump());
  ASSERT_EQ(made.status, 201) << made.body;
  const std::string id = nlohmann::json::parse(made.body)["id"];
  auto state = send("GET", "/api/portal/state", sari);
  ASSERT_EQ(state.status, 200) << state.body;
  auto doc = nlohmann::json::parse(state.body);
  ASSERT_EQ(doc["requests"].size(), 1u);
  EXPECT_EQ(doc["requests"][0]["id"], id);
  EXPECT_EQ(doc["me"]["role"], "requester");
  // The first withdrawal succeeds. The repeat is refused with 409 because the request is no longer
  // open, not 404.
  EXPECT_EQ(send("DELETE", "/api/portal/requests/" + id, sari).status, 200);
  EXPECT_EQ(send("DELETE", "/api/portal/requests/" + id, sari).status, 409);
  // With no cookie the portal state is refused outright.
  EXPECT_EQ(send("GET", "/api/portal/state", {}).status, 401);

  // The documents need a token, whatever the session.
  EXPECT_EQ(send("GET", "/api/openapi.json", sari).status, 401);
  // The admin session creates a token with only the read scope, and that is enough for the
  // documents and the hosts list below.
  auto token = send("POST", "/api/tokens", admin, R"({"name":"Dokumen","scopes":["read"]})");
  ASSERT_EQ(token.status, 201) << token.body;
  const Headers bearer = {
      {"Authorization", "Bearer " + nlohmann::json::parse(token.body)["token"].get<std::string>()}};
  auto yaml = send("GET", "/api/openapi.yaml", bearer);
  ASSERT_EQ(yaml.status, 200);
  EXPECT_EQ(yaml.header("content-type").value_or(""), "application/yaml; charset=utf-8");
  // TAVRO_SOURCE_DIR must be defined when the test is built. Binary mode keeps line endings
  // untouched, so the served YAML must match the file byte for byte.
  std::ifstream file(std::filesystem::path(TAVRO_SOURCE_DIR) / "src/portal/openapi.yaml",
                     std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  EXPECT_EQ(yaml.body, text.str());
  auto json = send("GET", "/api/openapi.json", bearer);
  ASSERT_EQ(json.status, 200);
  EXPECT_EQ(nlohmann::json::parse(json.body)["info"]["version"], "1.0.0");
  // A session cannot open the documents, but this shows that the read token alone reaches the
  // versioned API.
  auto hosts = send("GET", "/api/v1/hosts", bearer);
  EXPECT_EQ(hosts.status, 200) << hosts.body;
}

}  // namespace
}  // namespace tavro::test
