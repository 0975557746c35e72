/*
 * Unit tests for password hashing, verification, the password policy and role words. The argon2
 * library is called directly to make hashes with other parameters and variants, which must still
 * verify.
 */
#include "accounts/password.hpp"

#include <argon2.h>
#include <gtest/gtest.h>

#include <string>

namespace tavro::test {
namespace {

TEST(Password, HashHasStoredParametersAndFreshSalt) {
  // Leading spaces are part of the password: the same text without them fails to verify below.
  auto a = hash_password("  rahasia-123");
  auto b = hash_password("  rahasia-123");
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_TRUE(a->starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));
  // 22-character salt and 43-character hash fields.
  std::string_view rest = std::string_view(*a).substr(31);
  EXPECT_EQ(rest.find('$'), 22u);
  EXPECT_EQ(rest.size(), 22u + 1 + 43);
  // Each call draws a fresh salt, so two hashes of one password differ.
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(verify_password("  rahasia-123", *a));
  EXPECT_FALSE(verify_password("rahasia-123", *a));
}

TEST(Password, VerifyRefusesMalformedStoredTexts) {
  // Empty, truncated, wrongly versioned or wrongly named encodings and non-numeric parameters must
  // all just fail to verify.
  for (std::string_view stored :
       {"", "argon2id$v=19$m=19456,t=2,p=1$abc$def", "$argon2x$v=19$m=19456,t=2,p=1$abcdefgh$x",
        "$argon2id$v=18$m=19456,t=2,p=1$cXgtcGxhY2U$SMBVkHSAGtSWX96ARKIfYSX1vP/y+5J2",
        "$argon2id$v=19$m=19456,t=2,p=1$cXgtcGxhY2U$SMBVkHSA", "$argon2id$v=19$m=x,t=2,p=1$a$b",
        "$"}) {
    EXPECT_FALSE(verify_password("placeholder-password", stored)) << stored;
  }
}

TEST(Password, HashesWithOtherParametersStillVerify) {
  char encoded[200];
  // 15 characters plus the terminating zero fill the 16-byte salt.
  const char salt[16] = "0123456789abcde";
  // Arguments are iterations 3, memory 65536 KiB, parallelism 1, the 8-byte password, the 16-byte
  // salt and a 32-byte hash. Verification reads these from the encoded text rather than assuming
  // its own.
  ASSERT_EQ(
      argon2id_hash_encoded(3, 65536, 1, "geheim99", 8, salt, 16, 32, encoded, sizeof encoded),
      ARGON2_OK);
  EXPECT_TRUE(verify_password("geheim99", encoded));
  // An argon2i hash with a 16-byte output also verifies.
  ASSERT_EQ(argon2i_hash_encoded(2, 1024, 1, "geheim99", 8, salt, 16, 16, encoded, sizeof encoded),
            ARGON2_OK);
  EXPECT_TRUE(verify_password("geheim99", encoded));
}

TEST(Password, PlaceholderHasStoredFormAndRealCost) {
  EXPECT_EQ(kPlaceholderHash.size(), 75u);
  EXPECT_TRUE(kPlaceholderHash.starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));
  // It must be a hash that really runs: a broken one would make the refusal fast.
  EXPECT_TRUE(verify_password("placeholder-password", kPlaceholderHash));
}

TEST(Password, PolicyTable) {
  struct Case {
    std::string password;
    const char* error;  // null: accepted
  };
  const char* kShort = "Kata sandi minimal 8 karakter";
  const char* kMix = "Kata sandi harus memadukan huruf dan angka atau simbol";
  std::string two_byte8;
  for (int i = 0; i < 8; ++i) two_byte8 += "\xc3\xa9";  // é
  // Length is counted in characters and runs from 8 to 200. Seven é plus "1" is 15 bytes but 8
  // characters and passes, while 201 characters are refused with the length message. Only letters
  // or only digits fail the mix rule, but symbols alone, including spaces, pass.
  const Case cases[] = {
      {"", kShort},
      {"abc1234", kShort},
      {"abcdefgh", kMix},
      {"12345678", kMix},
      {two_byte8, kMix},  // 8 letters of two bytes: long enough, but letters only
      {"abcdefg1", nullptr},
      {"!!!!!!!!", nullptr},
      {"  abcdefg", nullptr},
      {std::string(199, 'a') + "1", nullptr},
      {std::string(200, 'a') + "1", kShort},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "1",
       nullptr},
  };
  for (const Case& c : cases) {
    auto r = check_password_policy(c.password);
    if (c.error == nullptr) {
      EXPECT_FALSE(r.has_error()) << c.password;
    } else {
      ASSERT_TRUE(r.has_error()) << c.password;
      EXPECT_EQ(r.error().status, 400);
      EXPECT_EQ(r.error().message, c.error) << c.password;
    }
  }
}

TEST(Password, RolesAreExactWords) {
  // Roles are compared exactly: case, surrounding spaces and the empty word all fail.
  EXPECT_TRUE(is_known_role(Word<Role>("admin")));
  EXPECT_TRUE(is_known_role(Word<Role>("operator")));
  EXPECT_TRUE(is_known_role(Word<Role>("requester")));
  EXPECT_FALSE(is_known_role(Word<Role>("Admin")));
  EXPECT_FALSE(is_known_role(Word<Role>(" admin")));
  EXPECT_FALSE(is_known_role(Word<Role>("")));
}

}  // namespace
}  // namespace tavro::test
