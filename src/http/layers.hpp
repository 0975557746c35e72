#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"

namespace tavro {

// The cache rule of the API and the no-sniff header, set on every answer of the router and its
// fallback.
void apply_response_headers(std::string_view request_path, Response& response);

// Cross-origin access for the one origin of the web UI's development server or reverse proxy.
class CorsPolicy {
 public:
  // The origin must be usable as a header value; otherwise the start ends with
  // "failed to parse header value".
  static Result<CorsPolicy> make(std::string origin);

  // A preflight (OPTIONS with Access-Control-Request-Method) is answered here, without
  // reaching the routes.
  std::optional<Response> preflight(const Request& request) const;
  void decorate(const Request& request, Response& response) const;

  const std::string& origin() const { return origin_; }

 private:
  std::string origin_;
};

// The origin allowed when FRONTEND_ORIGIN is not set: the web UI's development server.
inline constexpr std::string_view kDefaultFrontendOrigin = "http://127.0.0.1:5173";

}  // namespace tavro
