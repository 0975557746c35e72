/*
 * Covers email validation, recipient list parsing and the Unicode helpers for normalising,
 * lower-casing and counting characters.
 */
#include "core/email_address.hpp"

#include <gtest/gtest.h>

#include "core/unicode.hpp"

namespace tavro::test {
namespace {

TEST(Address, IsValidEmail) {
  // Accepted: surrounding spaces, a second @, consecutive dots and a non-ASCII local part.
  for (std::string_view ok : {"a@b.c", "  a@b.c  ", "a@b@c.d", "x..y@d.e", "\xc3\xa9@b.c"}) {
    EXPECT_TRUE(is_valid_email(ok)) << ok;
  }
  // 255 characters in all, refused below.
  std::string long_one = std::string(250, 'a') + "@b.cd";
  for (std::string_view bad : {"", "ab.c", "@b.c", "a@bc", "a@.b.c", "a@b.c.", "a b@c.d", "a<b@c.d",
                               "a@b.c;", "a\"@b.c", "a@b\xc2\xa0.c"}) {
    EXPECT_FALSE(is_valid_email(bad)) << bad;
  }
  EXPECT_FALSE(is_valid_email(long_one));
}

TEST(Address, RecipientList) {
  using V = std::vector<std::string>;
  EXPECT_EQ(recipient_list("a@b.c, d@e.f;g@h.i\nj@k.l"), (V{"a@b.c", "d@e.f", "g@h.i", "j@k.l"}));
  EXPECT_EQ(recipient_list("Budi <budi@x.id>"), (V{"budi@x.id"}));
  // Without a space before the angle bracket the entry yields nothing.
  EXPECT_EQ(recipient_list("Budi<budi@x.id>"), V{});
  EXPECT_EQ(recipient_list("0812 3456"), V{});
  // Whitespace also separates entries, and duplicates are kept.
  EXPECT_EQ(recipient_list("a@b.c a@b.c"), (V{"a@b.c", "a@b.c"}));
}

TEST(UnicodeText, NormaliseAndCount) {
  EXPECT_EQ(normalize_email("\xe3\x80\x80 Budi@Kantor.ID \t"), "budi@kantor.id");
  EXPECT_EQ(to_lower_full("\xc4\xb0"), "i\xcc\x87");
  // Counts characters, not bytes: three bytes give 2.
  EXPECT_EQ(char_count("a\xc3\xa9"), 2u);
  EXPECT_EQ(char_prefix("\xc3\xa9\xc3\xa9\xc3\xa9", 2), "\xc3\xa9\xc3\xa9");
}

}  // namespace
}  // namespace tavro::test
