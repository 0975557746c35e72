/*
 * Sends PATCH requests to the policy and organisation routes through the fixture's router and
 * compares the exact JSON replies. Accepted bodies come back echoed or normalised, and bad bodies
 * get a status code or an Indonesian error message.
 */
#include <gtest/gtest.h>

#include "org/org_routes.hpp"
#include "org/policy_routes.hpp"
#include "support/route_fixture.hpp"

namespace tavro::test {
namespace {

// The policy and organisation routes behind the stand-in session guard.
class OrgRoutes : public RouteFixture {
 protected:
  OrgRoutes() {
    register_policy_routes(router_, state_);
    register_org_routes(router_, state_);
    // Called only after both register calls, so whatever it checks covers the routes of both.
    router_.check_guards();
  }
};

TEST_F(OrgRoutes, PolicyAndOrganisationProfile) {
  auto policy =
      call("PATCH", "/api/policy", R"({"before_minutes":5,"after_minutes":15,"horizon_days":30})");
  ASSERT_EQ(policy.status, 200) << policy.body;
  EXPECT_EQ(policy.body, R"({"before_minutes":5,"after_minutes":15,"horizon_days":30})");
  // Leaving out horizon_days gets 422 instead of 200.
  EXPECT_EQ(call("PATCH", "/api/policy", R"({"before_minutes":5,"after_minutes":15})").status, 422);
  auto org = call(
      "PATCH", "/api/org",
      R"({"name":" Kantor Pusat ","timezone":"WITA","work_start":"08:00","work_end":"17:00","work_days":[5,1,1,3]})");
  ASSERT_EQ(org.status, 200) << org.body;
  // The reply trims the name and sorts [5,1,1,3], dropping the repeated 1, to give [1,3,5]. It
  // also fills in holidays and enforce_hours, which the request left out.
  EXPECT_EQ(
      org.body,
      R"({"name":"Kantor Pusat","timezone":"WITA","work_start":"08:00","work_end":"17:00","work_days":[1,3,5],"holidays":[],"enforce_hours":false})");
  // Timezone labels are matched case-sensitively, so lowercase wib is refused even though WIB is
  // accepted.
  EXPECT_EQ(
      call(
          "PATCH", "/api/org",
          R"({"name":"K","timezone":"wib","work_start":"08:00","work_end":"17:00","work_days":[1]})")
          .body,
      R"({"error":"Zona waktu harus WIB, WITA, atau WIT"})");
}

}  // namespace
}  // namespace tavro::test
