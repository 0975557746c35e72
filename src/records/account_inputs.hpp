#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/body_reader.hpp"
#include "records/json.hpp"
#include "records/status_words.hpp"

namespace tavro {

// Body of POST /api/auth/setup: the first administrator.
struct SetupInput {
  std::string name;
  std::string email;
  std::string password;  // used exactly as sent
  std::string org_name;  // absent: empty
};

// Body of POST /api/auth/login.
struct LoginInput {
  std::string email;
  std::string password;
};

// Body of POST /api/auth/forgot.
struct ForgotInput {
  std::string email;
};

// Body of POST /api/auth/reset.
struct ResetInput {
  std::string email;
  std::string code;
  std::string password;
};

// Body of POST /api/me/password.
struct PasswordInput {
  std::string current;  // ignored when the account has no password yet
  std::string fresh;    // member "new"
};

// Body of POST /api/users.
struct NewUser {
  std::string name;
  std::string email;
  Word<Role> role;
  std::string password;  // absent: the account gets no password
};

// Body of PATCH /api/users/{id}: absent and null both leave the member unchanged.
struct UserPatch {
  std::optional<std::string> name;
  std::optional<Word<Role>> role;
  std::optional<bool> active;
  std::optional<std::string> password;
};

// Body of POST /api/tokens.
struct NewToken {
  std::string name;
  std::vector<std::string> scopes;
  std::optional<std::int64_t> expires_in_days;  // absent or null: no expiry
};

}  // namespace tavro
