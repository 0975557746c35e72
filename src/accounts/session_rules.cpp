/*
 * Holds the path and header rules that decide_session applies in a fixed order: exemption by path
 * prefix, then presence of a role, then a JSON content type for writing methods, then the role's
 * reach over the path. The lists are plain text prefixes matched against the path.
 */
#include "accounts/session_rules.hpp"

#include <array>

#include "accounts/session_cookie.hpp"
#include "core/ascii.hpp"

namespace tavro {
namespace {

constexpr std::array<std::string_view, 6> kExemptPrefixes = {
    "/api/health", "/api/auth/", "/api/webhooks/", "/api/v1/", "/api/openapi.", "/api/feeds/"};

constexpr std::array<std::string_view, 11> kOperatorForbidden = {
    "/api/connections", "/api/tokens", "/api/users",  "/api/settings", "/api/policy", "/api/org",
    "/api/mail",        "/api/sso",    "/api/backup", "/api/restore",  "/api/update"};

// True for the segment itself or a path below it. With "/api/me", both "/api/me" and
// "/api/me/password" match, but "/api/mews" does not, since the next character must be '/'.
bool within_segment(std::string_view path, std::string_view segment) {
  return path == segment ||
         (path.size() > segment.size() && path.starts_with(segment) && path[segment.size()] == '/');
}

}  // namespace

bool starts_with_any_prefix(std::span<const std::string_view> prefixes, std::string_view text) {
  for (std::string_view p : prefixes) {
    if (text.starts_with(p)) return true;
  }
  return false;
}

bool is_session_exempt(std::string_view path) {
  if (!path.starts_with("/api/")) return true;
  // Tested before the prefix list because "/api/webhooks/" would otherwise exempt this path.
  if (path == "/api/webhooks/staged") return false;
  return starts_with_any_prefix(kExemptPrefixes, path);
}

bool content_type_allows(std::string_view method, std::optional<std::string_view> content_type) {
  if (method == "GET" || method == "HEAD") return true;
  // Matched as a prefix, so "application/json; charset=utf-8" passes. A missing header or one with
  // bytes outside visible ASCII is refused.
  return content_type && is_visible_ascii(*content_type) &&
         content_type->starts_with("application/json");
}

bool role_allows(const Word<Role>& role, std::string_view method, std::string_view path) {
  if (role == Role::admin) return true;
  if (role == Role::operator_) {
    if (starts_with_any_prefix(kOperatorForbidden, path)) return false;
    if (path.starts_with("/api/hosts") && (method == "POST" || method == "DELETE")) return false;
    return true;
  }
  // Any role other than admin and operator reaches only the portal and the user's own paths.
  return within_segment(path, "/api/portal") || within_segment(path, "/api/me");
}

SessionDecision decide_session(std::string_view method, std::string_view path,
                               const std::optional<Word<Role>>& role,
                               std::optional<std::string_view> content_type) {
  // Because exemption comes first and the role test second, a writing request without a session
  // gets 401 rather than 415.
  if (is_session_exempt(path)) return SessionDecision::pass_through;
  if (!role) return SessionDecision::unauthenticated;
  if (!content_type_allows(method, content_type)) return SessionDecision::csrf;
  if (!role_allows(*role, method, path)) return SessionDecision::forbidden;
  return SessionDecision::allow;
}

}  // namespace tavro
