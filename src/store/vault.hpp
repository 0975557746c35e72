#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/system/result.hpp>

namespace tavro {

// A plain message: the start shows it as it is; callers of open_secret decide what to answer.
struct VaultError {
  std::string message;
  friend bool operator==(const VaultError&, const VaultError&) = default;
};

[[noreturn]] void throw_exception_from_error(const VaultError& e,
                                             const boost::source_location& loc);

template <class T>
using VaultResult = boost::system::result<T, VaultError>;

inline constexpr std::string_view kKeyFileName = "tavro-secret.key";

// The installation's 32-byte server key, set up for AES-256-GCM. Immutable and shared.
class Vault {
 public:
  const std::array<std::uint8_t, 32>& key() const { return key_; }

 private:
  friend VaultResult<Vault> vault_from_key(std::span<const std::uint8_t> key);
  std::array<std::uint8_t, 32> key_{};
};

VaultResult<Vault> vault_from_key(std::span<const std::uint8_t> key);

// "v1:" + 24 hex digits of nonce + ":" + hex of ciphertext and tag; the empty text stays empty.
std::string seal_secret(const Vault& vault, std::string_view secret);

VaultResult<std::string> open_secret(const Vault& vault, std::string_view sealed);

// Sets SECRET_KEY_FILE to the key file in the data folder unless SECRET_KEY or SECRET_KEY_FILE
// holds valid Unicode text.
void set_key_file_default(const std::filesystem::path& data_dir);

// The key sources as read from the environment: nothing when unset or not valid Unicode.
struct KeySources {
  std::optional<std::string> secret_key;
  std::optional<std::string> secret_key_file;
};

KeySources key_sources_from_env();

// SECRET_KEY first, then the key file, which is created with a new key when it does not exist.
VaultResult<Vault> load_server_key(const KeySources& sources);
inline VaultResult<Vault> load_server_key() { return load_server_key(key_sources_from_env()); }

}  // namespace tavro
