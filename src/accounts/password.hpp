#pragma once

#include <string>
#include <string_view>

#include "core/api_error.hpp"
#include "records/status_words.hpp"

namespace tavro {

// True exactly for "requester", "operator" and "admin", compared byte for byte.
bool is_known_role(const Word<Role>& role);

// Argon2id PHC string (v=19, m=19456, t=2, p=1, 16-byte salt, 32-byte output) of the password as
// received. A failing hash function is an error: callers must never store an empty hash in its
// place, which would leave the account without a password while reporting success.
Result<std::string> hash_password(std::string_view password);

// True only when `stored` is a well-formed Argon2 PHC string that the password matches. The
// parameters come from the stored string. Never reports an error.
bool verify_password(std::string_view password, std::string_view stored);

// Spends one verification on a fixed hash of the stored parameters, so that a refused login for
// an unknown, inactive or password-less account costs as much as a wrong password.
void verify_against_placeholder(std::string_view password);

// The placeholder hash itself (75 characters, same algorithm and parameters as stored hashes).
extern const std::string_view kPlaceholderHash;

// The password rule: 8 characters at least, 200 bytes at most, not only digits, not only letters.
Result<void> check_password_policy(std::string_view password);

}  // namespace tavro
