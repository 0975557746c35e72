/*
 * Tests decide_session, which maps a request's method, path, optional role and optional content
 * type to a SessionDecision. The first test walks every row of the shared route table and derives
 * the expected answer from each row's guard through guard_admits. The second pins single cases:
 * paths outside the table, whole-segment matching, and strict content-type checks.
 */
#include "accounts/session_rules.hpp"

#include <gtest/gtest.h>

#include "accounts/route_table_rows.hpp"

namespace tavro::test {
namespace {

using test::kRouteRows;

TEST(SessionRules, EveryRouteOfTheTable) {
  // The table must hold exactly 83 rows, so adding or removing a route fails here until the count
  // is updated.
  EXPECT_EQ(std::size(kRouteRows), 83u);
  for (const auto& row : kRouteRows) {
    SCOPED_TRACE(std::string(row.method) + " " + std::string(row.path));
    // Every method other than GET and HEAD counts as writing and is held to the content-type rule
    // below.
    bool writing = row.method != "GET" && row.method != "HEAD";
    // Rows guarded as public or token pass through with neither a session nor a content type.
    if (row.guard == "public" || row.guard == "token") {
      EXPECT_EQ(decide_session(row.method, row.path, std::nullopt, std::nullopt),
                SessionDecision::pass_through);
      continue;
    }
    // Without a session: 401 whatever the content type.
    EXPECT_EQ(decide_session(row.method, row.path, std::nullopt, "text/plain"),
              SessionDecision::unauthenticated);
    // "Admin" beside "admin" tests how guard_admits treats a role that differs only in case.
    for (std::string_view role : {"requester", "operator", "admin", "Admin"}) {
      SessionDecision expected =
          test::guard_admits(row.guard, role) ? SessionDecision::allow : SessionDecision::forbidden;
      // A JSON type followed by a charset parameter still counts as JSON.
      EXPECT_EQ(
          decide_session(row.method, row.path, Word<Role>(role), "application/json; charset=utf-8"),
          expected)
          << role;
      // A writing request without the JSON content type: 415 before any role rule.
      if (writing) {
        EXPECT_EQ(decide_session(row.method, row.path, Word<Role>(role), "text/plain"),
                  SessionDecision::csrf);
        // A missing Content-Type is treated the same as a wrong one.
        EXPECT_EQ(decide_session(row.method, row.path, Word<Role>(role), std::nullopt),
                  SessionDecision::csrf);
      }
    }
  }
}

TEST(SessionRules, PathsAndContentTypes) {
  EXPECT_EQ(decide_session("GET", "/api", std::nullopt, std::nullopt),
            SessionDecision::pass_through);
  EXPECT_EQ(decide_session("GET", "/index.html", std::nullopt, std::nullopt),
            SessionDecision::pass_through);
  // An unknown path under /api still needs a session, while /api itself and non-API files pass
  // through.
  EXPECT_EQ(decide_session("GET", "/api/unknown", std::nullopt, std::nullopt),
            SessionDecision::unauthenticated);
  EXPECT_EQ(decide_session("GET", "/api/meetings", Word<Role>("requester"), std::nullopt),
            SessionDecision::forbidden);
  EXPECT_EQ(decide_session("GET", "/api/me", Word<Role>("requester"), std::nullopt),
            SessionDecision::allow);
  EXPECT_EQ(decide_session("GET", "/api/portal", Word<Role>("requester"), std::nullopt),
            SessionDecision::allow);
  // /api/portal is admitted but /api/portalx is not, so the path is matched as a whole and not by
  // prefix.
  EXPECT_EQ(decide_session("GET", "/api/portalx", Word<Role>("requester"), std::nullopt),
            SessionDecision::forbidden);
  EXPECT_EQ(decide_session("POST", "/api/users", Word<Role>("operator"), "text/plain"),
            SessionDecision::csrf);
  // Matching of the type is case-sensitive: upper-case JSON is refused.
  EXPECT_EQ(decide_session("POST", "/api/me/password", Word<Role>("admin"), "APPLICATION/JSON"),
            SessionDecision::csrf);
  EXPECT_EQ(
      decide_session("POST", "/api/me/password", Word<Role>("admin"), "application/json\xc3\xa9"),
      SessionDecision::csrf);
  // HEAD is not a writing method, so it needs no content type.
  EXPECT_EQ(decide_session("HEAD", "/api/bootstrap", Word<Role>("operator"), std::nullopt),
            SessionDecision::allow);
}

}  // namespace
}  // namespace tavro::test
