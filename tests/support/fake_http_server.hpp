#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http/headers.hpp"
#include "http/response.hpp"

namespace tavro::test {

// One request as the fake server received it.
struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;
  std::string query;
  Headers headers;
  std::string body;
};

// A stand-in for an outside HTTP service (Zoom, OAuth providers, push services, the update
// manifest) on 127.0.0.1 and a free port. Answers are scripted per method and path; every
// request is recorded. Unscripted requests get an empty 404.
class FakeHttpServer {
 public:
  using Handler = std::function<Response(const RecordedRequest&)>;

  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // The answer for every request to method and path (without the query).
  void on(std::string method, std::string path, Response response);
  void on(std::string method, std::string path, Handler handler);
  // The answer for every request to method and a path under `prefix` that has no exact route;
  // the longest matching prefix wins (for paths that carry ids or tenants).
  void on_prefix(std::string method, std::string prefix, Handler handler);
  // A one-time answer, used before the standing one; several queue up in order.
  void once(std::string method, std::string path, Response response);

  std::uint16_t port() const;
  std::string base_url() const;  // "http://127.0.0.1:{port}"
  std::vector<RecordedRequest> requests() const;
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavro::test
