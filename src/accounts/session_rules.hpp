#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "records/status_words.hpp"

namespace tavro {

// What the session layer does with one request, decided from the method, the path (without the
// query), the signed-in user's role (none when there is no valid session) and the first
// Content-Type header (none when absent).
enum class SessionDecision {
  pass_through,     // no session needed: the request goes on unchanged
  allow,            // signed in, right content type, role admitted
  unauthenticated,  // 401 "unauthenticated"
  csrf,             // 415 "csrf"
  forbidden,        // 403 "forbidden"
};

bool starts_with_any_prefix(std::span<const std::string_view> prefixes, std::string_view text);

// True when the path needs no session at all.
bool is_session_exempt(std::string_view path);

// The JSON content-type rule for writing methods (GET and HEAD need none).
bool content_type_allows(std::string_view method, std::optional<std::string_view> content_type);

// The role rules, for a request that is signed in.
bool role_allows(const Word<Role>& role, std::string_view method, std::string_view path);

// The whole decision in the layer's order: exemption, then 401, then 415, then 403.
// `role` is asked for only once the path needs a session.
SessionDecision decide_session(std::string_view method, std::string_view path,
                               const std::optional<Word<Role>>& role,
                               std::optional<std::string_view> content_type);

}  // namespace tavro
