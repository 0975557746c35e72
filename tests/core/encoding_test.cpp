#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/base64.hpp"
#include "core/hex.hpp"
#include "core/uuid.hpp"

namespace tavro {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
  EXPECT_EQ(hex_encode(std::vector<std::uint8_t>{0x00, 0xab, 0xff, 0x10}), "00abff10");
  EXPECT_EQ(hex_decode("00ABff10"), (std::vector<std::uint8_t>{0x00, 0xab, 0xff, 0x10}));
  EXPECT_EQ(hex_decode(""), std::vector<std::uint8_t>{});
  for (std::string_view bad : {"0", "abc", "zz", "0g", " 00", "00\n"}) {
    EXPECT_FALSE(hex_decode(bad)) << bad;
  }
}

TEST(Base64, RoundTripsAndRefusesMalformedText) {
  const struct {
    std::string_view plain, encoded;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(bytes(c.plain)), c.encoded);
    EXPECT_EQ(base64_decode(c.encoded), bytes(c.plain)) << c.encoded;
  }
  for (std::string_view bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm=v", "Zm9*"}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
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
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace tavro
