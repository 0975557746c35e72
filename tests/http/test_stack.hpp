#pragma once

#include <string>
#include <utility>
#include <vector>

#include "http/embedded_assets.hpp"
#include "http/http_stack.hpp"

namespace tavro {

// The packed fixture UI of tests/http/fixtures (a generated source defines it here).
const AssetTable& fixture_assets();

}  // namespace tavro

namespace tavro::test {

inline Request make_request(std::string method, std::string target,
                            std::vector<std::pair<std::string, std::string>> headers = {},
                            std::string body = {}) {
  Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  split_target(r.target, r.path, r.query);
  for (auto& [k, v] : headers) r.headers.add(k, v);
  r.body = std::move(body);
  return r;
}

}  // namespace tavro::test
