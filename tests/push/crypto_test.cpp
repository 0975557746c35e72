/*
 * Tests the Web Push crypto helpers: aes128gcm encryption against a fixed example and on a large
 * payload, P-256 scalar and point parsing, and the ES256 VAPID token. The b64 and hex helpers turn
 * literal vectors into bytes; b64 reports a bad literal as a failure and returns an empty vector
 * so the test goes on. PKey values hold keys that are handed to the functions under test through
 * get().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/hex.hpp"
#include "push/ece.hpp"
#include "push/p256.hpp"
#include "push/vapid_token.hpp"
#include "records/json.hpp"

namespace tavro::test {
namespace {

std::vector<std::uint8_t> b64(std::string_view text) {
  auto bytes = base64url_decode(text);
  EXPECT_TRUE(bytes.has_value()) << text;
  return bytes.value_or(std::vector<std::uint8_t>{});
}

std::vector<std::uint8_t> hex(std::string_view text) { return *hex_decode(text); }

// RFC 8291, Appendix A: the sender's key pair and the salt are the example's, so the whole
// message must come out byte for byte.
TEST(WebPushEncryption, ReproducesTheRfc8291Example) {
  // The sender's public point is checked first, so a wrongly built key shows up here rather than
  // as a wrong message.
  PKey sender = p256_key_from_scalar(b64("yfWPiYE-n46HLnH0KqZOF1fJJU3MYrct3AELtAQ-oRw"));
  ASSERT_TRUE(sender);
  EXPECT_EQ(
      base64url_encode(p256_public_point(sender.get())),
      "BP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8wEqKK6PBru3jl7A8");
  auto receiver = p256_read_point(b64(
      "BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIAiw4"));
  ASSERT_TRUE(receiver);
  // The salt must be exactly 16 bytes, since encrypt_aes128gcm takes it as a fixed-extent span.
  auto salt = b64("DGv6ra1nlYgDCS1FRnbzlw");
  ASSERT_EQ(salt.size(), 16u);
  std::string plaintext = "When I grow up, I want to be a watermelon";
  // The arguments are the plaintext, the receiver's point, the auth secret, the sender key and the
  // salt. With a fixed sender key and salt nothing random remains, so the whole message can be
  // compared.
  auto message = encrypt_aes128gcm(
      std::span(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()),
      *receiver, b64("BTBZMqHH6r4Tts7J_aSIgg"), sender.get(),
      std::span<const std::uint8_t, 16>(salt.data(), 16));
  ASSERT_TRUE(message);
  EXPECT_EQ(
      base64url_encode(*message),
      "DGv6ra1nlYgDCS1FRnbzlwAAEABBBP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInm"
      "YWAmS6TlzAC8wEqKK6PBru3jl7A_yl95bQpu6cVPTpK4Mqgkf1CXztLVBSt2Ks3oZwbuwXPXLWyouBWLVWGNWQ"
      "exSgSxsj_Qulcy4a-fN");
}

// A 5000-byte payload is encrypted with fresh keys and an all-zero salt; the record size grows to
// fit the payload instead of splitting it into several records.
TEST(WebPushEncryption, APayloadBeyondTheRecordSizeStaysOneRecord) {
  PKey sender = p256_generate_key();
  PKey receiver_key = p256_generate_key();
  std::vector<std::uint8_t> payload(5000, 'x');
  std::vector<std::uint8_t> auth(16, 1);
  std::array<std::uint8_t, 16> salt{};
  auto message =
      encrypt_aes128gcm(payload, p256_public_point(receiver_key.get()), auth, sender.get(), salt);
  ASSERT_TRUE(message);
  // salt, record size, key id length, key id, then payload + delimiter + tag.
  ASSERT_EQ(message->size(), 16u + 4 + 1 + 65 + 5000 + 1 + 16);
  // The four bytes after the salt hold the record size, big-endian: 5000 + 1 + 16 = 5017, the
  // payload plus delimiter and tag.
  std::uint32_t rs = (std::uint32_t{(*message)[16]} << 24) | ((*message)[17] << 16) |
                     ((*message)[18] << 8) | (*message)[19];
  EXPECT_EQ(rs, 5000u + 1 + 16);
}

// Zero, n itself and all-ones are refused and n minus 1 is accepted. A 31-byte input is refused
// whatever its value, so the scalar must be exactly 32 bytes.
TEST(P256, ScalarsOutsideOneToOrderAreRefused) {
  const std::string n = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
  const std::string n_minus_1 = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550";
  EXPECT_FALSE(p256_key_from_scalar(hex(std::string(64, '0'))));
  EXPECT_FALSE(p256_key_from_scalar(hex(n)));
  EXPECT_FALSE(p256_key_from_scalar(hex(std::string(64, 'f'))));
  EXPECT_FALSE(p256_key_from_scalar(std::vector<std::uint8_t>(31, 1)));
  EXPECT_TRUE(p256_key_from_scalar(hex(n_minus_1)));
  PKey one = p256_key_from_scalar(hex(std::string(63, '0') + "1"));
  ASSERT_TRUE(one);
  // 1 * G is the generator itself.
  EXPECT_EQ(hex_encode(p256_public_point(one.get())),
            "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
            "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
  // The private scalar comes back as 32 bytes, leading zeros kept.
  EXPECT_EQ(hex_encode(p256_private_scalar(one.get())), std::string(63, '0') + "1");
}

TEST(P256, ReadsCompressedAndUncompressedPointsOnly) {
  PKey key = p256_generate_key();
  P256Point point = p256_public_point(key.get());
  auto uncompressed = p256_read_point(point);
  ASSERT_TRUE(uncompressed);
  EXPECT_EQ(*uncompressed, point);

  // The compressed form is the prefix byte and x; the prefix is 0x02 or 0x03 from the low bit of
  // y's last byte, and reading it must rebuild the same 65-byte point.
  std::vector<std::uint8_t> compressed(point.begin(), point.begin() + 33);
  compressed[0] = static_cast<std::uint8_t>(0x02 | (point[64] & 1));
  auto from_compressed = p256_read_point(compressed);
  ASSERT_TRUE(from_compressed);
  EXPECT_EQ(*from_compressed, point);

  // Changing one bit of y is expected to leave the curve. An input without the prefix byte, an
  // empty input and a lone zero byte are refused as well.
  P256Point off_curve = point;
  off_curve[64] ^= 1;
  EXPECT_FALSE(p256_read_point(off_curve));
  EXPECT_FALSE(p256_read_point(std::span(point).first(64)));
  EXPECT_FALSE(p256_read_point(std::vector<std::uint8_t>{}));
  EXPECT_FALSE(p256_read_point(std::vector<std::uint8_t>{0x00}));  // the point at infinity
}

// The header and claims are compared as exact text, so member order is part of what is tested. The
// signature is a raw 64-byte pair; it verifies over the first two parts, and a single flipped bit
// makes it fail.
TEST(VapidToken, IsAnEs256JwtWithRawSignatureVerifiableUnderThePublicKey) {
  PKey key = p256_generate_key();
  auto token = vapid_token(key.get(), "https://push.example.net", "mailto:it@example.id", 1234);
  ASSERT_TRUE(token);
  auto first = token->find('.');
  auto second = token->rfind('.');
  // find and rfind give different positions only when the token has at least two dots.
  ASSERT_NE(first, second);
  auto header = b64(token->substr(0, first));
  auto claims = b64(token->substr(first + 1, second - first - 1));
  auto signature = b64(token->substr(second + 1));
  EXPECT_EQ(std::string(header.begin(), header.end()), R"({"typ":"JWT","alg":"ES256"})");
  EXPECT_EQ(std::string(claims.begin(), claims.end()),
            R"({"aud":"https://push.example.net","exp":1234,"sub":"mailto:it@example.id"})");
  ASSERT_EQ(signature.size(), 64u);
  PKey public_key = p256_public_key(p256_public_point(key.get()));
  EXPECT_TRUE(es256_verify(public_key.get(), token->substr(0, second), signature));
  signature[5] ^= 1;
  EXPECT_FALSE(es256_verify(public_key.get(), token->substr(0, second), signature));
}

}  // namespace
}  // namespace tavro::test
