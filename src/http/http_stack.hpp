#pragma once

#include <chrono>

#include "http/layers.hpp"
#include "http/router.hpp"

namespace tavro {

// The router inside its layers, outermost first: request logging, CORS, the body limit and the
// response headers. The server drives it in two steps so that guards run, and refuse, before a
// body is read; tests call `handle` with the body in hand.
class HttpStack {
 public:
  HttpStack(const Router& router, CorsPolicy cors) : router_(router), cors_(std::move(cors)) {}

  // Settles the request from its head alone, or says how much body to read for its route.
  Plan begin(Request& request) const;
  // Finishes a request (the planned answer or the route's handler) and applies the layers.
  Response finish(Request& request, const Plan& plan, bool body_too_long,
                  std::chrono::steady_clock::time_point started) const;
  Response handle(Request& request) const;
  // The answer to a request that breaks HTTP itself, given before the connection closes: 400 for
  // a malformed request line, header or chunk, 431 for a head over the limit, 414 for a URL
  // that alone goes past it.
  Response malformed(std::uint16_t status) const;
  // See Router::runs_inline.
  bool runs_inline(const Request& request) const { return router_.runs_inline(request); }

 private:
  const Router& router_;
  CorsPolicy cors_;
};

}  // namespace tavro
