#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/router.hpp"

namespace tavro::test {

// A request as the server's connection task hands it over: the target split into path and
// query, each header given as "Name: value", the body already in hand.
inline Request route_request(std::string_view method, std::string_view target,
                             const std::vector<std::string>& headers = {},
                             std::string_view body = "") {
  Request request;
  request.method = std::string(method);
  request.target = std::string(target);
  split_target(request.target, request.path, request.query);
  for (const auto& h : headers) {
    auto colon = h.find(':');
    request.headers.add(h.substr(0, colon), h.substr(colon + 2));
  }
  request.body = std::string(body);
  return request;
}

// Answers one request through the real router in process. The JSON content type goes along
// unless `json` is false (for the refusal of other types).
inline Response route_call(const Router& router, const std::string& method,
                           const std::string& target, const std::string& body = "",
                           bool json = true) {
  Request request = route_request(method, target,
                                  json ? std::vector<std::string>{"Content-Type: application/json"}
                                       : std::vector<std::string>{},
                                  body);
  return router.handle(request);
}

}  // namespace tavro::test
