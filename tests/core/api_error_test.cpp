#include "core/api_error.hpp"

#include <gtest/gtest.h>

namespace tavro {
namespace {

Result<int> half(int v) {
  if (v % 2 != 0) return api_error(400, "ganjil");
  return v / 2;
}

TEST(ApiError, ResultCarriesValueOrError) {
  EXPECT_EQ(half(4).value(), 2);
  auto r = half(3);
  ASSERT_TRUE(r.has_error());
  EXPECT_EQ(r.error().status, 400);
  EXPECT_EQ(r.error().message, "ganjil");
}

}  // namespace
}  // namespace tavro
