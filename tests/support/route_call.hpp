#pragma once

#include <string>

#include "http/router.hpp"

namespace tavro::test {

// Answers one request through the real router in process, with its body already in hand. The
// JSON content type goes along unless `json` is false (for the refusal of other types).
inline Response route_call(const Router& router, const std::string& method,
                           const std::string& target, const std::string& body = "",
                           bool json = true) {
  Request request;
  request.method = method;
  request.target = target;
  split_target(target, request.path, request.query);
  if (json) request.headers.add("Content-Type", "application/json");
  request.body = body;
  return router.handle(request);
}

}  // namespace tavro::test
