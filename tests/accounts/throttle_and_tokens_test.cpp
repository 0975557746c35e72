/*
 * Tests the account helpers that have no server: the per-key login throttle, API token text,
 * scopes, names, expiry and status, Bearer header parsing, reset codes with their keyed digest,
 * and the reset-request rate limit. Times are plain second counts passed in by each test, so no
 * case depends on the clock.
 */
#include <gtest/gtest.h>

#include "accounts/login_throttle.hpp"
#include "accounts/reset_code.hpp"
#include "accounts/reset_rate.hpp"
#include "accounts/token_text.hpp"
#include "core/digest.hpp"
#include "records/user.hpp"

namespace tavro::test {
namespace {

// Five failures under one key block it for 900 seconds, reported as whole minutes rounded up.
TEST(LoginThrottle, FiveFailuresBlockForFifteenMinutes) {
  LoginAttempts t;
  const std::int64_t t0 = 1'000'000;
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(t.blocked_minutes("a@b.c", t0));
    t.record_failure("a@b.c", t0);
  }
  EXPECT_FALSE(t.blocked_minutes("a@b.c", t0));
  t.record_failure("a@b.c", t0);
  EXPECT_EQ(t.blocked_minutes("a@b.c", t0), 15);
  // At t0+899, 1 second is left, which gives 1 minute; at t0+839, 61 seconds are left, which gives
  // 2.
  EXPECT_EQ(t.blocked_minutes("a@b.c", t0 + 899), 1);
  EXPECT_EQ(t.blocked_minutes("a@b.c", t0 + 840), 1);
  EXPECT_EQ(t.blocked_minutes("a@b.c", t0 + 839), 2);
  // The block ends exactly 900 seconds after the fifth failure.
  EXPECT_FALSE(t.blocked_minutes("a@b.c", t0 + 900));
  // In the boundary second a failure adds to the old run and blocks again.
  t.record_failure("a@b.c", t0 + 900);
  // The new block runs to t0+1800, so at t0+901 there are 899 seconds left, which rounds up to 15
  // minutes.
  EXPECT_EQ(t.blocked_minutes("a@b.c", t0 + 901), 15);
  EXPECT_FALSE(t.blocked_minutes("other", t0));
}

// Failures 899 seconds apart stay in one run, so the fifth (at 8596) blocks even though the run
// spans 3596 seconds.
TEST(LoginThrottle, GapsAndClearing) {
  LoginAttempts t;
  std::int64_t now = 5000;
  for (int i = 0; i < 5; ++i) {
    t.record_failure("k", now);
    now += 899;
  }
  EXPECT_TRUE(t.blocked_minutes("k", now - 899));
  LoginAttempts u;
  now = 5000;
  for (int i = 0; i < 4; ++i) u.record_failure("k", now++);
  // The last failure comes 902 seconds after the previous one, more than the 900-second window.
  u.record_failure("k", now + 901);  // a new run starts at 1
  EXPECT_FALSE(u.blocked_minutes("k", now + 901));
  u.clear("k");
  EXPECT_EQ(u.size(), 0u);
}

// A failure recorded well after the others' windows have passed removes those 1000 stale keys, so
// the map does not grow without bound.
TEST(LoginThrottle, PassedWindowsArePruned) {
  LoginAttempts t;
  for (int i = 0; i < 1000; ++i) t.record_failure("key" + std::to_string(i), 100);
  EXPECT_EQ(t.size(), 1000u);
  t.record_failure("late", 100 + 901 + 60);
  EXPECT_EQ(t.size(), 1u);
}

TEST(ApiTokenText, FormAndNormalisation) {
  std::string text = new_api_token_text();
  // A token is 46 characters starting with "qx_"; its stored prefix is the first 10 characters.
  EXPECT_EQ(text.size(), 46u);
  EXPECT_TRUE(text.starts_with("qx_"));
  EXPECT_EQ(api_token_prefix(text), text.substr(0, 10));

  using V = std::vector<std::string>;
  // Write implies read; the result is deduplicated and ordered read then write, and unknown scopes
  // such as "admin" or "x" are dropped.
  EXPECT_EQ(normalize_token_scopes({"write"}).value(), (V{"read", "write"}));
  EXPECT_EQ(normalize_token_scopes({"write", "read", "write", "admin"}).value(),
            (V{"read", "write"}));
  EXPECT_EQ(normalize_token_scopes({"read", "x"}).value(), (V{"read"}));
  // Scope names are case-sensitive, so "Read" leaves no valid scope and gives the error.
  EXPECT_EQ(normalize_token_scopes({"Read"}).error().message,
            "Pilih minimal satu akses: read atau write");

  std::string name80;
  // Eighty two-byte characters, 160 bytes, are accepted, so the 80 limit counts characters rather
  // than bytes; surrounding spaces and tabs are trimmed.
  for (int i = 0; i < 80; ++i) name80 += "\xc3\xa9";
  EXPECT_EQ(normalize_token_name("  " + name80 + "\t").value(), name80);
  EXPECT_EQ(normalize_token_name(name80 + "x").error().message,
            "Nama token wajib diisi (maks. 80 karakter)");
  EXPECT_TRUE(normalize_token_name(" \xe3\x80\x80 ").has_error());  // ideographic space only

  // Expiry is now plus days times 86400; no day count means no expiry, and only 1 to 730 days are
  // accepted.
  EXPECT_EQ(token_expiry_time(1, 1000).value(), 1000 + 86400);
  EXPECT_EQ(token_expiry_time(std::nullopt, 1000).value(), std::nullopt);
  EXPECT_TRUE(token_expiry_time(730, 0).has_value());
  EXPECT_EQ(token_expiry_time(731, 0).error().message, "Masa berlaku 1\u2013730 hari");
  EXPECT_TRUE(token_expiry_time(0, 0).has_error());

  // An expiry equal to now already counts as expired.
  EXPECT_EQ(token_status(100, std::nullopt, 100), ApiTokenStatus::expired);
  EXPECT_EQ(token_status(101, std::nullopt, 100), ApiTokenStatus::active);
  // With the second argument set, the result is revoked even though the first (50) has already
  // passed.
  EXPECT_EQ(token_status(50, 60, 100), ApiTokenStatus::revoked);
  EXPECT_EQ(token_status(std::nullopt, std::nullopt, 100), ApiTokenStatus::active);
}

TEST(ApiTokenText, BearerHeader) {
  struct Case {
    std::optional<std::string_view> header;
    std::optional<std::string_view> token;
  };
  // Only the exact scheme "Bearer" followed by spaces is accepted; padding around the token is
  // trimmed, while a tab separator, an empty token or non-ASCII bytes give no token.
  const Case cases[] = {
      {std::nullopt, std::nullopt},         {"Bearer qx_abc", "qx_abc"},
      {"Bearer  qx_abc  ", "qx_abc"},       {"bearer qx_abc", std::nullopt},
      {"Bearer\tqx_abc", std::nullopt},     {"Token qx_abc", std::nullopt},
      {"Bearer    ", std::nullopt},         {"Bearer", std::nullopt},
      {"Bearer qx_\xc3\xa9", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(bearer_token(c.header), c.token);
}

TEST(ResetCode, DrawsAndDigest) {
  // Draws of 4200000000 and above are rejected and drawn again; 4199999999 is accepted and its
  // last eight digits give 99999999, so three draws are used.
  std::vector<std::uint32_t> draws = {4200000000u, 4294967295u, 4199999999u};
  std::size_t i = 0;
  EXPECT_EQ(random_reset_code([&] { return draws[i++]; }), "99999999");
  EXPECT_EQ(i, 3u);
  EXPECT_EQ(random_reset_code([] { return 5u; }), "00000005");
  EXPECT_EQ(random_reset_code().size(), 8u);
  // Non-digit characters are stripped; the display form puts a hyphen after the fourth digit.
  EXPECT_EQ(reset_code_digits(" 1234-56 78x"), "12345678");
  EXPECT_EQ(reset_code_display("12345678"), "1234-5678");
  std::vector<std::uint8_t> key(32, 7), other(32, 8);
  // The digest is 64 hex characters, depends on the key, differs from a plain SHA-256 of the code
  // and is the same for the same inputs.
  std::string d = reset_code_digest(key, "12345678");
  EXPECT_EQ(d.size(), 64u);
  EXPECT_NE(d, sha256_hex("12345678"));
  EXPECT_NE(d, reset_code_digest(other, "12345678"));
  EXPECT_EQ(d, reset_code_digest(key, "12345678"));
}

TEST(ResetRate, CooldownAndHourlyCap) {
  auto r = check_reset_rate({}, 1000);
  EXPECT_FALSE(r.wait_seconds);
  EXPECT_EQ(r.times, (std::vector<std::int64_t>{1000}));
  // A request within 60 seconds of the last must wait the rest: at 1059 that is 1 second.
  EXPECT_EQ(check_reset_rate({1000}, 1059).wait_seconds, 1);
  EXPECT_FALSE(check_reset_rate({1000}, 1060).wait_seconds);
  std::vector<std::int64_t> five = {1000, 1100, 1200, 1300, 1400};
  // Five requests within the hour cap the rate: the wait lasts until the oldest is an hour old,
  // 4600 minus 1500 gives 3100 seconds.
  EXPECT_EQ(check_reset_rate(five, 1500).wait_seconds, 1000 + 3600 - 1500);
  auto later = check_reset_rate(five, 4601);  // the oldest left the window
  EXPECT_FALSE(later.wait_seconds);
  // Times outside the hour are dropped and the accepted time is appended.
  EXPECT_EQ(later.times, (std::vector<std::int64_t>{1100, 1200, 1300, 1400, 4601}));
}

}  // namespace
}  // namespace tavro::test
