#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.hpp"
#include "records/status_words.hpp"

namespace tavro {

// One account of the system (kind `user`).
struct User {
  std::string id;
  std::string email;
  std::string name;
  Word<Role> role;
  std::string password_hash;
  bool active = false;
  std::int64_t created_at = 0;
  std::int64_t last_login = 0;
  std::string provider;  // local, google, microsoft

  friend bool operator==(const User&, const User&) = default;
};

// One access token of the public API (kind `api_token`); only the hash of its secret.
struct ApiToken {
  std::string id;
  std::string name;
  std::string prefix;
  std::string hash;
  std::vector<std::string> scopes;
  std::int64_t created_at = 0;
  std::int64_t last_used_at = 0;
  std::optional<std::int64_t> expires_at;
  std::optional<std::int64_t> revoked_at;

  friend bool operator==(const ApiToken&, const ApiToken&) = default;
};

JsonResult<User> decode_user(std::string_view text);
// Revoked, else expired when `expires_at` is not later than `now`, else active.
ApiTokenStatus token_status(std::optional<std::int64_t> expires_at,
                            std::optional<std::int64_t> revoked_at, std::int64_t now);
ApiTokenStatus api_token_status(const ApiToken& token, std::int64_t now);
// The token as shown: every key but `hash`, plus `status`.
nlohmann::json api_token_view(const ApiToken& token, std::int64_t now);

}  // namespace tavro
