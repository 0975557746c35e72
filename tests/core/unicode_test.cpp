/*
 * Checks the Unicode helpers: trimming and blank tests by the White_Space property, counting and
 * slicing by code point rather than by byte, full lower-casing with its context rules, and
 * case-insensitive ordering.
 */
#include <gtest/gtest.h>

#include "core/unicode.hpp"

namespace tavro::test {
namespace {

TEST(Unicode, TrimCountAndCase) {
  EXPECT_EQ(trim_white_space("\u00a0\u2003 a b\t\n\u3000"), "a b");
  EXPECT_EQ(trim_white_space("\u200b"), "\u200b");  // zero-width space is not White_Space
  EXPECT_TRUE(is_blank(" \u2028 "));
  EXPECT_EQ(char_count("a\u00e9\U0001F600"), 3u);
  // Prefix and suffix lengths count code points, so the four-byte character is always taken whole
  // and never split.
  EXPECT_EQ(char_prefix("a\u00e9\U0001F600z", 3), "a\u00e9\U0001F600");
  EXPECT_EQ(char_suffix("a\u00e9\U0001F600z", 2), "\U0001F600z");
  // Full mapping can change the length: this one code point lower-cases to two.
  EXPECT_EQ(to_lower_full("\u0130STANBUL"), "i\u0307stanbul");
  EXPECT_EQ(to_lower_full("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");  // final sigma
  // Ordering ignores case, so alpha sorts before Beta even though B is below a in plain byte
  // order.
  EXPECT_TRUE(less_nocase("alpha", "Beta"));
  EXPECT_FALSE(less_nocase("Beta", "alpha"));
  EXPECT_TRUE(contains_white_space("a\u00a0b"));
  EXPECT_FALSE(contains_white_space("ab"));
}

}  // namespace
}  // namespace tavro::test
