/*
 * Encrypts one Web Push message in the aes128gcm content coding. ECDH between the sender key and
 * the receiver's point gives a shared secret. HKDF-SHA256 mixes that secret with the auth secret
 * and both public points into keying material. Two more HKDF runs with the salt give the 16-byte
 * content key and the 12-byte nonce. The output is the header (salt, four-byte record size, key id
 * length, sender point), then the AES-128-GCM ciphertext of the payload plus a delimiter, then the
 * 16-byte tag.
 */
#include "push/ece.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace tavro {
namespace {

// GCM tag length; the tag follows the ciphertext and counts toward the record size.
constexpr std::size_t kTagSize = 16;
// Delimiter written straight after the payload to mark the final record, with no padding bytes
// before it.
constexpr std::uint8_t kLastRecord = 0x02;

struct KdfFree {
  void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// HKDF extract-then-expand with SHA-256 through OpenSSL's KDF interface. Gives nothing when
// fetching, context creation or derivation fails. The spans are only read, even though the
// parameter API takes non-const pointers.
std::optional<std::vector<std::uint8_t>> hkdf_sha256(std::span<const std::uint8_t> salt,
                                                     std::span<const std::uint8_t> ikm,
                                                     std::span<const std::uint8_t> info,
                                                     std::size_t length) {
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) return std::nullopt;
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return std::nullopt;
  // The parameter list points into this array, so the array must outlive the derive call.
  char digest[] = "SHA256";
  auto octets = [](const char* name, std::span<const std::uint8_t> bytes) {
    return OSSL_PARAM_construct_octet_string(name, const_cast<std::uint8_t*>(bytes.data()),
                                             bytes.size());
  };
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      octets(OSSL_KDF_PARAM_KEY, ikm),
      octets(OSSL_KDF_PARAM_SALT, salt),
      octets(OSSL_KDF_PARAM_INFO, info),
      OSSL_PARAM_construct_end(),
  };
  std::vector<std::uint8_t> out(length);
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) return std::nullopt;
  return out;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encrypt_aes128gcm(
    std::span<const std::uint8_t> payload, const P256Point& receiver_point,
    std::span<const std::uint8_t> auth_secret, const EVP_PKEY* sender_key,
    std::span<const std::uint8_t, 16> salt, std::uint32_t record_size) {
  PKey receiver = p256_public_key(receiver_point);
  if (!receiver || sender_key == nullptr) return std::nullopt;
  auto ecdh_secret = p256_ecdh(sender_key, receiver.get());
  if (!ecdh_secret) return std::nullopt;
  const P256Point sender_point = p256_public_point(sender_key);

  // The input keying material binds the browser's auth secret and both public keys.
  std::vector<std::uint8_t> key_info = bytes_of(std::string_view("WebPush: info\0", 14));
  append(key_info, receiver_point);
  append(key_info, sender_point);
  auto ikm = hkdf_sha256(auth_secret, *ecdh_secret, key_info, 32);
  if (!ikm) return std::nullopt;
  auto cek =
      hkdf_sha256(salt, *ikm, bytes_of(std::string_view("Content-Encoding: aes128gcm\0", 28)), 16);
  auto nonce =
      hkdf_sha256(salt, *ikm, bytes_of(std::string_view("Content-Encoding: nonce\0", 24)), 12);
  if (!cek || !nonce) return std::nullopt;

  std::vector<std::uint8_t> plain(payload.begin(), payload.end());
  plain.push_back(kLastRecord);
  const std::size_t needed = plain.size() + kTagSize;
  // A 100-byte payload needs 100 + 1 + 16 = 117 bytes, so the default 4096 stays. A 5000-byte
  // payload raises the size to 5017 so the single record fits.
  if (needed > record_size) record_size = static_cast<std::uint32_t>(needed);

  std::vector<std::uint8_t> out(salt.begin(), salt.end());
  // Record size in big-endian order: shifts 24, 16, 8 and 0 write four bytes, most significant
  // first.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(record_size >> shift));
  }
  // Key id length, 65 for the uncompressed point that follows.
  out.push_back(static_cast<std::uint8_t>(sender_point.size()));
  append(out, sender_point);

  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx ||
      EVP_EncryptInit_ex2(ctx.get(), EVP_aes_128_gcm(), cek->data(), nonce->data(), nullptr) != 1) {
    return std::nullopt;
  }
  const std::size_t header_size = out.size();
  // Ciphertext and tag are written in place after the header; GCM ciphertext is exactly as long as
  // the plaintext.
  out.resize(header_size + plain.size() + kTagSize);
  int len = 0;
  if (EVP_EncryptUpdate(ctx.get(), out.data() + header_size, &len, plain.data(),
                        static_cast<int>(plain.size())) != 1) {
    return std::nullopt;
  }
  int tail = 0;
  // Final adds no bytes for GCM but must run before the tag can be read. The tag is placed right
  // after the ciphertext.
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + header_size + len, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                          out.data() + header_size + plain.size()) != 1) {
    return std::nullopt;
  }
  // The plaintext copy is zeroed before its buffer is released.
  std::fill(plain.begin(), plain.end(), std::uint8_t{0});
  return out;
}

}  // namespace tavro
