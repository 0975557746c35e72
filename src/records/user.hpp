#pragma once

#include <cstdint>
#include <string>

#include "records/json.hpp"

namespace tavro {

// One account (item kind `user`, id = `id`).
struct User {
  std::string id;
  std::string email;  // trimmed and lower-cased by every writer
  std::string name;
  std::string role;           // "admin", "operator" or "requester"
  std::string password_hash;  // Argon2id PHC string, empty: no password
  bool active = true;
  std::int64_t created_at = 0;
  std::int64_t last_login = 0;  // 0 until the first sign-in
  std::string provider;         // "local", "google" or "microsoft"

  friend bool operator==(const User&, const User&) = default;
};

JsonResult<User> decode_user(std::string_view text);

}  // namespace tavro
