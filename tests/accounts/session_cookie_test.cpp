/*
 * Pins the exact session cookie strings, the parsing of Cookie header values into a session token,
 * and the digest and token helpers the sessions rely on.
 */
#include "accounts/session_cookie.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/digest.hpp"

namespace tavro::test {
namespace {

// "; Secure" is appended last only when the flag is set, and a value that contains a newline gives
// an empty string instead of a cookie.
TEST(SessionCookie, ExactTexts) {
  EXPECT_EQ(format_session_cookie(false, "tok", 604800),
            "qx_session=tok; Path=/; HttpOnly; SameSite=Lax; Max-Age=604800");
  EXPECT_EQ(format_session_cookie(true, "tok", 604800),
            "qx_session=tok; Path=/; HttpOnly; SameSite=Lax; Max-Age=604800; Secure");
  EXPECT_EQ(cleared_session_cookie(false),
            "qx_session=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0");
  EXPECT_EQ(cleared_session_cookie(true),
            "qx_session=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0; Secure");
  EXPECT_EQ(format_session_cookie(false, "a\nb", 1), "");
}

// The cases fix the parser's rules. The name matches exactly and case-sensitively, with no space
// before "=". Spaces and tabs around a pair are trimmed. The value runs to the next ";" and may
// contain "=". An empty value is still a token, but a bare name is not. Within one header the
// first matching pair wins.
TEST(SessionCookie, TokenFromHeaders) {
  struct Case {
    std::vector<std::string_view> headers;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"a=1", "qx_session=abc"}, "abc"},
      {{"qx_session =abc"}, std::nullopt},
      {{"x=1;   qx_session=abc"}, "abc"},
      {{"\tqx_session=abc\t; y=2"}, "abc"},
      {{"qx_session=a=b"}, "a=b"},
      {{"qx_session="}, ""},
      {{"QX_SESSION=abc"}, std::nullopt},
      {{"qx_session"}, std::nullopt},
      {{"qx_session=first\xc3\xa9", "qx_session=second"}, "second"},
      {{"qx_session=one; qx_session=two"}, "one"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(session_token_from_cookie_values(c.headers), c.token)
        << (c.headers.empty() ? "" : c.headers.front());
  }
}

// Two random tokens must differ and use only URL-safe characters. constant_time_equals is also
// false when the lengths differ.
TEST(Digest, Sha256AndTokens) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string t = random_token_text();
  EXPECT_EQ(t.size(), 43u);
  EXPECT_EQ(t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(t, random_token_text());
  EXPECT_TRUE(constant_time_equals("abc", "abc"));
  EXPECT_FALSE(constant_time_equals("abc", "abd"));
  EXPECT_FALSE(constant_time_equals("abc", "ab"));
}

}  // namespace
}  // namespace tavro::test
