/*
 * Builds and reads the two backup file layouts. Export serialises the snapshot, seals it with
 * backup_cipher, and prepends the magic and header fields. Parsing picks the layout by the 5-byte
 * magic, decrypts with either a password-derived key or the server key, and reads the snapshot
 * back.
 */
#include "backup/backup_file.hpp"

#include <algorithm>

#include "backup/backup_cipher.hpp"
#include "core/unicode.hpp"
#include "platform/random.hpp"

namespace tavro {
namespace {

// Both magics, "QXBK1" and "QXBA1", are 5 bytes long.
constexpr std::size_t kMagicSize = 5;
// The password header is 5 + 16 + 12 = 33 bytes, and the automatic one is 5 + 12 = 17.
constexpr std::size_t kPasswordHeader = kMagicSize + kBackupSaltSize + kBackupNonceSize;
constexpr std::size_t kAutoHeader = kMagicSize + kBackupNonceSize;

ApiError not_a_backup() { return bad_input_error("Berkas ini bukan cadangan Tavro Meeting"); }

bool starts_with_magic(std::span<const std::uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void append(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

Result<std::vector<std::uint8_t>> export_backup_with_password(const Snapshot& snapshot,
                                                              std::string_view password) {
  // Length is counted with char_count, not by byte size.
  if (char_count(password) < kMinBackupPasswordChars) {
    return bad_input_error("Kata sandi cadangan minimal 8 karakter");
  }
  // A fresh salt per export means two exports with the same password get different keys.
  std::array<std::uint8_t, kBackupSaltSize> salt{};
  random_fill(salt);
  auto key = derive_backup_key(password, salt);
  if (!key) return key.error();
  auto sealed = encrypt_backup_payload(*key, serialize_snapshot(snapshot));
  if (!sealed) return sealed.error();
  std::vector<std::uint8_t> out;
  out.reserve(kPasswordHeader + sealed->ciphertext.size());
  append(out, kPasswordBackupMagic);
  append(out, salt);
  append(out, sealed->nonce);
  append(out, sealed->ciphertext);
  return out;
}

Result<std::vector<std::uint8_t>> export_auto_backup(const Snapshot& snapshot,
                                                     std::span<const std::uint8_t> server_key) {
  auto sealed = encrypt_backup_payload(server_key, serialize_snapshot(snapshot));
  if (!sealed) return sealed.error();
  std::vector<std::uint8_t> out;
  out.reserve(kAutoHeader + sealed->ciphertext.size());
  append(out, kAutoBackupMagic);
  append(out, sealed->nonce);
  append(out, sealed->ciphertext);
  return out;
}

Result<Snapshot> parse_backup_file(std::span<const std::uint8_t> bytes,
                                   const std::optional<std::string>& password,
                                   std::span<const std::uint8_t> server_key) {
  if (bytes.size() < kMagicSize) return not_a_backup();
  // Starting from the not-a-backup error means any branch that doesn't assign still ends in that
  // refusal.
  Result<std::string> plain = not_a_backup();
  // The file must be longer than its header. A 33-byte file starting with "QXBK1" falls through to
  // the not-a-backup error.
  if (bytes.size() > kPasswordHeader && starts_with_magic(bytes, kPasswordBackupMagic)) {
    // With no password, the empty one is derived. Since export refuses passwords under 8
    // characters, its tag check fails.
    auto key = derive_backup_key(password.value_or(""), bytes.subspan(kMagicSize, kBackupSaltSize));
    if (!key) return key.error();
    plain =
        decrypt_backup_payload(*key, bytes.subspan(kMagicSize + kBackupSaltSize, kBackupNonceSize),
                               bytes.subspan(kPasswordHeader));
  } else if (bytes.size() > kAutoHeader && starts_with_magic(bytes, kAutoBackupMagic)) {
    plain = decrypt_backup_payload(server_key, bytes.subspan(kMagicSize, kBackupNonceSize),
                                   bytes.subspan(kAutoHeader));
  } else {
    return not_a_backup();
  }
  if (!plain) return plain.error();
  auto snapshot = read_snapshot(*plain);
  // A payload that decrypts but doesn't read as a snapshot gets its own message, distinct from the
  // decryption refusal.
  if (!snapshot) return bad_input_error("Isi cadangan tidak dikenali");
  return std::move(*snapshot);
}

}  // namespace tavro
