/*
 * Runs HttpClient against a local FakeHttpServer that records each request it receives and answers
 * with the response registered for a method and path. HTTP error statuses come back as answers
 * with an empty error. No server, a timeout, a header value with a line break, an oversized body
 * and a non-HTTP scheme all give status 0. Form bodies are percent-encoded in the given order.
 */
#include "http/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/fake_http_server.hpp"

namespace tavro::test {
namespace {

using test::FakeHttpServer;
using test::RecordedRequest;

TEST(HttpClient, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
  FakeHttpServer server;
  Response answer = json_response(201, R"({"ok":true})");
  // Sent as Retry-After and found below under the lower-case name.
  answer.headers.add("Retry-After", "7");
  server.on("PATCH", "/things/1", answer);

  HttpClient client;
  HttpRequest request;
  request.method = "PATCH";
  // The query string reaches the server separately from the path, as the recorded query shows.
  request.url = server.base_url() + "/things/1?x=1";
  request.headers.add("Authorization", "Bearer abc");
  // json_body sets both the body and the application/json content type the server records.
  json_body(request, R"({"a":1})");
  HttpResponse response = client.send(request);

  ASSERT_EQ(response.status, 201) << response.error;
  EXPECT_EQ(response.body, R"({"ok":true})");
  EXPECT_EQ(response.headers.first("retry-after"), "7");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "PATCH");
  EXPECT_EQ(seen[0].query, "x=1");
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  EXPECT_EQ(seen[0].headers.first("content-type"), "application/json");
  EXPECT_EQ(seen[0].headers.first("authorization"), "Bearer abc");
  // No User-Agent of its own, and no Expect handshake.
  EXPECT_FALSE(seen[0].headers.has("user-agent"));
  EXPECT_FALSE(seen[0].headers.has("expect"));
}

TEST(HttpClient, FormBodyAndBasicAuth) {
  FakeHttpServer server;
  server.on("POST", "/token", empty_response(204));
  HttpClient client;
  HttpRequest request;
  request.method = "POST";
  request.url = server.base_url() + "/token";
  request.basic_auth = BasicAuth{"id", "s3cret"};
  // A space becomes "+", "&" and "=" are escaped, and the empty value keeps its "=".
  form_body(request, {{"grant_type", "account_credentials"}, {"account_id", "a b&c=d"}, {"e", ""}});
  HttpResponse response = client.send(request);
  ASSERT_EQ(response.status, 204) << response.error;
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, "grant_type=account_credentials&account_id=a+b%26c%3Dd&e=");
  EXPECT_EQ(seen[0].headers.first("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].headers.first("authorization"), "Basic aWQ6czNjcmV0");  // id:s3cret
}

TEST(HttpClient, ErrorStatusesAreAnswersNotFailures) {
  FakeHttpServer server;
  server.on("GET", "/x", text_response(503, "down"));
  HttpClient client;
  HttpRequest request;
  request.url = server.base_url() + "/x";
  HttpResponse response = client.send(request);
  EXPECT_EQ(response.status, 503);
  EXPECT_EQ(response.body, "down");
  EXPECT_TRUE(response.error.empty());
}

TEST(HttpClient, NoAnswerIsStatusZeroWithAReason) {
  // The server is destroyed at the end of this block, so nothing answers on its port when the
  // client sends.
  std::string url;
  {
    FakeHttpServer gone;
    url = gone.base_url() + "/x";
  }
  HttpClient client;
  HttpRequest request;
  request.url = url;
  HttpResponse response = client.send(request);
  EXPECT_EQ(response.status, 0);
  EXPECT_FALSE(response.answered());
  EXPECT_FALSE(response.error.empty());
}

TEST(HttpClient, TimeoutGivesNoAnswer) {
  // Declared before the server: its handler thread may still read them while the server stops.
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  FakeHttpServer server;
  // The handler blocks until it is released, so the 200 ms timeout expires first. The release
  // comes after send returns, so the handler thread can finish before the server stops.
  server.on("GET", "/slow", [&](const RecordedRequest&) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return released; });
    return empty_response(200);
  });
  HttpClient client;
  HttpRequest request;
  request.url = server.base_url() + "/slow";
  request.timeout = std::chrono::milliseconds(200);
  HttpResponse response = client.send(request);
  {
    std::lock_guard lock(mu);
    released = true;
  }
  cv.notify_all();
  EXPECT_EQ(response.status, 0);
  EXPECT_FALSE(response.error.empty());
}

TEST(HttpClient, HeaderValuesWithLineBreaksAreNeverSent) {
  FakeHttpServer server;
  server.on("GET", "/x", empty_response(200));
  HttpClient client;
  HttpRequest request;
  request.url = server.base_url() + "/x";
  // A CR LF inside a value makes send fail before any request goes out, so the server records
  // nothing.
  request.headers.add("X-Evil", "a\r\nInjected: yes");
  HttpResponse response = client.send(request);
  EXPECT_EQ(response.status, 0);
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, OversizedBodyIsNoAnswer) {
  FakeHttpServer server;
  server.on("GET", "/big", text_response(200, std::string(4096, 'x')));
  // Limits bodies to 1024 bytes; the 4096-byte answer exceeds that and gives status 0 with this
  // exact error.
  HttpClient client({.extra_ca_file = std::nullopt, .max_body_bytes = 1024});
  HttpRequest request;
  request.url = server.base_url() + "/big";
  HttpResponse response = client.send(request);
  EXPECT_EQ(response.status, 0);
  EXPECT_EQ(response.error, "answer body too large");
}

TEST(HttpClient, OnlyHttpAndHttpsAreSpoken) {
  HttpClient client;
  HttpRequest request;
  // A file URL gives status 0 and an empty body.
  request.url = "file:///etc/passwd";
  HttpResponse response = client.send(request);
  EXPECT_EQ(response.status, 0);
  EXPECT_TRUE(response.body.empty());
}

TEST(HttpClient, FormEncodingKeepsOrderAndEmptyValues) {
  EXPECT_EQ(form_encode({{"status", "active"}, {"next_page_token", ""}}),
            "status=active&next_page_token=");
  // Form encoding escapes "~", unlike encode_path_segment, and sends non-ASCII as its UTF-8 bytes.
  EXPECT_EQ(form_encode({{"q", "ü~/"}}), "q=%C3%BC%7E%2F");
  EXPECT_EQ(form_encode({}), "");
}

}  // namespace
}  // namespace tavro::test
