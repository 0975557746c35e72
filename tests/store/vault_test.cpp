/*
 * Checks the secret vault: sealing and opening text under a 32-byte key, each refusal with its
 * exact message, and finding the server key from an environment value, an existing key file or a
 * newly created one. The sealed form the tests expect is "v1:", a 24-digit hex nonce, ":", then
 * the hex of the ciphertext followed by a 16-byte tag; seal_raw builds that form with OpenSSL's
 * AES-256-GCM to reach plaintext seal_secret cannot take. The last test sets and unsets SECRET_KEY
 * and SECRET_KEY_FILE, so both must be unset when it starts.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "core/hex.hpp"
#include "store/vault.hpp"
#include "support/test_db.hpp"

namespace tavro::test {
namespace {

// Sixty-four hex digits, so it decodes to the 32 bytes vault_from_key requires.
const std::string kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// value() makes a bad hex string or a wrong key length fail the test at once.
Vault test_vault(const std::string& hex = kKeyHex) {
  return vault_from_key(hex_decode(hex).value()).value();
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& p, std::string_view content) {
  std::ofstream(p, std::ios::binary) << content;
}

TEST(Vault, SealsAndOpensSecrets) {
  const Vault v = test_vault();
  for (std::string_view secret : {"s", "rahasia Zoom \xC3\xA9", "a:b:c"}) {
    const std::string sealed = seal_secret(v, secret);
    // Three for "v1:", 24 nonce digits, one colon and 32 tag digits make 60, plus two digits per
    // byte; "s" gives 62.
    EXPECT_EQ(sealed.size(), 60 + 2 * secret.size());
    EXPECT_TRUE(sealed.starts_with("v1:"));
    // Index 27 is 3 + 24, just past the nonce.
    EXPECT_EQ(sealed[27], ':');
    EXPECT_TRUE(std::none_of(sealed.begin(), sealed.end(), [](char c) { return std::isupper(c); }));
    EXPECT_NE(sealed, seal_secret(v, secret));  // a fresh nonce every time
    EXPECT_EQ(open_secret(v, sealed).value(), secret);
    std::string upper = sealed;
    // Upper-cases only the hex after "v1:", so opening is shown to read hex digits in either case.
    std::transform(upper.begin() + 3, upper.end(), upper.begin() + 3,
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_EQ(open_secret(v, upper).value(), secret);
  }
  // The empty secret maps to the empty string both ways, with no prefix or nonce.
  EXPECT_EQ(seal_secret(v, ""), "");
  EXPECT_EQ(open_secret(v, "").value(), "");
}

TEST(Vault, OpeningRefusesMalformedAndForeignTexts) {
  const Vault v = test_vault();
  const std::string sealed = seal_secret(v, "secret");
  const std::string unknown = "Format secret tidak dikenal";
  const std::string broken = "Format secret rusak";
  const std::string wrong_key = "Secret tidak dapat dibuka dengan kunci server saat ini";
  // All 'f' digits give a key different from kKeyHex, so the foreign case fails on authentication,
  // not on format.
  const Vault other = test_vault(std::string(64, 'f'));
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"v1", unknown},
      {"v1:00112233445566778899aabb", unknown},
      {"v2" + sealed.substr(2), unknown},
      {" " + sealed, unknown},
      {"plain", unknown},
      {"v1::", broken},
      {sealed + "\n", broken},
      {"v1:zz" + sealed.substr(5), broken},
      {"v1:0011:" + sealed.substr(28), broken},
      {sealed.substr(0, 28) + "0", broken},
      {sealed.substr(0, 28) + "00", wrong_key},  // shorter than the tag
      {sealed.substr(0, sealed.size() - 2) + (sealed.ends_with("00") ? "01" : "00"), wrong_key},
  };
  // Each text must fail with exactly its message. A prefix with no second colon, or anything not
  // starting with "v1:", counts as unknown. A stray newline, a non-hex digit, a short nonce or an
  // odd digit count counts as broken. A single byte that is too short to hold a tag, or a changed
  // last tag byte, is reported the same as a wrong key.
  for (const auto& c : cases) {
    auto r = open_secret(v, c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
  auto foreign = open_secret(other, sealed);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message, wrong_key);
}

// Sealing only takes text, so a secret of bytes that are not UTF-8 is sealed by hand.
std::string seal_raw(const Vault& v, std::span<const std::uint8_t> plain) {
  // A fixed nonce of twelve 7s is enough here, since each sealed text is opened once.
  std::vector<std::uint8_t> nonce(12, 7);
  // Room for the ciphertext, which GCM keeps the same length as the plaintext, followed by the
  // 16-byte tag.
  std::vector<std::uint8_t> out(plain.size() + 16);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  int len = 0;
  EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, v.key().data(), nonce.data());
  EVP_EncryptUpdate(ctx.get(), out.data(), &len, plain.data(), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &len);
  // The tag is written straight after the ciphertext, matching the order open_secret reads.
  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + plain.size());
  return "v1:" + hex_encode(nonce) + ":" + hex_encode(out);
}

TEST(Vault, PlainBytesThatAreNotUtf8AreABrokenSecret) {
  const Vault v = test_vault();
  const std::vector<std::uint8_t> good{'o', 'k'};
  EXPECT_EQ(open_secret(v, seal_raw(v, good)).value(), "ok");
  const std::vector<std::uint8_t> bad{0xff, 0xfe};
  // 0xff 0xfe decrypt and authenticate correctly but are not valid UTF-8, so opening calls them a
  // broken format.
  EXPECT_EQ(open_secret(v, seal_raw(v, bad)).error().message, "Format secret rusak");
}

TEST(Vault, KeyLengthIsChecked) {
  // 31 bytes are refused and exactly 32 are accepted.
  EXPECT_EQ(vault_from_key(std::vector<std::uint8_t>(31)).error().message,
            "Secret key must be 32 bytes (64 hex characters)");
  EXPECT_TRUE(vault_from_key(std::vector<std::uint8_t>(32)));
}

TEST(ServerKey, SourcesAreResolvedInOrder) {
  test::TempDir dir;
  const auto existing = dir.path() / "existing.key";
  // Upper-case hex wrapped in CR LF, to show a key file is trimmed and read in either case.
  write_file(existing, "\r\n" + std::string(64, 'A') + "\r\n");
  const auto not_hex = dir.path() / "bad.key";
  write_file(not_hex, "not hex");
  const auto short_file = dir.path() / "short.key";
  write_file(short_file, std::string(62, 'a'));
  const auto empty_file = dir.path() / "empty.key";
  write_file(empty_file, "");
  const auto not_utf8 = dir.path() / "latin1.key";
  write_file(not_utf8, "\xFF");

  const std::string padded = "  " + kKeyHex + "\n";
  const std::string k32 = "Secret key must be 32 bytes (64 hex characters)";
  const struct {
    const char* what;
    KeySources sources;
    std::string expect_key_hex;  // empty: failure expected
    std::string message;         // the failure's text, or a part of it for file-layer errors
  } cases[] = {
      {"env key with blanks", {padded, existing.string()}, kKeyHex, ""},
      {"env key upper case", {std::string(64, 'F'), {}}, std::string(64, 'f'), ""},
      {"env key of 63 digits",
       {std::string(63, 'a'), {}},
       "",
       "SECRET_KEY must be 64 hex characters"},
      {"env key of 62 digits", {std::string(62, 'a'), {}}, "", k32},
      {"empty env key, no fallback", {std::string(), existing.string()}, "", k32},
      {"env key not hex", {std::string("xyz"), {}}, "", "SECRET_KEY must be 64 hex characters"},
      {"key file upper case with CR LF", {{}, existing.string()}, std::string(64, 'a'), ""},
      {"key file not hex", {{}, not_hex.string()}, "", "Secret key file is not valid hex"},
      {"key file too short", {{}, short_file.string()}, "", k32},
      {"empty key file", {{}, empty_file.string()}, "", k32},
      {"key file not UTF-8", {{}, not_utf8.string()}, "", "UTF-8"},
      {"key file is a folder", {{}, dir.path().string()}, "", dir.path().string()},
  };
  for (const auto& c : cases) {
    auto v = load_server_key(c.sources);
    if (c.expect_key_hex.empty()) {
      ASSERT_FALSE(v) << c.what;
      EXPECT_NE(v.error().message.find(c.message), std::string::npos)
          << c.what << ": " << v.error().message;
    } else {
      ASSERT_TRUE(v) << c.what << ": " << v.error().message;
      // A loaded key is always shown as lower-case hex, whatever case it was given in.
      EXPECT_EQ(hex_encode(v->key()), c.expect_key_hex) << c.what;
    }
  }
  // With SECRET_KEY set, the key file is neither read nor created.
  const auto untouched = dir.path() / "untouched.key";
  ASSERT_TRUE(load_server_key({kKeyHex, untouched.string()}));
  // The unused file path must not appear on disk.
  EXPECT_FALSE(std::filesystem::exists(untouched));
}

TEST(ServerKey, MissingKeyFileIsCreatedPrivatelyAndReusedLater) {
  test::TempDir dir;
  const auto path = dir.path() / "tavro-secret.key";
  auto first = load_server_key({{}, path.string()});
  ASSERT_TRUE(first) << first.error().message;
  const std::string content = read_file(path);
  // Sixty-four hex digits and one newline.
  ASSERT_EQ(content.size(), 65u);
  EXPECT_EQ(content, hex_encode(first->key()) + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner may read or write the new key file.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
  auto second = load_server_key({{}, path.string()});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->key(), first->key());
  // The reloaded key opens what the first one sealed.
  EXPECT_EQ(open_secret(*second, seal_secret(*first, "x")).value(), "x");
}

TEST(ServerKey, KeyFileInAMissingFolderFailsWithTheSystemError) {
  test::TempDir dir;
  auto v = load_server_key({{}, (dir.path() / "no" / "such.key").string()});
  ASSERT_FALSE(v);
  // The message carries the system's own text for a missing directory.
  EXPECT_NE(v.error().message.find("No such file or directory"), std::string::npos)
      << v.error().message;
}

TEST(ServerKey, DefaultKeyFileIsSetOnlyWhenNeitherVariableHoldsAValue) {
  const auto saved_key = std::getenv("SECRET_KEY");
  const auto saved_file = std::getenv("SECRET_KEY_FILE");
  // Both variables must start unset so the test sees only its own changes.
  ASSERT_EQ(saved_key, nullptr);
  ASSERT_EQ(saved_file, nullptr);
  ::setenv("SECRET_KEY", "", 1);
  // A SECRET_KEY that is set but empty still keeps the default file from being set.
  set_key_file_default("/data");
  EXPECT_EQ(std::getenv("SECRET_KEY_FILE"), nullptr);
  ::unsetenv("SECRET_KEY");
  ::setenv("SECRET_KEY_FILE", "/elsewhere.key", 1);
  set_key_file_default("/data");
  EXPECT_STREQ(std::getenv("SECRET_KEY_FILE"), "/elsewhere.key");
  ::setenv("SECRET_KEY_FILE", "/bad\xFF.key", 1);
  set_key_file_default("/data");
  EXPECT_STREQ(std::getenv("SECRET_KEY_FILE"), "/data/tavro-secret.key");
  ::unsetenv("SECRET_KEY_FILE");
  set_key_file_default("/data");
  EXPECT_STREQ(std::getenv("SECRET_KEY_FILE"), "/data/tavro-secret.key");
  const auto sources = key_sources_from_env();
  // Once SECRET_KEY is unset, it reads as no value, not as an empty one.
  EXPECT_FALSE(sources.secret_key);
  EXPECT_EQ(sources.secret_key_file, "/data/tavro-secret.key");
  ::unsetenv("SECRET_KEY_FILE");
}

}  // namespace
}  // namespace tavro::test
