/*
 * Derives backup keys with Argon2id and seals or opens backup payloads with AES-256-GCM through
 * OpenSSL's EVP calls. Encryption returns the nonce separately and the ciphertext with its 16-byte
 * tag appended. Decryption takes them back in that split. Every step of a chain that fails
 * collapses into a single 400 error.
 */
#include "backup/backup_cipher.hpp"

#include <argon2.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "platform/random.hpp"

namespace tavro {
namespace {

// These Argon2 costs are part of the key: changing any of them yields a different key, and
// existing password backups stop opening.
constexpr std::uint32_t kTimeCost = 2;
constexpr std::uint32_t kMemoryKib = 19456;
constexpr std::uint32_t kLanes = 1;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The unique_ptr frees the context on every return path. A null context from a failed allocation
// is checked first in each chain.
CipherCtx new_ctx() { return CipherCtx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

ApiError bad_key() { return bad_input_error("Kunci tidak valid"); }

}  // namespace

Result<BackupKey> derive_backup_key(std::string_view password, std::span<const std::uint8_t> salt) {
  BackupKey key{};
  int rc = argon2id_hash_raw(kTimeCost, kMemoryKib, kLanes, password.data(), password.size(),
                             salt.data(), salt.size(), key.data(), key.size());
  if (rc != ARGON2_OK) return bad_input_error("Kata sandi cadangan tidak valid");
  return key;
}

Result<SealedPayload> encrypt_backup_payload(std::span<const std::uint8_t> key,
                                             std::string_view plain) {
  // 32 bytes is the AES-256 key length. It is checked before OpenSSL reads key.data().
  if (key.size() != 32) return bad_key();
  SealedPayload out;
  // GCM needs a distinct nonce for each message under one key, hence a fresh random one on every
  // call.
  random_fill(out.nonce);
  // GCM output is as long as its input, so a 100-byte plain text gives 116 bytes with the tag at
  // offsets 100–115.
  out.ciphertext.resize(plain.size() + kBackupTagSize);
  auto ctx = new_ctx();
  int len = 0;
  int fin = 0;
  // The chain stops at the first failing call. The cipher is chosen first, then the IV length, and
  // only then are the key and nonce set.
  bool done =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kBackupNonceSize, nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), out.nonce.data()) == 1 &&
      EVP_EncryptUpdate(ctx.get(), out.ciphertext.data(), &len,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), out.ciphertext.data() + len, &fin) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kBackupTagSize,
                          out.ciphertext.data() + plain.size()) == 1;
  if (!done) return bad_input_error("Enkripsi cadangan gagal");
  return out;
}

Result<std::string> decrypt_backup_payload(std::span<const std::uint8_t> key,
                                           std::span<const std::uint8_t> nonce,
                                           std::span<const std::uint8_t> ciphertext) {
  if (key.size() != 32) return bad_key();
  // One message covers every failure, so a wrong key and a damaged file look the same.
  const ApiError refused = bad_input_error("Kata sandi salah atau berkas cadangan rusak");
  // A ciphertext too short to hold a tag, or a nonce of the wrong size, is refused before any
  // OpenSSL call.
  if (ciphertext.size() < kBackupTagSize || nonce.size() != kBackupNonceSize) return refused;
  const std::size_t n = ciphertext.size() - kBackupTagSize;
  std::string plain(n, '\0');
  // The tag is read through a non-const pointer by OpenSSL's control call.
  std::array<std::uint8_t, kBackupTagSize> tag{};
  std::copy(ciphertext.begin() + static_cast<std::ptrdiff_t>(n), ciphertext.end(), tag.begin());
  auto ctx = new_ctx();
  int len = 0;
  int fin = 0;
  // The tag must be set before DecryptFinal, which is where it is verified. On mismatch the
  // decrypted bytes are discarded.
  bool done =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kBackupNonceSize, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                        ciphertext.data(), static_cast<int>(n)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kBackupTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &fin) ==
          1;
  if (!done) return refused;
  return plain;
}

}  // namespace tavro
