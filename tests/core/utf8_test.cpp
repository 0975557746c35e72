#include <gtest/gtest.h>

#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace tavro::test {
namespace {

TEST(Utf8, WellFormednessAndRepair) {
  EXPECT_TRUE(is_well_formed_utf8("h\xC3\xA9llo"));
  EXPECT_TRUE(is_well_formed_utf8(""));
  EXPECT_FALSE(is_well_formed_utf8("h\xC3llo"));
  EXPECT_FALSE(is_well_formed_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(is_well_formed_utf8("\xC0\xAF"));      // overlong
  EXPECT_EQ(replace_ill_formed_utf8("a\xFF"
                                    "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(replace_ill_formed_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
}

// The lower-casing that the case-insensitive listing order relies on.
TEST(Utf8, FullLowerCaseMappingCases) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"ABC xyz", "abc xyz"},
      {"\xC4\xB0", "i\xCC\x87"},  // capital I with dot: two code points
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // final sigma
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},  // sigma not at the end stays medial
      {"\xC3\x89mile", "\xC3\xA9mile"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_full(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tavro::test
