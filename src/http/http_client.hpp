#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/headers.hpp"

namespace tavro {

inline constexpr std::chrono::milliseconds kDefaultHttpTimeout{25000};

struct BasicAuth {
  std::string username;
  std::string password;
};

// One outbound request. `body` is sent as it is; the caller names its type in `headers`
// (see `form_body` and `json_body`).
struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<std::string> body;
  std::optional<BasicAuth> basic_auth;
  // From the start of the connection until the whole answer is read.
  std::chrono::milliseconds timeout = kDefaultHttpTimeout;
};

// The answer, or the failure to get one: `status` 0 means that no answer came, and `error`
// then says why (for the log only).
struct HttpResponse {
  std::uint16_t status = 0;
  Headers headers;
  std::string body;
  std::string error;

  bool answered() const { return status != 0; }
};

struct HttpClientOptions {
  // A CA bundle trusted besides the system's (tests point it at their own certificate).
  std::optional<std::string> extra_ca_file;
  // Answers with a longer body are treated as no answer.
  std::size_t max_body_bytes = 32u << 20;
  // Connects only to public addresses (see http/target_address.hpp): for URLs that come from
  // outside input, checked on the address actually connected to, after name resolution.
  bool public_addresses_only = false;
};

// The extra CA bundle named by SSL_CERT_FILE, when that is set and not empty.
HttpClientOptions http_client_options_from_env();

// The one outbound HTTP(S) client: pooled connections, TLS peer and host verification always on,
// no redirects followed, no User-Agent of its own. It blocks: call it from the blocking pool or
// the worker, never while a write transaction is open. Safe to use from several threads.
class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpResponse send(const HttpRequest& request) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded text of the pairs, in their order; an empty value is still
// written as "name=".
std::string form_encode(const FormPairs& pairs);

// Sets the body and its content type.
void form_body(HttpRequest& request, const FormPairs& pairs);
void json_body(HttpRequest& request, std::string json_text);

}  // namespace tavro
