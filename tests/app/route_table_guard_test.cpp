// The guard column of the route table is what the session layer enforces: the layer decides by
// path prefix, so a row whose prefix the layer does not know would be open to the wrong role.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "accounts/session_rules.hpp"
#include "app/api_router.hpp"

namespace tavro::test {
namespace {

// The pattern with every "{name}" segment filled by a sample value.
std::string sample_path(std::string_view pattern) {
  std::string out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == '{') {
      out += "x1";
      i = pattern.find('}', i) + 1;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

SessionDecision expected(Guard guard, std::optional<std::string_view> role) {
  switch (guard) {
    case Guard::public_:
    case Guard::token:
      return SessionDecision::pass_through;
    case Guard::session_any:
      return role ? SessionDecision::allow : SessionDecision::unauthenticated;
    case Guard::session_staff:
      if (!role) return SessionDecision::unauthenticated;
      return *role == "requester" ? SessionDecision::forbidden : SessionDecision::allow;
    case Guard::session_admin:
      if (!role) return SessionDecision::unauthenticated;
      return *role == "admin" ? SessionDecision::allow : SessionDecision::forbidden;
  }
  return SessionDecision::forbidden;
}

TEST(RouteTableGuards, LayerDecisionEqualsTheGuardOfEveryRowForEveryRole) {
  AppState state;
  Router router = build_api_router(state);
  const auto routes = router.routes();
  ASSERT_GT(routes.size(), 30u);
  const std::optional<std::string_view> roles[] = {std::nullopt, "requester", "operator", "admin"};
  for (const Route* route : routes) {
    const std::string path = sample_path(route->path);
    for (const auto& role : roles) {
      SCOPED_TRACE(route->method + " " + path + " as " + std::string(role.value_or("nobody")));
      std::optional<Word<Role>> word;
      if (role) word = Word<Role>(*role);
      EXPECT_EQ(decide_session(route->method, path, word, "application/json"),
                expected(route->guard, role));
    }
  }
}

}  // namespace
}  // namespace tavro::test
