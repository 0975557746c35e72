/*
 * Lists every route of the service as a method, a sample path and the guard word it must have,
 * along with the rule for which role each session guard admits. The route guard test both
 * registers filler routes from these rows and walks them to check every answer, so a row added
 * here is served and checked in the same run. guard_admits is the role rule those checks compare
 * against.
 */
#pragma once

#include <string_view>

namespace tavro::test {

// Every route of the service with the guard it must have: "public", "any" (every role),
// "staff" (operator or admin), "admin", "token". Parameters are filled with sample values.
struct RouteRow {
  std::string_view method;
  // Sample ids such as m1 or u1 must stand as whole path segments so the test's pattern rewrite
  // turns them into {id}.
  std::string_view path;
  // Must be one of the five words named above; in the test any other word is registered as public
  // by guard_of but is then checked as a session route.
  std::string_view guard;
};

// The rows are checked in this order. A row whose method and rewritten pattern match an account
// route is served by that route instead of a filler handler.
inline constexpr RouteRow kRouteRows[] = {
    {"GET", "/api/health", "public"},
    {"GET", "/api/bootstrap", "staff"},
    {"GET", "/api/availability", "staff"},
    {"POST", "/api/meetings", "staff"},
    {"PATCH", "/api/meetings/m1", "staff"},
    {"DELETE", "/api/meetings/m1", "staff"},
    {"POST", "/api/meetings/m1/start", "staff"},
    {"PATCH", "/api/meetings/m1/info", "staff"},
    {"POST", "/api/meetings/m1/move", "staff"},
    {"DELETE", "/api/series/s1", "staff"},
    {"POST", "/api/series/preview", "staff"},
    {"GET", "/api/meetings/m1/calendar", "staff"},
    {"POST", "/api/connections", "admin"},
    {"PATCH", "/api/connections/c1", "admin"},
    {"DELETE", "/api/connections/c1", "admin"},
    {"POST", "/api/connections/c1/test", "admin"},
    {"GET", "/api/connections/c1/users", "admin"},
    {"POST", "/api/connections/c1/users", "admin"},
    {"POST", "/api/hosts", "admin"},
    {"PATCH", "/api/hosts/h1", "staff"},
    {"DELETE", "/api/hosts/h1", "admin"},
    {"POST", "/api/sync", "staff"},
    {"POST", "/api/operations/o1/dismiss", "staff"},
    {"POST", "/api/requests", "staff"},
    {"POST", "/api/requests/r1/decision", "staff"},
    {"PATCH", "/api/policy", "admin"},
    {"PATCH", "/api/settings", "admin"},
    {"POST", "/api/webhooks/zoom", "public"},
    {"POST", "/api/webhooks/staged", "staff"},
    {"POST", "/api/webhooks/zoom/c1", "public"},
    {"GET", "/api/tokens", "admin"},
    {"POST", "/api/tokens", "admin"},
    {"GET", "/api/auth/state", "public"},
    {"POST", "/api/auth/setup", "public"},
    {"POST", "/api/auth/login", "public"},
    {"POST", "/api/auth/logout", "public"},
    {"POST", "/api/auth/forgot", "public"},
    {"POST", "/api/auth/reset", "public"},
    {"GET", "/api/auth/sso/google/start", "public"},
    {"GET", "/api/auth/sso/google/callback", "public"},
    {"POST", "/api/me/password", "any"},
    {"GET", "/api/users", "admin"},
    {"POST", "/api/users", "admin"},
    {"PATCH", "/api/users/u1", "admin"},
    {"GET", "/api/sso", "admin"},
    {"PATCH", "/api/sso", "admin"},
    {"PATCH", "/api/org", "admin"},
    {"GET", "/api/mail", "admin"},
    {"PATCH", "/api/mail", "admin"},
    {"POST", "/api/mail/test", "admin"},
    {"GET", "/api/calendar", "staff"},
    {"POST", "/api/calendar/feed", "staff"},
    {"PATCH", "/api/calendar/k1", "staff"},
    {"DELETE", "/api/calendar/k1", "staff"},
    {"GET", "/api/feeds/abc.ics", "public"},
    {"POST", "/api/backup", "admin"},
    {"GET", "/api/backup/auto", "admin"},
    {"POST", "/api/restore", "admin"},
    {"GET", "/api/update", "admin"},
    {"POST", "/api/update/check", "admin"},
    {"GET", "/api/meetings/m1/attendance", "staff"},
    {"GET", "/api/portal/state", "any"},
    {"POST", "/api/portal/requests", "any"},
    {"DELETE", "/api/portal/requests/r1", "any"},
    {"DELETE", "/api/tokens/t1", "admin"},
    {"GET", "/api/push/key", "staff"},
    {"POST", "/api/push/subscriptions", "staff"},
    {"GET", "/api/push/subscriptions/p1", "staff"},
    {"PATCH", "/api/push/subscriptions/p1", "staff"},
    {"DELETE", "/api/push/subscriptions/p1", "staff"},
    {"POST", "/api/push/subscriptions/p1/test", "staff"},
    {"GET", "/api/v1/hosts", "token"},
    {"GET", "/api/v1/availability", "token"},
    {"GET", "/api/v1/meetings", "token"},
    {"POST", "/api/v1/meetings", "token"},
    {"GET", "/api/v1/meetings/m1", "token"},
    {"PATCH", "/api/v1/meetings/m1", "token"},
    {"DELETE", "/api/v1/meetings/m1", "token"},
    {"GET", "/api/v1/meetings/m1/calendar", "token"},
    {"POST", "/api/v1/requests", "token"},
    {"GET", "/api/v1/requests/r1", "token"},
    {"GET", "/api/openapi.yaml", "token"},
    {"GET", "/api/openapi.json", "token"},
};

// Answers only for session guards: "public", "token" and any unknown word give false. Example:
// ("staff", "requester") is false, while ("any", "requester") is true.
inline bool guard_admits(std::string_view guard, std::string_view role) {
  if (guard == "any") return true;
  if (guard == "staff") return role == "operator" || role == "admin";
  if (guard == "admin") return role == "admin";
  return false;
}

}  // namespace tavro::test
