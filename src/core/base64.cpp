/*
 * Encodes and decodes standard base64 with OpenSSL's block functions, and the unpadded URL-safe
 * alphabet by translating to and from the standard one. Decoding checks length, alphabet and
 * padding before OpenSSL sees the text, then trims the zero bytes that OpenSSL counts for padding.
 */
#include "core/base64.hpp"

#include <openssl/evp.h>

namespace tavro {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  // Four characters per started group of three bytes: 5 bytes give 4*((5+2)/3) = 8 characters, the
  // last of them '='.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  if (bytes.empty()) return out;
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  // n is the number of characters written, so the resize keeps exactly those.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // The length must be a multiple of four: "QQ" is refused here, while base64url_decode pads it
  // first.
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::vector<std::uint8_t>{};
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/' || c == '=';
    if (!ok) return std::nullopt;
  }
  // Padding only at the end, at most two characters.
  const auto first_pad = text.find('=');
  if (first_pad != std::string_view::npos) {
    // At most two characters from the first '=' to the end: "QQ==" passes, "Q===" is refused.
    if (text.size() - first_pad > 2) return std::nullopt;
    for (std::size_t i = first_pad; i < text.size(); ++i) {
      if (text[i] != '=') return std::nullopt;
    }
  }
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t len = static_cast<std::size_t>(n);
  // For "QQ==" OpenSSL reports 3 bytes, and taking off the two padding characters leaves 1.
  if (first_pad != std::string_view::npos) len -= text.size() - first_pad;
  out.resize(len);
  return out;
}

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  std::string out = base64_encode(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text) {
  // One character left over carries less than a byte: no encoder writes that.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string standard;
  standard.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '-') {
      standard += '+';
    } else if (c == '_') {
      standard += '/';
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      standard += c;
    } else {
      // Standard '+' and '/', '=' and any other character are refused in URL-safe text.
      return std::nullopt;
    }
  }
  while (standard.size() % 4 != 0) standard += '=';
  return base64_decode(standard);
}

}  // namespace tavro
