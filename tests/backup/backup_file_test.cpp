// The two backup file layouts, their recognition and the reading rules of the document.
#include <gtest/gtest.h>

#include "backup/backup_cipher.hpp"
#include "backup/backup_file.hpp"

namespace tavro::test {
namespace {

// Returns a 32-byte key that is zero except for its final byte, so key_bytes(1) and key_bytes(2)
// are distinct keys that differ in one byte.
std::vector<std::uint8_t> key_bytes(std::uint8_t last) {
  std::vector<std::uint8_t> key(32, 0);
  key.back() = last;
  return key;
}

// The fixed input and expected result of every round trip. The item body holds escaped quotes and
// a newline that must be escaped again inside the outer document, and one reservation number is
// negative.
Snapshot sample() {
  Snapshot s;
  s.created_at = 1767571200;
  s.mode = "live";
  s.version = "1.0.0";
  s.key = std::string(63, '0') + "1";
  s.items = {{"meeting", "m1", R"({"topic":"Rapat \"besar\"\n"})"}, {"host", "h1", "{}"}};
  s.reservations = {{"r1", "m1", "h1", -5, 1767574800}};
  s.idempotency = {{"k1", "f1", "op1"}};
  return s;
}

// Gives an empty string on success, so an unexpected success fails the comparison rather than
// calling error() on a value.
std::string message_of(const Result<Snapshot>& r) { return r ? "" : r.error().message; }

// Pins the exact bytes: no whitespace, members in a fixed order, and each record written as a
// positional array rather than an object.
TEST(BackupFile, DocumentIsCompactInMemberOrder) {
  EXPECT_EQ(serialize_snapshot(sample()),
            R"({"format":1,"created_at":1767571200,"mode":"live","version":"1.0.0","key":")" +
                std::string(63, '0') + "1" +
                R"(","items":[["meeting","m1","{\"topic\":\"Rapat \\\"besar\\\"\\n\"}"],)"
                R"(["host","h1","{}"]],"reservations":[["r1","m1","h1",-5,1767574800]],)"
                R"("idempotency":[["k1","f1","op1"]]})");
}

TEST(BackupFile, PasswordFileLayoutAndRoundTrip) {
  const std::string doc = serialize_snapshot(sample());
  auto file = export_backup_with_password(sample(), "rahasia-kantor");
  ASSERT_TRUE(file.has_value()) << file.error().message;
  // The 49 bytes are 5 of magic, 16 of salt, 12 of nonce and 16 more beyond the document, which is
  // the GCM tag length (5+16+12+16=49).
  EXPECT_EQ(file->size(), 49 + doc.size());
  EXPECT_EQ(std::string(file->begin(), file->begin() + 5), "QXBK1");

  // The layout by hand: Argon2id over the salt, AES-256-GCM under the nonce.
  std::span<const std::uint8_t> bytes(*file);
  auto key = derive_backup_key("rahasia-kantor", bytes.subspan(5, 16));
  ASSERT_TRUE(key.has_value());
  auto plain = decrypt_backup_payload(*key, bytes.subspan(21, 12), bytes.subspan(33));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, doc);

  // The key argument differs from anything the export used, so the file opens by the password
  // alone.
  auto back = parse_backup_file(*file, std::string("rahasia-kantor"), key_bytes(9));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, sample());

  // Fresh salt and nonce: a second file of the same store differs after the magic.
  auto again = export_backup_with_password(sample(), "rahasia-kantor");
  ASSERT_TRUE(again.has_value());
  // Bytes 5 to 32 are the salt and the nonce. The test returns at the first byte that differs, and
  // fails only if all 28 bytes match.
  for (std::size_t i = 5; i < 33; ++i) {
    if ((*file)[i] != (*again)[i]) return;
  }
  ADD_FAILURE() << "salt and nonce repeated";
}

TEST(BackupFile, PasswordLengthCountsCharacters) {
  auto seven = export_backup_with_password(sample(), "1234567");
  ASSERT_FALSE(seven.has_value());
  EXPECT_EQ(seven.error().status, 400);
  EXPECT_EQ(seven.error().message, "Kata sandi cadangan minimal 8 karakter");
  // Eight characters of two bytes each.
  EXPECT_TRUE(export_backup_with_password(sample(), "éééééééé").has_value());
  // Seven "é" make 14 bytes in UTF-8, yet the password is refused, so the minimum of 8 counts
  // characters, not bytes.
  EXPECT_FALSE(export_backup_with_password(sample(), "ééééééé").has_value());
}

TEST(BackupFile, AutomaticFileOpensOnlyUnderItsKey) {
  auto file = export_auto_backup(sample(), key_bytes(1));
  ASSERT_TRUE(file.has_value());
  // 33 is 5 bytes of magic, 12 of nonce and a 16-byte tag. There is no salt, because the key is
  // given directly.
  EXPECT_EQ(file->size(), 33 + serialize_snapshot(sample()).size());
  EXPECT_EQ(std::string(file->begin(), file->begin() + 5), "QXBA1");
  for (const auto& password :
       std::vector<std::optional<std::string>>{std::nullopt, "", "apa saja"}) {
    // An absent, empty or arbitrary password is ignored by this layout.
    auto back = parse_backup_file(*file, password, key_bytes(1));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, sample());
  }
  // A key that differs in only its last byte fails with the same message as a wrong password.
  EXPECT_EQ(message_of(parse_backup_file(*file, std::nullopt, key_bytes(2))),
            "Kata sandi salah atau berkas cadangan rusak");
  EXPECT_EQ(export_auto_backup(sample(), std::vector<std::uint8_t>(31)).error().message,
            "Kunci tidak valid");
}

TEST(BackupFile, RecognitionAndDamage) {
  auto pw = export_backup_with_password(sample(), "rahasia-kantor");
  auto autom = export_auto_backup(sample(), key_bytes(1));
  ASSERT_TRUE(pw && autom);
  const std::string kNotBackup = "Berkas ini bukan cadangan Tavro Meeting";
  const std::string kWrong = "Kata sandi salah atau berkas cadangan rusak";
  // Keeps the first n bytes of a file; n must not exceed the file's size.
  auto cut = [](const std::vector<std::uint8_t>& f, std::size_t n) {
    return std::vector<std::uint8_t>(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n));
  };
  // Only the first four magic bytes are lowered, which shows the magic is matched
  // case-sensitively.
  auto lower = *pw;
  lower[0] = 'q';
  lower[1] = 'x';
  lower[2] = 'b';
  lower[3] = 'k';
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> password;
    std::string message;
  };
  // A password file is recognised only when it is longer than 33 bytes (magic, salt and nonce),
  // and an automatic file only when it is longer than 17 (magic and nonce). One byte past each
  // limit the file counts as a backup, and decryption then fails with the wrong-password message,
  // even at 34 bytes, which is too short to hold a tag.
  const std::vector<Case> cases = {
      {"empty", {}, "rahasia-kantor", kNotBackup},
      {"four bytes", cut(*pw, 4), "rahasia-kantor", kNotBackup},
      {"password file cut to 20", cut(*pw, 20), "rahasia-kantor", kNotBackup},
      {"password file cut to 33", cut(*pw, 33), "rahasia-kantor", kNotBackup},
      {"password file cut to 34", cut(*pw, 34), "rahasia-kantor", kWrong},
      {"password file cut to 48", cut(*pw, 48), "rahasia-kantor", kWrong},
      {"password file cut by one", cut(*pw, pw->size() - 1), "rahasia-kantor", kWrong},
      {"automatic file cut to 17", cut(*autom, 17), "", kNotBackup},
      {"automatic file cut to 18", cut(*autom, 18), "", kWrong},
      {"lower-case magic", lower, "rahasia-kantor", kNotBackup},
      {"wrong password", *pw, "rahasia-kantoR", kWrong},
      {"no password", *pw, std::nullopt, kWrong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_backup_file(c.bytes, c.password, key_bytes(1));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().status, 400);
    EXPECT_EQ(r.error().message, c.message);
  }
  // Any byte after the magic, flipped.
  for (std::size_t i :
       {std::size_t{5}, std::size_t{20}, std::size_t{21}, std::size_t{33}, pw->size() - 1}) {
    auto flipped = *pw;
    flipped[i] ^= 0x01;
    EXPECT_EQ(message_of(parse_backup_file(flipped, std::string("rahasia-kantor"), key_bytes(1))),
              kWrong)
        << i;
  }
}

// Each document is sealed by hand, so the reader's rules are tested apart from serialize_snapshot.
// A document that decrypts but cannot be read gets its own message, not the decryption-failure
// one.
TEST(BackupFile, DocumentReadingRules) {
  const std::string key = std::string(64, 'a');
  const std::string rest = R"("items":[["k","i","{}"]],"reservations":[["r","m","h",1,2]],)"
                           R"("idempotency":[])";
  const std::string head =
      R"("format":1,"created_at":5,"mode":"live","version":"1.0.0","key":")" + key + "\"";
  struct Case {
    std::string doc;
    bool readable;
  };
  // Readable: trailing whitespace, another format number with a short key, reordered members plus
  // an unknown one, and a bare array of eight positional values. Unreadable: empty text, a missing
  // head member or key, a member given twice, trailing text, items of two or four entries or given
  // as an object, a fractional reservation number, and a format of -1 or 2^32.
  const std::vector<Case> cases = {
      {"{" + head + "," + rest + "}", true},
      {"{" + head + "," + rest + "}  \n", true},
      {R"({"format":2,"created_at":5,"mode":"live","version":"9","key":"x",)" + rest + "}", true},
      {"{" + rest + "," + head + R"(,"extra":{"a":[1]}})", true},
      {R"([1,5,"live","1.0.0","k",[],[],[]])", true},
      {"", false},
      {"{" + rest + "}", false},  // no head members
      {R"({"format":1,"created_at":5,"mode":"live","version":"1.0.0",)" + rest + "}", false},
      {"{" + head + "," + rest + R"(,"mode":"live"})", false},  // a member twice
      {"{" + head + "," + rest + "} x", false},
      {"{" + head + R"(,"items":[["k","i"]],"reservations":[],"idempotency":[]})", false},
      {"{" + head + R"(,"items":[["k","i","b","d"]],"reservations":[],"idempotency":[]})", false},
      {"{" + head + R"(,"items":[{"kind":"k"}],"reservations":[],"idempotency":[]})", false},
      {"{" + head + R"(,"items":[],"reservations":[["r","m","h",1.5,2]],"idempotency":[]})", false},
      {R"({"format":-1,"created_at":5,"mode":"live","version":"1.0.0","key":"k",)" + rest + "}",
       false},
      {R"({"format":4294967296,"created_at":5,"mode":"live","version":"1","key":"k",)" + rest + "}",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    // The hand-written document, encrypted in the automatic layout.
    auto sealed = encrypt_backup_payload(key_bytes(3), c.doc);
    ASSERT_TRUE(sealed.has_value());
    // Builds the automatic layout by hand: the magic, then the nonce, then the ciphertext.
    std::string layout = "QXBA1";
    layout.append(sealed->nonce.begin(), sealed->nonce.end());
    layout.append(sealed->ciphertext.begin(), sealed->ciphertext.end());
    const std::vector<std::uint8_t> bytes(layout.begin(), layout.end());
    auto r = parse_backup_file(bytes, std::nullopt, key_bytes(3));
    EXPECT_EQ(r.has_value(), c.readable) << message_of(r);
    // The message is checked only when the case failed as expected; a wrongly readable case is
    // already reported by the line above.
    if (!c.readable && !r) {
      EXPECT_EQ(r.error().message, "Isi cadangan tidak dikenali");
    }
  }
}

}  // namespace
}  // namespace tavro::test
