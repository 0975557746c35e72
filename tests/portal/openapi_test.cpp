#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
  EXPECT_EQ(doc["components"]["schemas"].size(), 11u);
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

}  // namespace
}  // namespace tavro::test
