#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json.hpp"

namespace tavro {

// One public-API token (item kind `api_token`). The token text itself is never stored.
struct ApiToken {
  std::string id;
  std::string name;
  std::string prefix;  // first 10 characters of the token text
  std::string hash;    // SHA-256 of the token text, lower-case hex
  std::vector<std::string> scopes;
  std::int64_t created_at = 0;
  std::int64_t last_used_at = 0;
  std::optional<std::int64_t> expires_at;
  std::optional<std::int64_t> revoked_at;

  friend bool operator==(const ApiToken&, const ApiToken&) = default;
};

JsonResult<ApiToken> decode_api_token(std::string_view text);

}  // namespace tavro
