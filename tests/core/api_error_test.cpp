/*
 * Checks that Result<int> holds either a value or an ApiError, and that each error constructor
 * fixes the HTTP status, with a default ApiError counting as 500.
 */
#include "core/api_error.hpp"

#include <utility>

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

Result<int> half(int v) {
  // The odd case returns the error, which converts into the Result.
  if (v % 2 != 0) return bad_input_error("ganjil");
  return v / 2;
}

TEST(ApiError, ResultCarriesValueOrError) {
  EXPECT_EQ(half(4).value(), 2);
  auto r = half(3);
  ASSERT_TRUE(r.has_error());
  EXPECT_EQ(r.error().status, 400);
  EXPECT_EQ(r.error().message, "ganjil");
}

TEST(ApiError, StatusFollowsTheKind) {
  const std::pair<ApiError, std::uint16_t> cases[] = {
      {bad_input_error("a"), 400},
      {outside_service_error("a"), 400},
      {unauthenticated_error("a"), 401},
      {forbidden_error("a"), 403},
      {not_found_error("a"), 404},
      {conflict_error("a"), 409},
      {too_many_error("a"), 429},
      {internal_error("a"), 500},
      {ApiError{}, 500},
  };
  for (const auto& [error, status] : cases) EXPECT_EQ(error.status, status) << error.message;
  EXPECT_TRUE(is_not_found(not_found_error("x")));
  EXPECT_FALSE(is_not_found(conflict_error("x")));
}

}  // namespace
}  // namespace tavro::test
