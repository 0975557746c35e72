#include <gtest/gtest.h>

#include "core/unicode.hpp"

namespace tavro {
namespace {

TEST(ToLowerFull, UsesTheFullDefaultMapping) {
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

TEST(Utf8, ValidityAndRepair) {
  EXPECT_TRUE(is_valid_utf8("h\xC3\xA9llo"));
  EXPECT_FALSE(is_valid_utf8("h\xC3llo"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_EQ(to_valid_utf8("a\xFF"
                          "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space(" \t\r\nabc d\n"), "abc d");
  EXPECT_EQ(trim_white_space("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break and ideographic space
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space("x"), "x");
}

}  // namespace
}  // namespace tavro
