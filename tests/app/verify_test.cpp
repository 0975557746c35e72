/*
 * Tests the verify command in three layers: listed_checksums pulls checksums out of a text,
 * verify_against compares the program's own SHA-256 with an argument that is either a checksum or
 * a path to a checksum list, and compute_file_sha256 hashes a file. Each table gives inputs next
 * to the exact result or message, including the failure messages for paths that cannot be read.
 * verify_against always receives kSum as the program's own checksum, except in the final case,
 * where an empty one is passed.
 */
#include "app/verify_command.hpp"

#include <gtest/gtest.h>

#include "app/program_checksum.hpp"
#include "app_test_util.hpp"

namespace tavro::test {
namespace {

// kSum is the checksum every verify_against call treats as the running program's own, and kOther
// is a well-formed 64-hex value that differs from it.
const std::string kSum = "910c49dc9ba9b24d971819de2615c3642cb52bfc61a1a085665970df756eb96b";
const std::string kOther = std::string(64, 'a');

// The cast to unsigned char comes before toupper, because passing a negative char to toupper is
// undefined behaviour.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Only the first token on each line counts, and it must be exactly 64 hex digits; results come
// back lowercased. Leading ASCII or Unicode white space is skipped, but a byte-order mark, a
// checksum in the second column, 63 or 65 digits, or a non-hex 'g' yields nothing.
TEST(Verify, ListedChecksumsTable) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {}},
      {kSum, {kSum}},
      {upper(kSum) + "\n", {kSum}},
      {kSum + "  tavro-meeting\r\n" + kOther + " *lain.exe\n", {kSum, kOther}},
      {"  \t" + kSum + "\n", {kSum}},
      // Unicode white space (no-break space, ideographic space) delimits tokens too.
      {"\u00a0" + kSum + "\u3000nama", {kSum}},
      {"tavro-meeting  " + kSum + "\n", {}},
      {kSum.substr(1) + "\n" + kSum + "0\n", {}},
      {"\xef\xbb\xbf" + kSum + "\n", {}},
      {std::string(63, 'g') + "g\n", {}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(listed_checksums(text), expected) << text;
  }
}

// An argument that is itself a valid checksum is compared directly, case-insensitively. Anything
// else is read as a file of checksums, so missing63 is treated as a path and fails to open. A list
// succeeds when any listed checksum equals the program's own, and a file whose first columns hold
// no valid checksum gives the "none" message.
TEST(Verify, OutcomesTable) {
  test::TempDir dir;
  auto list = dir.path() / "BINARY-SHA256SUMS.txt";
  test::write_file(list, kOther + "  a.exe\n" + upper(kSum) + "  tavro-meeting\n");
  auto second_column = dir.path() / "kolom.txt";
  test::write_file(second_column, "tavro-meeting  " + kSum + "\n");
  auto not_utf8 = dir.path() / "biner.txt";
  test::write_file(not_utf8, "\xff\xfe");

  const std::string match =
      "COCOK: berkas ini asli Tavro Meeting 1.0.0 (" TAVRO_PLATFORM_TEXT ").\nSHA-256 " + kSum;
  const std::string mismatch =
      "TIDAK COCOK: berkas ini berbeda dari checksum resmi. Jangan jalankan; unduh ulang dari "
      "halaman resmi.\nSHA-256 berkas ini: " +
      kSum;
  const std::string none = "Tidak ada checksum SHA-256 yang valid untuk dibandingkan";
  const std::string missing63 = kSum.substr(1);

  struct Case {
    std::optional<std::string> argument;
    bool success;
    std::string message;
  };
  const std::vector<Case> cases = {
      {kSum, true, match},
      {upper(kSum), true, match},
      {kOther, false, mismatch},
      {list.string(), true, match},
      {second_column.string(), false, none},
      {missing63, false, "Tidak dapat membaca " + missing63 + ": No such file or directory"},
      {not_utf8.string(), false,
       "Tidak dapat membaca " + not_utf8.string() + ": stream did not contain valid UTF-8"},
      {dir.path().string(), false,
       "Tidak dapat membaca " + dir.path().string() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    auto outcome = verify_against(kSum, c.argument);
    EXPECT_EQ(outcome.success, c.success) << c.argument.value_or("<none>");
    EXPECT_EQ(outcome.message, c.message) << c.argument.value_or("<none>");
  }
  // An empty own checksum fails with its own message even when the argument is the matching
  // checksum.
  auto unreadable = verify_against("", kSum);
  EXPECT_FALSE(unreadable.success);
  EXPECT_EQ(unreadable.message, "Berkas aplikasi tidak dapat dibaca");
}

// The result is lowercase hex of the file bytes, and a file that does not exist gives an empty
// string rather than an error.
TEST(Verify, FileChecksumIsSha256) {
  test::TempDir dir;
  test::write_file(dir.path() / "abc", "abc");
  EXPECT_EQ(compute_file_sha256(dir.path() / "abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(compute_file_sha256(dir.path() / "tidak-ada"), "");
}

}  // namespace
}  // namespace tavro::test
