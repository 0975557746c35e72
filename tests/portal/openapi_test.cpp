#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "portal/openapi.hpp"
#include "portal/yaml_json.hpp"
#include "portal_fixture.hpp"

namespace tavro::test {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class OpenApi : public test::PortalFixture {};

TEST_F(OpenApi, YamlIsServedByteForByteToTokenHolders) {
  const std::string file =
      read_file(std::filesystem::path(TAVRO_SOURCE_DIR) / "src/portal/openapi.yaml");
  ASSERT_FALSE(file.empty());
  auto r = call("GET", "/api/openapi.yaml", reader);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.first("content-type").value_or(""), "application/yaml; charset=utf-8");
  EXPECT_EQ(r.body, file);
  for (const char* path : {"/api/openapi.yaml", "/api/openapi.json"}) {
    auto refused = call("GET", path, std::nullopt);
    EXPECT_EQ(refused.status, 401) << path;
    EXPECT_EQ(refused.body, R"({"error":"Sertakan header Authorization: Bearer <token>"})");
  }
}

TEST_F(OpenApi, JsonFormKeepsTextsAndNumbersApart) {
  auto r = call("GET", "/api/openapi.json", reader);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.first("content-type").value_or(""), "application/json");
  auto doc = json_of(r);
  EXPECT_EQ(doc["openapi"], "3.0.3");
  EXPECT_EQ(doc["info"]["version"], "1.0.0");
  EXPECT_EQ(doc["paths"].size(), 7u);
  EXPECT_EQ(doc["components"]["schemas"].size(), 12u);
  const auto& create = doc["paths"]["/meetings"]["post"];
  EXPECT_EQ(create["operationId"], "createMeeting");
  EXPECT_TRUE(create["responses"].contains("202"));
  EXPECT_EQ(create["requestBody"]["required"], true);
  const auto& props = doc["components"]["schemas"]["MeetingCreate"]["properties"];
  EXPECT_EQ(props["start_at"]["example"], 1794301200);
  EXPECT_EQ(props["participants"]["example"], 25);
  EXPECT_EQ(doc["components"]["schemas"]["Host"]["properties"]["color"]["example"], "#2f5fd0");
  EXPECT_EQ(doc["components"]["schemas"]["Meeting"]["properties"]["zoom_id"]["example"],
            "85746000031");
  EXPECT_EQ(doc["components"]["schemas"]["Recurrence"]["properties"]["until"]["example"],
            "2026-12-31");
  EXPECT_EQ(doc["security"], nlohmann::json::parse(R"([{"bearerAuth":[]}])"));
  const std::string description = doc["info"]["description"];
  EXPECT_TRUE(description.starts_with("API untuk menghubungkan aplikasi lain"));
  EXPECT_TRUE(
      description.ends_with("**Kesalahan.** Respons gagal berbentuk `{\"error\": \"pesan\"}`.\n"));

  std::vector<std::string> operations;
  for (const auto& [path, item] : doc["paths"].items()) {
    for (const auto& [method, op] : item.items()) {
      if (op.is_object() && op.contains("operationId")) operations.push_back(op["operationId"]);
      if (!op.is_object() || !op.contains("responses")) continue;
      for (const auto& [code, response] : op["responses"].items()) {
        EXPECT_TRUE(response.is_object()) << path << " " << method << " " << code;
      }
    }
  }
  EXPECT_EQ(operations.size(), 10u);
}

TEST(YamlJson, PlainScalarsFollowTheCoreSchema) {
  const std::pair<const char*, nlohmann::json> cases[] = {
      {"", nullptr},
      {"~", nullptr},
      {"Null", nullptr},
      {"true", true},
      {"FALSE", false},
      {"yes", "yes"},
      {"off", "off"},
      {"25", 25},
      {"-7", -7},
      {"+3", 3},
      {"0o17", 15},
      {"0x1F", 31},
      {"010", 10},
      {"1.5", 1.5},
      {"1e3", 1000.0},
      {".5", 0.5},
      {"3.0.3", "3.0.3"},
      {"1.0.0", "1.0.0"},
      {"0b11", "0b11"},
      {"1_000", "1_000"},
      {"#2f5fd0", "#2f5fd0"},
      {"9223372036854775807", INT64_MAX},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(resolve_plain_scalar(text), want) << text;
  }
  EXPECT_TRUE(resolve_plain_scalar(".inf").get<double>() > 1e308);
}

TEST(YamlJson, DocumentsAndRefusals) {
  auto doc =
      yaml_to_json("a: \"25\"\nb: 25\nc: '1.0'\nd: !!str 7\ne: |\n  x\n  y\nf: []\ng: {}\nh:\n");
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc,
            nlohmann::json::parse(
                R"({"a":"25","b":25,"c":"1.0","d":"7","e":"x\ny\n","f":[],"g":{},"h":null})"));
  EXPECT_FALSE(yaml_to_json("a: [1, 2\n"));
  EXPECT_FALSE(yaml_to_json("? [1, 2]\n: x\n"));
  EXPECT_FALSE(yaml_to_json("a: 1\n---\nb: 2\n"));
  auto refused = openapi_json("{unclosed");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 400);
  EXPECT_EQ(refused.error().message, "Spesifikasi OpenAPI tidak valid");
}

// Writes both served forms for the independent check under Node.js (tests/portal/openapi_check).
TEST_F(OpenApi, WriteServedForms) {
  const char* out = std::getenv("TAVRO_OPENAPI_OUT");
  if (!out) GTEST_SKIP() << "TAVRO_OPENAPI_OUT is not set";
  std::filesystem::create_directories(out);
  for (const char* name : {"openapi.yaml", "openapi.json"}) {
    auto r = call("GET", std::string("/api/") + name, reader);
    ASSERT_EQ(r.status, 200) << name;
    std::ofstream(std::filesystem::path(out) / name, std::ios::binary) << r.body;
  }
}

// One real answer of every /api/v1 route, written for the check of each answer against the
// served document under Node.js (tests/portal/openapi_check). A route added without an answer
// here fails this test.
TEST_F(OpenApi, WriteRealAnswers) {
  const char* out = std::getenv("TAVRO_OPENAPI_OUT");
  if (!out) GTEST_SKIP() << "TAVRO_OPENAPI_OUT is not set";
  const std::int64_t start = next_monday_nine();
  nlohmann::json answers = nlohmann::json::array();
  auto record = [&](const std::string& method, const std::string& pattern,
                    const std::string& target, const std::string& body = "") {
    Response r = call(method, target, writer, body);
    EXPECT_LT(r.status, 300) << method << " " << target << ": " << r.body;
    answers.push_back({{"method", method},
                       {"path", pattern},
                       {"status", r.status},
                       {"content_type", r.headers.first("content-type").value_or("")},
                       {"body", r.body}});
    return r;
  };
  // A meeting as Zoom confirmed it: every member of the public form has its value.
  auto confirmed_in_zoom = [&](const std::string& id) {
    auto m = get_item<Meeting>(pool(), "meeting", id).value();
    m.status = MeetingStatus::confirmed;
    m.zoom_id = "85746000031";
    m.join_url = "https://zoom.example/j/85746000031";
    m.passcode = "482913";
    store("meeting", id, m);
  };
  auto create = [&](const std::string& key, std::int64_t at) {
    return nlohmann::json{{"topic", "Rapat anggaran"},
                          {"division", "Finance"},
                          {"requester", "Sari"},
                          {"pic", "Budi"},
                          {"start_at", at},
                          {"end_at", at + 3600},
                          {"participants", 20},
                          {"idempotency_key", key}}
        .dump();
  };

  record("GET", "/api/v1/hosts", "/api/v1/hosts");
  record("GET", "/api/v1/availability",
         fmt::format("/api/v1/availability?start_at={}&end_at={}&participants=20", start,
                     start + 3600));
  auto made = record("POST", "/api/v1/meetings", "/api/v1/meetings", create("openapi-01", start));
  const std::string first = json_of(made)["meeting_id"];
  auto other = call("POST", "/api/v1/meetings", writer, create("openapi-02", start + 7200));
  const std::string second = json_of(other)["meeting_id"];
  confirmed_in_zoom(first);
  confirmed_in_zoom(second);
  record("GET", "/api/v1/meetings",
         fmt::format("/api/v1/meetings?from={}&to={}", start - 3600, start + 86400));
  auto got = record("GET", "/api/v1/meetings/{id}", "/api/v1/meetings/" + first);
  record("GET", "/api/v1/meetings/{id}/calendar", "/api/v1/meetings/" + first + "/calendar");
  record("PATCH", "/api/v1/meetings/{id}", "/api/v1/meetings/" + first,
         nlohmann::json{{"revision", json_of(got)["revision"]},
                        {"idempotency_key", "openapi-03"},
                        {"topic", "Rapat anggaran tahunan"}}
             .dump());
  record("DELETE", "/api/v1/meetings/{id}", "/api/v1/meetings/" + second);

  // Requests in every state a client meets: just made, approved into a meeting, withdrawn.
  auto asked = record("POST", "/api/v1/requests", "/api/v1/requests",
                      nlohmann::json{{"topic", "Rapat vendor"},
                                     {"division", "Umum"},
                                     {"requester", "Dewi"},
                                     {"pic", "Budi"},
                                     {"start_at", start + 86400},
                                     {"end_at", start + 86400 + 3600},
                                     {"participants", 8}}
                          .dump());
  const std::string request_id = json_of(asked)["id"];
  record("GET", "/api/v1/requests/{id}", "/api/v1/requests/" + request_id);
  auto request = get_item<RequestRecord>(pool(), "request", request_id).value();
  request.status = RequestStatus::approved;
  request.meeting_id = first;
  store("request", request_id, request);
  record("GET", "/api/v1/requests/{id}", "/api/v1/requests/" + request_id);
  request.id = "withdrawn-1";
  request.status = RequestStatus::withdrawn;
  request.meeting_id.reset();
  request.owner_id = "u-sari";
  store("request", request.id, request);
  record("GET", "/api/v1/requests/{id}", "/api/v1/requests/withdrawn-1");

  for (const Route* route : router.routes()) {
    if (!route->path.starts_with("/api/v1/")) continue;
    bool answered = false;
    for (const auto& a : answers) {
      answered = answered || (a["method"] == route->method && a["path"] == route->path);
    }
    EXPECT_TRUE(answered) << "no answer of " << route->method << " " << route->path;
  }
  std::filesystem::create_directories(out);
  std::ofstream(std::filesystem::path(out) / "answers.json", std::ios::binary) << answers.dump(2);
}

}  // namespace
}  // namespace tavro::test
