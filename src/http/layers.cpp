/*
 * Holds the layers the stack applies around routed answers: fixed response headers, and a CORS
 * policy for one configured origin that answers preflights itself and decorates every other
 * answer.
 */
#include "http/layers.hpp"

namespace tavro {

void apply_response_headers(std::string_view request_path, Response& response) {
  // Example: "/api/health" gets no-store, while "/" and "/assets/app.js" do not; the no-sniff
  // header goes on every answer.
  if (request_path.size() > 4 && request_path.starts_with("/api/")) {
    response.headers.set("cache-control", "no-store");
  }
  response.headers.set("x-content-type-options", "nosniff");
}

Result<CorsPolicy> CorsPolicy::make(std::string origin) {
  if (!is_valid_header_value(origin)) return internal_error("failed to parse header value");
  CorsPolicy policy;
  policy.origin_ = std::move(origin);
  return policy;
}

namespace {
constexpr std::string_view kVary =
    "origin, access-control-request-method, access-control-request-headers";
}

std::optional<Response> CorsPolicy::preflight(const Request& request) const {
  if (request.method != "OPTIONS" || !request.headers.has("access-control-request-method")) {
    return std::nullopt;
  }
  Response r = empty_response(200);
  auto origin = request.headers.first("origin");
  // The origin is echoed only when it matches a non-empty configured origin byte for byte; a
  // trailing slash or a different letter case fails the match.
  if (origin && *origin == origin_ && !origin_.empty()) {
    r.headers.add("access-control-allow-origin", origin_);
  }
  // These headers are sent whatever the origin, but without allow-origin a browser still rejects
  // the cross-origin answer.
  r.headers.add("access-control-allow-credentials", "true");
  r.headers.add("access-control-allow-methods", "GET,POST,PATCH,DELETE");
  r.headers.add("access-control-allow-headers", "content-type");
  r.headers.add("vary", std::string(kVary));
  return r;
}

void CorsPolicy::decorate(const Request& request, Response& response) const {
  auto origin = request.headers.first("origin");
  if (origin && *origin == origin_ && !origin_.empty()) {
    response.headers.set("access-control-allow-origin", origin_);
  }
  response.headers.set("access-control-allow-credentials", "true");
  // Uses add rather than set, so a vary field the handler already set stays and this one is
  // appended beside it.
  response.headers.add("vary", std::string(kVary));
}

}  // namespace tavro
