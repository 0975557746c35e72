/*
 * Tests webhook signature checking, the reading of its two headers and the URL validation answer.
 * Signatures are built here on their own as "v0=" plus the hex HMAC-SHA-256 of "v0:", the
 * timestamp text, ":" and the raw body, then checked against the fixed time kNow. The cases cover
 * the freshness window, accepted timestamp and signature forms, the ends of the int64 range and
 * header parsing rules.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/digest.hpp"
#include "webhooks/webhook_signature.hpp"

namespace tavro::test {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::string_view kKey = "rahasia-webhook-1";
constexpr std::string_view kBody = R"({"event":"meeting.started","payload":{}})";

std::string mac_hex(std::string_view key, std::string_view message) {
  return hmac_sha256_hex({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()}, message);
}

// For example, timestamp "1800000000" signs the message v0:1800000000: followed by the body bytes
// unchanged.
std::string signature_for(std::string_view timestamp, std::string_view body = kBody,
                          std::string_view key = kKey) {
  return "v0=" + mac_hex(key, "v0:" + std::string(timestamp) + ":" + std::string(body));
}

// Every check through this helper uses kKey and the fixed time kNow.
bool matches(std::string_view timestamp, std::string_view signature,
             std::string_view body = kBody) {
  return webhook_signature_matches(kKey, timestamp, body, signature, kNow);
}

TEST(WebhookSignature, FreshnessWindowIsSymmetricAndInclusive) {
  struct Case {
    std::int64_t offset;
    bool fresh;
  };
  // Offsets of exactly 300 seconds either way still pass; 301 fails.
  for (auto c :
       {Case{0, true}, Case{-300, true}, Case{300, true}, Case{-301, false}, Case{301, false}}) {
    std::string ts = std::to_string(kNow + c.offset);
    EXPECT_EQ(matches(ts, signature_for(ts)), c.fresh) << c.offset;
  }
}

TEST(WebhookSignature, TimestampTextIsSignedAsReceived) {
  const std::string ts = std::to_string(kNow);
  // A leading plus sign is accepted when the number is read.
  EXPECT_TRUE(matches("+" + ts, signature_for("+" + ts)));
  // The plus sign is part of the signed message.
  EXPECT_FALSE(matches("+" + ts, signature_for(ts)));
  // Empty text, outer spaces, a sign alone, a decimal point, two signs and hex notation are all
  // refused, even with a matching signature.
  for (std::string bad : {std::string(), " " + ts, ts + " ", std::string("+"), std::string("-"),
                          ts + ".0", std::string("++") + ts, std::string("0x10")}) {
    EXPECT_FALSE(matches(bad, signature_for(bad))) << "'" << bad << "'";
  }
}

TEST(WebhookSignature, ExtremeTimestampsWithoutOverflow) {
  const std::string lowest = "-9223372036854775808";
  const std::string highest = "9223372036854775807";
  // Takes now as a parameter so the distance check can be tried at both ends of the int64 range.
  auto check = [](const std::string& ts, std::int64_t now) {
    return webhook_signature_matches(kKey, ts, kBody, signature_for(ts), now);
  };
  EXPECT_FALSE(check(lowest, kNow));
  EXPECT_FALSE(check(highest, kNow));
  // The distance between the two ends of the range does not fit a signed number.
  EXPECT_FALSE(check(highest, INT64_MIN + 1));
  EXPECT_FALSE(check(lowest, INT64_MAX));
  // A distance of exactly 300 at either end is accepted, so the window check holds right up to the
  // limits.
  EXPECT_TRUE(check(lowest, INT64_MIN + 300));
  EXPECT_TRUE(check(highest, INT64_MAX - 300));
  // One past the range does not parse.
  EXPECT_FALSE(check("9223372036854775808", INT64_MAX));
}

TEST(WebhookSignature, SignatureForms) {
  const std::string ts = std::to_string(kNow);
  const std::string good = signature_for(ts);
  std::string upper = good;
  // Upper-cases only the hex digits after the three-character prefix.
  for (std::size_t i = 3; i < upper.size(); ++i)
    upper[i] = static_cast<char>(std::toupper(upper[i]));
  EXPECT_TRUE(matches(ts, good));
  // Hex digits may be in either case, but the prefix must be lower-case "v0=" and the digest
  // exactly 64 hex digits.
  EXPECT_TRUE(matches(ts, upper));
  EXPECT_FALSE(matches(ts, "V0=" + good.substr(3)));
  EXPECT_FALSE(matches(ts, good.substr(3)));
  EXPECT_FALSE(matches(ts, good.substr(0, good.size() - 2)));  // 62 digits
  EXPECT_FALSE(matches(ts, good + "00"));                      // 66 digits
  EXPECT_FALSE(matches(ts, good.substr(0, good.size() - 1)));  // odd
  EXPECT_FALSE(matches(ts, good.substr(0, good.size() - 1) + "g"));
  EXPECT_FALSE(matches(ts, "v0="));
  EXPECT_FALSE(matches(ts, ""));
}

TEST(WebhookSignature, RawBodyBytesAreSigned) {
  const std::string ts = std::to_string(kNow);
  std::string spaced = R"({"event": "meeting.started","payload":{}})";
  EXPECT_FALSE(matches(ts, signature_for(ts), spaced));
  // A different key fails even with the same timestamp and body.
  EXPECT_FALSE(webhook_signature_matches("rahasia-webhook-2", ts, kBody, signature_for(ts), kNow));
  // Long keys are hashed first and empty keys are allowed, as HMAC defines.
  std::string long_key(100, 'k');
  EXPECT_TRUE(
      webhook_signature_matches(long_key, ts, kBody, signature_for(ts, kBody, long_key), kNow));
  EXPECT_TRUE(webhook_signature_matches("", ts, "", signature_for(ts, "", ""), kNow));
}

TEST(WebhookSignature, HeadersAreReadCaseInsensitivelyFirstValueOnly) {
  Headers h;
  h.add("X-ZM-Request-Timestamp", "1800000000");
  // Header names match in any case, and only the first value given for a name counts.
  h.add("x-zm-request-timestamp", "1");
  // A tab inside a value is kept as part of it.
  h.add("X-Zm-Signature", "v0=ab\tcd");
  auto read = webhook_signature_headers(h);
  EXPECT_EQ(read.timestamp, "1800000000");
  EXPECT_EQ(read.signature, "v0=ab\tcd");

  Headers bad;
  // A value with a control byte or a non-ASCII byte reads as empty, as does a missing header.
  bad.add("x-zm-request-timestamp", "18000\x01");
  bad.add("x-zm-signature", "v0=\xc3\xa9");
  read = webhook_signature_headers(bad);
  EXPECT_EQ(read.timestamp, "");
  EXPECT_EQ(read.signature, "");
  EXPECT_EQ(webhook_signature_headers(Headers{}).timestamp, "");
}

TEST(UrlValidation, AnswersTheHmacOfThePlainToken) {
  auto event = nlohmann::json::parse(
      R"({"event":"endpoint.url_validation","payload":{"plainToken":"qgg8vlvZRS6UYooatFL8Aw"}})");
  // The answer holds the plain token and its hex HMAC keyed by the secret.
  auto answer = url_validation_answer(kKey, event);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->dump(), R"({"encryptedToken":")" + mac_hex(kKey, "qgg8vlvZRS6UYooatFL8Aw") +
                                R"(","plainToken":"qgg8vlvZRS6UYooatFL8Aw"})");

  // HMAC-SHA-256 with an empty key over the empty message, a published value.
  auto empty = url_validation_answer("", nlohmann::json::parse(R"({"payload":{"plainToken":""}})"));
  ASSERT_TRUE(empty);
  EXPECT_EQ((*empty)["encryptedToken"],
            "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
  EXPECT_EQ((*empty)["plainToken"], "");
}

TEST(UrlValidation, RefusesEventsWithoutATextToken) {
  // The event must be an object whose payload is an object holding plainToken as a string; every
  // other shape gives the same bad-input error.
  for (const char* text :
       {R"({"event":"endpoint.url_validation"})", R"({"payload":{"plainToken":5}})",
        R"({"payload":"x"})", R"({"payload":{}})", R"([1])", R"("x")"}) {
    auto answer = url_validation_answer(kKey, nlohmann::json::parse(text));
    ASSERT_FALSE(answer) << text;
    EXPECT_EQ(answer.error(), bad_input_error("Token validasi tidak tersedia")) << text;
  }
}

}  // namespace
}  // namespace tavro::test
