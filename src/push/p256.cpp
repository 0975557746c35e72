/*
 * Wraps OpenSSL 3 for the P-256 work Web Push needs: keys from a scalar or a point, key
 * generation, scalar and point export, ECDH, and ES256 signing and verifying. Keys are built by
 * pushing the group name, the public point and an optional private scalar into a parameter
 * builder, then importing them with EVP_PKEY_fromdata. A key from a scalar first gets its public
 * point by multiplying the generator. Every OpenSSL object sits in a unique_ptr with a matching
 * free functor, so early returns release it. Signatures move between OpenSSL's DER form and the
 * fixed 64-byte r || s form.
 */
#include "push/p256.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

namespace tavro {
namespace {

// Group name for OpenSSL's parameter APIs; the EC_GROUP calls use the matching NID instead.
constexpr const char* kGroupName = "prime256v1";

struct BnFree {
  // BN_clear_free wipes the number before freeing it, since a Bn may hold a private scalar.
  void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
struct GroupFree {
  void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointFree {
  void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct ParamBldFree {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct SigFree {
  void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Group = std::unique_ptr<EC_GROUP, GroupFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;

Group p256_group() { return Group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)); }

// The uncompressed encoding is 1 + 32 + 32 = 65 bytes; any other written length counts as failure.
std::optional<P256Point> point_octets(const EC_GROUP* group, const EC_POINT* point) {
  P256Point out{};
  if (EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(),
                         nullptr) != out.size()) {
    return std::nullopt;
  }
  return out;
}

// A key from its parts: the public point always, the private scalar when given.
PKey key_from_parts(const P256Point& point, const BIGNUM* scalar) {
  std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
  if (!bld) return nullptr;
  if (OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroupName, 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                       point.size()) != 1) {
    return nullptr;
  }
  if (scalar != nullptr &&
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar) != 1) {
    return nullptr;
  }
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
  EVP_PKEY* key = nullptr;
  // KEYPAIR when a scalar is given, so the private part is imported too; public only otherwise.
  int selection = scalar != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY;
  if (EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) != 1) return nullptr;
  return PKey(key);
}

}  // namespace

void PKeyFree::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

PKey p256_key_from_scalar(std::span<const std::uint8_t> scalar) {
  // Exactly 32 bytes are required, so a shorter big-endian scalar must be left-padded with zeros.
  if (scalar.size() != 32) return nullptr;
  Group group = p256_group();
  Bn d(BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr));
  if (!group || !d) return nullptr;
  // Refuses 0 and any value at or above the group order n.
  if (BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0) {
    return nullptr;
  }
  Point pub(EC_POINT_new(group.get()));
  // pub = d × G, using only the generator term.
  if (!pub || EC_POINT_mul(group.get(), pub.get(), d.get(), nullptr, nullptr, nullptr) != 1) {
    return nullptr;
  }
  auto octets = point_octets(group.get(), pub.get());
  if (!octets) return nullptr;
  return key_from_parts(*octets, d.get());
}

// Null when generation fails.
PKey p256_generate_key() { return PKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kGroupName)); }

P256Scalar p256_private_scalar(const EVP_PKEY* key) {
  P256Scalar out{};
  BIGNUM* raw = nullptr;
  // A key without a private part fails this call, and the output stays as zero-initialised above.
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &raw) == 1) {
    Bn d(raw);
    // Left-pads to 32 bytes, so a scalar with leading zero bytes keeps its fixed width.
    BN_bn2binpad(d.get(), out.data(), static_cast<int>(out.size()));
  }
  return out;
}

P256Point p256_public_point(const EVP_PKEY* key) {
  P256Point out{};
  std::size_t len = 0;
  // The encoded public key of an EC key is the uncompressed point unless asked otherwise.
  EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, out.data(), out.size(),
                                  &len);
  return out;
}

std::optional<P256Point> p256_read_point(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  Group group = p256_group();
  if (!group) return std::nullopt;
  Point point(EC_POINT_new(group.get()));
  // Decoding checks that the point lies on the curve.
  if (!point ||
      EC_POINT_oct2point(group.get(), point.get(), bytes.data(), bytes.size(), nullptr) != 1) {
    return std::nullopt;
  }
  // The point at infinity decodes from a single 0x00 byte but is no usable public key, so it is
  // refused.
  if (EC_POINT_is_at_infinity(group.get(), point.get()) == 1) return std::nullopt;
  // Re-encoding turns a 33-byte compressed input into the 65-byte uncompressed form.
  return point_octets(group.get(), point.get());
}

PKey p256_public_key(const P256Point& point) { return key_from_parts(point, nullptr); }

// The derive runs twice: the first call reports the length, the second writes the secret. The
// resize keeps only the bytes actually written.
std::optional<std::vector<std::uint8_t>> p256_ecdh(const EVP_PKEY* own, const EVP_PKEY* peer) {
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, const_cast<EVP_PKEY*>(own), nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), const_cast<EVP_PKEY*>(peer)) != 1) {
    return std::nullopt;
  }
  std::size_t len = 0;
  if (EVP_PKEY_derive(ctx.get(), nullptr, &len) != 1) return std::nullopt;
  std::vector<std::uint8_t> secret(len);
  if (EVP_PKEY_derive(ctx.get(), secret.data(), &len) != 1) return std::nullopt;
  secret.resize(len);
  return secret;
}

std::optional<std::array<std::uint8_t, 64>> es256_sign(const EVP_PKEY* key,
                                                       std::string_view message) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestSignInit_ex(md.get(), nullptr, "SHA256", nullptr, nullptr,
                                   const_cast<EVP_PKEY*>(key), nullptr) != 1) {
    return std::nullopt;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(message.data());
  std::size_t len = 0;
  // The DER length varies with r and s. The second call sets len to the real size, which d2i then
  // reads.
  if (EVP_DigestSign(md.get(), nullptr, &len, data, message.size()) != 1) return std::nullopt;
  std::vector<unsigned char> der(len);
  if (EVP_DigestSign(md.get(), der.data(), &len, data, message.size()) != 1) return std::nullopt;
  // OpenSSL writes the DER SEQUENCE of r and s; JWS wants both as fixed 32-byte integers.
  const unsigned char* p = der.data();
  std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len)));
  if (!sig) return std::nullopt;
  std::array<std::uint8_t, 64> out{};
  // BN_bn2binpad returns -1 when a value needs more than 32 bytes, so that case fails here.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out.data(), 32) != 32 ||
      BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out.data() + 32, 32) != 32) {
    return std::nullopt;
  }
  return out;
}

bool es256_verify(const EVP_PKEY* key, std::string_view message,
                  std::span<const std::uint8_t> signature) {
  // Only the fixed form is accepted: 32-byte r, then 32-byte s.
  if (signature.size() != 64) return false;
  std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only on success; on failure they are freed here.
  if (!sig || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* der = nullptr;
  // r and s are re-encoded as DER because the verify call takes that form. i2d allocates the
  // buffer, which is freed after verifying.
  int der_len = i2d_ECDSA_SIG(sig.get(), &der);
  if (der_len <= 0) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  // Only a return of 1 counts as valid; 0 and negative errors both give false.
  bool good =
      md &&
      EVP_DigestVerifyInit_ex(md.get(), nullptr, "SHA256", nullptr, nullptr,
                              const_cast<EVP_PKEY*>(key), nullptr) == 1 &&
      EVP_DigestVerify(md.get(), der, static_cast<std::size_t>(der_len),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  OPENSSL_free(der);
  return good;
}

}  // namespace tavro
