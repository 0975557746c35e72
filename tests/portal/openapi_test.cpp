/*
 * Checks the served OpenAPI document: the YAML form is the source file byte for byte, the JSON
 * form keeps the YAML's types, and the YAML-to-JSON converter follows plain-scalar rules and
 * refuses what it cannot map. The OpenApi tests run on PortalFixture's router and tokens; the
 * YamlJson tests call the converter directly. Two tests write the served forms and real route
 * answers into the folder named by TAVRO_OPENAPI_OUT, and skip when it is unset.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "portal/openapi.hpp"
#include "portal/yaml_json.hpp"
#include "portal_fixture.hpp"

namespace tavro::test {
namespace {

// Reads the file whole in binary so line endings stay as stored; a missing file gives an empty
// string, which the caller asserts against.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class OpenApi : public test::PortalFixture {};

// The reader token, with read scope only, is enough; without any token both forms give 401 with
// the same body.
TEST_F(OpenApi, YamlIsServedByteForByteToTokenHolders) {
  const std::string file =
      read_file(std::filesystem::path(TAVRO_SOURCE_DIR) / "src/portal/openapi.yaml");
  ASSERT_FALSE(file.empty());
  auto r = call("GET", "/api/openapi.yaml", reader);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.first("content-type").value_or(""), "application/yaml; charset=utf-8");
  // Compared with the file under TAVRO_SOURCE_DIR, so any change in serving, such as re-encoding
  // or altered line endings, fails here.
  EXPECT_EQ(r.body, file);
  for (const char* path : {"/api/openapi.yaml", "/api/openapi.json"}) {
    auto refused = call("GET", path, std::nullopt);
    EXPECT_EQ(refused.status, 401) << path;
    EXPECT_EQ(refused.body, R"({"error":"Sertakan header Authorization: Bearer <token>"})");
  }
}

// The JSON form is derived from the YAML, so quoted values must stay strings and plain numbers
// must stay numbers.
TEST_F(OpenApi, JsonFormKeepsTextsAndNumbersApart) {
  auto r = call("GET", "/api/openapi.json", reader);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.first("content-type").value_or(""), "application/json");
  auto doc = json_of(r);
  EXPECT_EQ(doc["openapi"], "3.0.3");
  EXPECT_EQ(doc["info"]["version"], "1.0.0");
  // These counts, with the operation count below, pin the document's size; adding a route or
  // schema means updating them.
  EXPECT_EQ(doc["paths"].size(), 7u);
  EXPECT_EQ(doc["components"]["schemas"].size(), 12u);
  const auto& create = doc["paths"]["/meetings"]["post"];
  EXPECT_EQ(create["operationId"], "createMeeting");
  EXPECT_TRUE(create["responses"].contains("202"));
  EXPECT_EQ(create["requestBody"]["required"], true);
  const auto& props = doc["components"]["schemas"]["MeetingCreate"]["properties"];
  // Unquoted numbers become JSON integers.
  EXPECT_EQ(props["start_at"]["example"], 1794301200);
  EXPECT_EQ(props["participants"]["example"], 25);
  EXPECT_EQ(doc["components"]["schemas"]["Host"]["properties"]["color"]["example"], "#2f5fd0");
  // A run of digits that must come out as a string, not a number.
  EXPECT_EQ(doc["components"]["schemas"]["Meeting"]["properties"]["zoom_id"]["example"],
            "85746000031");
  EXPECT_EQ(doc["components"]["schemas"]["Recurrence"]["properties"]["until"]["example"],
            "2026-12-31");
  EXPECT_EQ(doc["security"], nlohmann::json::parse(R"([{"bearerAuth":[]}])"));
  const std::string description = doc["info"]["description"];
  EXPECT_TRUE(description.starts_with("API untuk menghubungkan aplikasi lain"));
  EXPECT_TRUE(
      description.ends_with("**Kesalahan.** Respons gagal berbentuk `{\"error\": \"pesan\"}`.\n"));

  // Collects each method entry's operationId; entries that are not objects or have no responses
  // skip the response check.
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
  // The 7 paths hold 10 operations between them.
  EXPECT_EQ(operations.size(), 10u);
}

// Each case maps a plain YAML scalar to its JSON value: null and booleans in the listed spellings,
// yes and off as text, decimal, 0o octal and 0x hex integers and floats, while 0b11 and 1_000 stay
// text. 010 is decimal 10, not octal; 0o17 gives 15 and 0x1F gives 31.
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
  // .inf is checked as a double above 1e308, that is infinity.
  EXPECT_TRUE(resolve_plain_scalar(".inf").get<double>() > 1e308);
}

TEST(YamlJson, DocumentsAndRefusals) {
  // Covers double- and single-quoted scalars staying text, the !!str tag on a number, a literal
  // block keeping its newlines, empty flow collections and an empty value read as null.
  auto doc =
      yaml_to_json("a: \"25\"\nb: 25\nc: '1.0'\nd: !!str 7\ne: |\n  x\n  y\nf: []\ng: {}\nh:\n");
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc,
            nlohmann::json::parse(
                R"({"a":"25","b":25,"c":"1.0","d":"7","e":"x\ny\n","f":[],"g":{},"h":null})"));
  // Refused inputs: an unclosed flow sequence, a sequence used as a key, and a second document.
  EXPECT_FALSE(yaml_to_json("a: [1, 2\n"));
  EXPECT_FALSE(yaml_to_json("? [1, 2]\n: x\n"));
  EXPECT_FALSE(yaml_to_json("a: 1\n---\nb: 2\n"));
  // openapi_json on text that does not parse gives a 400 error with a fixed message.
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
    // Bodies are written unchanged in binary mode, as they were served.
    std::ofstream(std::filesystem::path(out) / name, std::ios::binary) << r.body;
  }
}

// Real answers of every /api/v1 route, written for the check of each answer against the served
// document under Node.js (tests/portal/openapi_check): the successes, and each refusal a route
// gives that a request can provoke. The check fails on a route or a status or media type the
// document does not list, and on one it lists that no answer here gave; the loops below reach
// every /api/v1 route, so a route added later is checked at once.
TEST_F(OpenApi, WriteRealAnswers) {
  const char* out = std::getenv("TAVRO_OPENAPI_OUT");
  if (!out) GTEST_SKIP() << "TAVRO_OPENAPI_OUT is not set";
  // Every booking time below is an offset from this start.
  const std::int64_t start = next_monday_nine();
  nlohmann::json answers = nlohmann::json::array();
  // Sends one request straight to the router, checks its status against want and records method,
  // route pattern, status, content type and body text; pattern is the route as listed, target the
  // concrete URL.
  auto record = [&](std::uint16_t want, const std::string& method, const std::string& pattern,
                    const std::string& target, const std::string& body = "",
                    const std::optional<std::string>& token = std::nullopt,
                    const std::string& content_type = "application/json") {
    Request request;
    request.method = method;
    request.target = target;
    split_target(target, request.path, request.query);
    request.headers.add("Content-Type", content_type);
    if (token) request.headers.add("Authorization", "Bearer " + *token);
    request.body = body;
    // The router is called directly rather than through call() so the content type can vary per
    // request.
    Response r = router.handle(request);
    const std::string text = body_text(r);
    EXPECT_EQ(r.status, want) << method << " " << target << ": " << text;
    answers.push_back({{"method", method},
                       {"path", pattern},
                       {"status", r.status},
                       {"content_type", r.headers.first("content-type").value_or("")},
                       {"body", text}});
    return r;
  };
  // The same with the write token, as most calls are made.
  auto as_writer = [&](std::uint16_t want, const std::string& method, const std::string& pattern,
                       const std::string& target, const std::string& body = "") {
    return record(want, method, pattern, target, body, writer);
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
  // Builds a create-meeting body; extra overrides or adds fields, such as an end before the start
  // or an unknown host_id.
  auto create = [&](const std::string& key, std::int64_t at,
                    const nlohmann::json& extra = nlohmann::json::object()) {
    nlohmann::json body = {{"topic", "Rapat anggaran"},
                           {"division", "Finance"},
                           {"requester", "Sari"},
                           {"pic", "Budi"},
                           {"start_at", at},
                           {"end_at", at + 3600},
                           {"participants", 20},
                           {"idempotency_key", key}};
    body.update(extra);
    return body.dump();
  };
  // A request body of the given length; a negative length puts the end before the start.
  auto ask = [&](std::int64_t at, std::int64_t length) {
    return nlohmann::json{{"topic", "Rapat vendor"}, {"division", "Umum"}, {"requester", "Dewi"},
                          {"pic", "Budi"},           {"start_at", at},     {"end_at", at + length},
                          {"participants", 8}}
        .dump();
  };
  const std::string meetings = "/api/v1/meetings";
  const std::string meeting = "/api/v1/meetings/{id}";
  const std::string calendar = "/api/v1/meetings/{id}/calendar";

  as_writer(200, "GET", "/api/v1/hosts", "/api/v1/hosts");
  as_writer(200, "GET", "/api/v1/availability",
            fmt::format("/api/v1/availability?start_at={}&end_at={}&participants=20", start,
                        start + 3600));
  // The first meeting goes through as_writer so its 202 answer is recorded.
  auto made = as_writer(202, "POST", meetings, meetings, create("openapi-01", start));
  const std::string first = json_of(made)["meeting_id"];
  // The second meeting goes through call, so its answer is not recorded.
  auto other = call("POST", meetings, writer, create("openapi-02", start + 7200));
  const std::string second = json_of(other)["meeting_id"];
  confirmed_in_zoom(first);
  confirmed_in_zoom(second);
  as_writer(200, "GET", meetings,
            fmt::format("{}?from={}&to={}", meetings, start - 3600, start + 86400));
  auto got = as_writer(200, "GET", meeting, meetings + "/" + first);
  // Every PATCH body reuses this revision, so after the first PATCH succeeds the later ones carry
  // a stale revision.
  const std::int64_t revision = json_of(got)["revision"];
  auto change = [&](const std::string& key, const nlohmann::json& extra) {
    nlohmann::json body = {{"revision", revision}, {"idempotency_key", key}};
    body.update(extra);
    return body.dump();
  };
  as_writer(200, "GET", calendar, meetings + "/" + first + "/calendar");
  as_writer(202, "PATCH", meeting, meetings + "/" + first,
            change("openapi-03", {{"topic", "Rapat anggaran tahunan"}}));
  // Deleting the second meeting here is what makes the second DELETE below a 409 and its calendar
  // a 400.
  as_writer(202, "DELETE", meeting, meetings + "/" + second);

  // Requests in every state a client meets: just made, approved into a meeting, withdrawn.
  auto asked =
      as_writer(201, "POST", "/api/v1/requests", "/api/v1/requests", ask(start + 86400, 3600));
  const std::string request_id = json_of(asked)["id"];
  as_writer(200, "GET", "/api/v1/requests/{id}", "/api/v1/requests/" + request_id);
  // The request is changed in the store to approved and linked to the first meeting, then stored
  // again under a second id as withdrawn, so each GET answers a different state.
  auto request = get_item<RequestRecord>(pool(), "request", request_id).value();
  request.status = RequestStatus::approved;
  request.meeting_id = first;
  store("request", request_id, request);
  as_writer(200, "GET", "/api/v1/requests/{id}", "/api/v1/requests/" + request_id);
  request.id = "withdrawn-1";
  request.status = RequestStatus::withdrawn;
  request.meeting_id.reset();
  request.owner_id = "u-sari";
  store("request", request.id, request);
  as_writer(200, "GET", "/api/v1/requests/{id}", "/api/v1/requests/withdrawn-1");

  // Refusals of the routes' own: queries that do not decode (plain text) or ask for no valid
  // window, bodies the booking rules refuse, an unknown named host, conflicts.
  as_writer(400, "GET", "/api/v1/availability", "/api/v1/availability?start_at=1");
  as_writer(400, "GET", "/api/v1/availability",
            fmt::format("/api/v1/availability?start_at={}&end_at={}&participants=0", start,
                        start + 3600));
  as_writer(400, "GET", meetings, meetings + "?from=soon");
  as_writer(400, "GET", meetings, fmt::format("{}?from={}&to={}", meetings, start, start - 60));
  as_writer(400, "POST", meetings, meetings,
            create("openapi-04", start, {{"end_at", start - 3600}}));
  as_writer(404, "POST", meetings, meetings,
            create("openapi-05", start + 86400, {{"host_id", "no-such-host"}}));
  // Reusing key openapi-01 with a different body conflicts with the first create.
  as_writer(409, "POST", meetings, meetings,
            create("openapi-01", start, {{"topic", "Rapat lain dengan key lama"}}));
  as_writer(400, "PATCH", meeting, meetings + "/" + first,
            change("openapi-06", {{"end_at", start - 3600}}));
  // Carries the revision from before the successful PATCH, now out of date.
  as_writer(409, "PATCH", meeting, meetings + "/" + first,
            change("openapi-07", {{"topic", "Rapat sesudah perubahan"}}));
  as_writer(409, "DELETE", meeting, meetings + "/" + second);
  as_writer(400, "GET", calendar, meetings + "/" + second + "/calendar");
  as_writer(400, "POST", "/api/v1/requests", "/api/v1/requests", ask(start + 86400, -3600));

  // What the layers under every route answer alike: the token layer's refusals, an id that is
  // not UTF-8, an unknown id, and the JSON body reader's refusals.
  std::vector<const Route*> routes;
  for (const Route* route : router.routes()) {
    if (route->path.starts_with("/api/v1/")) routes.push_back(route);
  }
  // Replaces the first {id} in a route pattern with the given id text.
  auto with_id = [](std::string path, std::string_view id) {
    if (auto at = path.find("{id}"); at != std::string::npos) path.replace(at, 4, id);
    return path;
  };
  // An empty change with the stale revision, sent only to unknown ids where 404 is expected.
  const std::string patch_body = change("openapi-08", nlohmann::json::object());
  for (const Route* route : routes) {
    const std::string& method = route->method;
    const std::string& pattern = route->path;
    const std::string target = with_id(pattern, first);
    // No token and an unknown token both give 401; the read-only token gets 403 on every method
    // but GET.
    record(401, method, pattern, target);
    record(401, method, pattern, target, "", "qx_unknown-token-0123456789");
    if (method != "GET") record(403, method, pattern, target, "", reader);
    if (pattern.find("{id}") != std::string::npos) {
      // %FF decodes to the single byte 0xFF.
      as_writer(400, method, pattern, with_id(pattern, "%FF"));
      as_writer(404, method, pattern, with_id(pattern, "no-such-id"),
                method == "PATCH" ? patch_body : "");
    }
    // Routes taking JSON bodies: a wrong content type gives 415, one byte over body_limit 413,
    // truncated JSON 400, and a wrong field type 422.
    if (route->body == BodyKind::json) {
      record(415, method, pattern, target, "{}", writer, "text/plain");
      record(413, method, pattern, target, std::string(route->body_limit + 1, ' '), writer);
      as_writer(400, method, pattern, target, "{\"topic\":");
      as_writer(422, method, pattern, target, "{\"topic\":7}");
    }
  }
  // A token store that cannot be read fails every call before its route runs.
  store_json("api_token", "tok-unreadable", nlohmann::json{{"name", 7}});
  for (const Route* route : routes) {
    as_writer(500, route->method, route->path, with_id(route->path, first));
  }

  std::filesystem::create_directories(out);
  // Written once, after all requests, as one JSON array indented by two spaces.
  std::ofstream(std::filesystem::path(out) / "answers.json", std::ios::binary) << answers.dump(2);
}

}  // namespace
}  // namespace tavro::test
