/*
 * Tests the hex, Base64, Base64url and UUID helpers: valid input must round-trip and malformed
 * text must be refused outright rather than partly decoded.
 */
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <set>

#include "core/base64.hpp"
#include "core/hex.hpp"
#include "core/uuid.hpp"

namespace tavro::test {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
  EXPECT_EQ(hex_encode(std::vector<std::uint8_t>{0x00, 0xab, 0xff, 0x10}), "00abff10");
  EXPECT_EQ(hex_decode("00ABff10"), (std::vector<std::uint8_t>{0x00, 0xab, 0xff, 0x10}));
  EXPECT_EQ(hex_decode(""), std::vector<std::uint8_t>{});
  // Odd length, non-hex characters and any whitespace make hex_decode return no value.
  for (std::string_view bad : {"0", "abc", "zz", "0g", " 00", "00\n"}) {
    EXPECT_FALSE(hex_decode(bad)) << bad;
  }
  for (char c : std::string_view("09afAF")) EXPECT_TRUE(is_hex_digit(c)) << c;
  for (char c : std::string_view("/:`g@G ")) EXPECT_FALSE(is_hex_digit(c)) << c;
  EXPECT_EQ(lower_hex("#A0bF9e"), "#a0bf9e");
  // lower_hex changes only the letters A to F and leaves every other character as it is.
  EXPECT_EQ(lower_hex("XYZ-GHI"), "XYZ-GHI");
}

TEST(Base64, RoundTripsAndRefusesMalformedText) {
  const struct {
    std::string_view plain, encoded;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(bytes(c.plain)), c.encoded);
    EXPECT_EQ(base64_decode(c.encoded), bytes(c.plain)) << c.encoded;
  }
  // Short or misplaced padding, text after padding, a newline or a character outside the alphabet
  // are all refused.
  for (std::string_view bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm=v", "Zm9*"}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

TEST(Base64Url, DecodesOnlyTheUnpaddedUrlAlphabet) {
  struct Case {
    std::string text;
    std::optional<std::string> hex;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"AQ", "01"},
      {"AQI", "0102"},
      {"AQID", "010203"},
      {"-_8", "fbff"},
      {"AQ==", std::nullopt},  // padding
      {"+/8", std::nullopt},   // the standard alphabet
      {"AQ I", std::nullopt},  // white space
      {"A", std::nullopt},     // less than a byte
  };
  for (const auto& c : cases) {
    auto bytes = base64url_decode(c.text);
    if (!c.hex) {
      EXPECT_FALSE(bytes.has_value()) << c.text;
    } else {
      ASSERT_TRUE(bytes.has_value()) << c.text;
      EXPECT_EQ(hex_encode(*bytes), *c.hex) << c.text;
      // Encoding the decoded bytes gives back the same unpadded text.
      EXPECT_EQ(base64url_encode(*bytes), c.text);
    }
  }
}

TEST(Uuid, IsVersionFourLowerCaseAndFresh) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_uuid();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // 200 calls must give 200 distinct ids.
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace tavro::test
