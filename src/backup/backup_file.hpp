#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"
#include "records/snapshot.hpp"

namespace tavro {

inline constexpr std::string_view kPasswordBackupMagic = "QXBK1";
inline constexpr std::string_view kAutoBackupMagic = "QXBA1";
inline constexpr std::size_t kMinBackupPasswordChars = 8;

// A password file: magic, 16-byte salt, 12-byte nonce, ciphertext with tag. A password of fewer
// than 8 characters is refused with 400 "Kata sandi cadangan minimal 8 karakter".
Result<std::vector<std::uint8_t>> export_backup_with_password(const Snapshot& snapshot,
                                                              std::string_view password);

// An automatic file: magic, 12-byte nonce, ciphertext with tag, under the server key.
Result<std::vector<std::uint8_t>> export_auto_backup(const Snapshot& snapshot,
                                                     std::span<const std::uint8_t> server_key);

// Recognises the kind by its magic and opens it: a password file with the password (the empty
// one when none is given), an automatic file with the server key. Every refusal is a 400.
Result<Snapshot> parse_backup_file(std::span<const std::uint8_t> bytes,
                                   const std::optional<std::string>& password,
                                   std::span<const std::uint8_t> server_key);

}  // namespace tavro
