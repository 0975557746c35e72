/*
 * Seals and opens secrets with AES-256-GCM under a 32-byte server key, and finds or creates that
 * key. A sealed text is "v1:" followed by a random nonce and then the ciphertext with its tag.
 * Opening parses that text, lets GCM authenticate and decrypt, then requires UTF-8.
 * load_server_key prefers SECRET_KEY hex, then reads the key file, creating it with a random key
 * when the path does not exist. set_key_file_default must run before the environment is read, or
 * the key file falls back to a name relative to the working directory.
 */
#include "store/vault.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/env.hpp"
#include "core/hex.hpp"
#include "core/log.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "platform/path_text.hpp"
#include "platform/private_files.hpp"
#include "platform/random.hpp"

namespace tavro {

namespace {

// A 12-byte GCM nonce, shown as 24 hex digits in the sealed text.
constexpr std::size_t kNonceSize = 12;
// The 16-byte GCM tag, stored right after the ciphertext.
constexpr std::size_t kTagSize = 16;
constexpr std::string_view kWrongKeyText = "Secret tidak dapat dibuka dengan kunci server saat ini";
constexpr std::string_view kBrokenText = "Format secret rusak";

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Frees the context on every return path; it holds null if allocation failed, and each caller
// checks for that.
CipherCtx new_ctx() { return CipherCtx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

std::string os_error_text(int err, const std::filesystem::path& path) {
  return fmt::format("{}: {}", path_text(path), std::generic_category().message(err));
}

// Whitespace is trimmed so that the newline written after the key in a created key file is
// accepted.
VaultResult<Vault> vault_from_hex(std::string_view text, std::string_view not_hex_message) {
  auto bytes = hex_decode(trim_white_space(text));
  if (!bytes) return VaultError{std::string(not_hex_message)};
  return vault_from_key(*bytes);
}

// The key file is written whole and private, under a name that appears only with the whole key
// in it; it fails when the name exists (create-new).
VaultResult<void> create_key_file(const std::filesystem::path& path, std::string_view content) {
  // A returned value is a failure text; none means the file was written.
  if (auto failure = write_new_private_file(path, content)) {
    return VaultError{fmt::format("{}: {}", path_text(path), *failure)};
  }
  return {};
}

}  // namespace

void throw_exception_from_error(const VaultError& e, const boost::source_location& loc) {
  // boost::system::result calls this when a value is taken from a result holding a VaultError.
  throw std::runtime_error("unchecked vault error " + e.message + " at " + loc.file_name() + ":" +
                           std::to_string(loc.line()));
}

VaultResult<Vault> vault_from_key(std::span<const std::uint8_t> key) {
  if (key.size() != 32) return VaultError{"Secret key must be 32 bytes (64 hex characters)"};
  auto ctx = new_ctx();
  // A trial initialisation only, to see that OpenSSL accepts the key; the context is dropped.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr) != 1) {
    return VaultError{"Invalid secret key"};
  }
  Vault v;
  std::copy(key.begin(), key.end(), v.key_.begin());
  return v;
}

std::string seal_secret(const Vault& vault, std::string_view secret) {
  // The empty secret stays empty and open_secret gives empty back for it, so it round-trips with
  // no nonce.
  if (secret.empty()) return {};
  std::array<std::uint8_t, kNonceSize> nonce{};
  // A fresh random nonce for each seal, since GCM must never reuse a nonce under one key.
  random_fill(nonce);
  // GCM ciphertext is as long as the plaintext, so the tag goes right after it: a 5-byte secret
  // fills 21 bytes, 42 hex digits.
  std::vector<std::uint8_t> out(secret.size() + kTagSize);
  auto ctx = new_ctx();
  int len = 0;
  int fin = 0;
  const bool good =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, vault.key().data(), nonce.data()) == 1 &&
      EVP_EncryptUpdate(ctx.get(), out.data(), &len,
                        reinterpret_cast<const unsigned char*>(secret.data()),
                        static_cast<int>(secret.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &fin) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + secret.size()) ==
          1;
  // Encrypting memory with a valid key only fails when the library is broken; storing the secret
  // in clear instead is never an option.
  if (!good) std::abort();
  // For a 5-byte secret: "v1:" plus 24 hex digits, ":", then 42 hex digits.
  return "v1:" + hex_encode(nonce) + ":" + hex_encode(out);
}

VaultResult<std::string> open_secret(const Vault& vault, std::string_view sealed) {
  if (sealed.empty()) return VaultResult<std::string>(boost::system::in_place_value);
  const auto first = sealed.find(':');
  const auto second = first == std::string_view::npos ? first : sealed.find(':', first + 1);
  // No second colon, or a prefix other than "v1", is an unknown format; any further colon lands in
  // the body and fails hex decoding.
  if (second == std::string_view::npos || sealed.substr(0, first) != "v1") {
    return VaultError{"Format secret tidak dikenal"};
  }
  auto nonce = hex_decode(sealed.substr(first + 1, second - first - 1));
  if (!nonce) return VaultError{std::string(kBrokenText)};
  auto body = hex_decode(sealed.substr(second + 1));
  if (!body) return VaultError{std::string(kBrokenText)};
  if (nonce->size() != kNonceSize) return VaultError{std::string(kBrokenText)};
  // A body too short to hold a tag is answered as a wrong key.
  if (body->size() < kTagSize) return VaultError{std::string(kWrongKeyText)};
  // The ciphertext length; the last kTagSize bytes are the tag.
  const std::size_t n = body->size() - kTagSize;
  std::string plain(n, '\0');
  auto ctx = new_ctx();
  int len = 0;
  int fin = 0;
  const bool good =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, vault.key().data(), nonce->data()) == 1 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                        body->data(), static_cast<int>(n)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, body->data() + n) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &fin) ==
          1;
  // The tag is checked in the final step, so a wrong key and altered data both end here.
  if (!good) return VaultError{std::string(kWrongKeyText)};
  // Decryption succeeded but the plaintext is not UTF-8, so it cannot be returned as text.
  if (!is_well_formed_utf8(plain)) return VaultError{std::string(kBrokenText)};
  return VaultResult<std::string>(boost::system::in_place_value, std::move(plain));
}

void set_key_file_default(const std::filesystem::path& data_dir) {
  // A value set in either variable, as env_set reports it, takes precedence over the data folder
  // default.
  if (env_set("SECRET_KEY")) return;
  if (env_set("SECRET_KEY_FILE")) return;
  set_env("SECRET_KEY_FILE", path_text(data_dir / kKeyFileName));
}

KeySources key_sources_from_env() {
  return KeySources{env_set("SECRET_KEY"), env_set("SECRET_KEY_FILE")};
}

VaultResult<Vault> load_server_key(const KeySources& sources) {
  // SECRET_KEY wins outright; the key file is not looked at.
  if (sources.secret_key) {
    return vault_from_hex(*sources.secret_key, "SECRET_KEY must be 64 hex characters");
  }
  const std::filesystem::path path = sources.secret_key_file
                                         ? path_from_text(*sources.secret_key_file)
                                         : std::filesystem::path(kKeyFileName);
  std::error_code dir_ec;
  // A directory is refused with EISDIR before any open; a failed check is ignored and left to the
  // open.
  if (std::filesystem::is_directory(path, dir_ec)) return VaultError{os_error_text(EISDIR, path)};
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return VaultError{os_error_text(EIO, path)};
    const std::string text = content.str();
    if (!is_well_formed_utf8(text)) {
      return VaultError{fmt::format("{}: stream did not contain valid UTF-8", path_text(path))};
    }
    return vault_from_hex(text, "Secret key file is not valid hex");
  }
  // errno is saved at once, before the filesystem calls below can overwrite it.
  const int open_err = errno;
  std::error_code ec;
  const bool exists =
      std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
  // A new key is made only when the path surely does not exist. A file that exists but would not
  // open, or a status check that failed for another reason, is refused rather than replaced;
  // EACCES stands in when errno was 0.
  if (exists || (ec && ec != std::errc::no_such_file_or_directory)) {
    return VaultError{os_error_text(open_err != 0 ? open_err : EACCES, path)};
  }
  std::array<std::uint8_t, 32> key{};
  random_fill(key);
  // The file is created new, so it fails if the name appeared in the meantime rather than
  // replacing a key written there.
  if (auto created = create_key_file(path, hex_encode(key) + "\n"); !created) {
    return created.error();
  }
  log_event(LogLevel::info, "tavro_meeting::vault",
            fmt::format("Kunci enkripsi baru dibuat: {}", path_text(path)));
  // Built from the key in memory; the file is not read back.
  return vault_from_key(key);
}

}  // namespace tavro
