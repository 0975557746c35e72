/*
 * Checks that encode_path_segment escapes every byte outside the unreserved set as upper-case %XX
 * and that percent_decode reverses it. Also checks that percent_decode refuses a lone or short
 * escape or a non-hex digit.
 */
#include "http/path_segment.hpp"

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

TEST(PathSegment, EncodesAllButTheUnreservedBytesAndDecodesBack) {
  EXPECT_EQ(encode_path_segment("a b/c~d"), "a%20b%2Fc~d");
  EXPECT_EQ(encode_path_segment("ü"), "%C3%BC");
  EXPECT_EQ(encode_path_segment("/abc=="), "%2Fabc%3D%3D");
  EXPECT_EQ(encode_path_segment(""), "");
  // "%2F" survives the round trip because its "%" is itself encoded as %25.
  for (std::string_view text : {"a b/c~d", "ü", "/abc==", "%2F", ""}) {
    EXPECT_EQ(percent_decode(encode_path_segment(text)), std::string(text)) << text;
  }
  for (std::string_view bad : {"%", "%2", "%g0", "a%2"}) {
    EXPECT_FALSE(percent_decode(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace tavro::test
