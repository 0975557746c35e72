/*
 * Builds and checks the text pieces of API tokens: the new token string and its display prefix,
 * the normalized name, scopes and lifetime of a token request, and the bearer token of an
 * Authorization header.
 */
#include "accounts/token_text.hpp"

#include <algorithm>

#include "core/ascii.hpp"
#include "core/digest.hpp"
#include "core/unicode.hpp"

namespace tavro {

std::string new_api_token_text() { return "qx_" + random_token_text(); }

// Ten characters cover "qx_" and the next seven; a shorter input is returned whole.
std::string_view api_token_prefix(std::string_view token_text) { return token_text.substr(0, 10); }

Result<std::string> normalize_token_name(std::string_view name) {
  std::string_view trimmed = trim_white_space(name);
  // Checked after trimming, so a name made only of white space is refused as empty.
  if (trimmed.empty() || char_count(trimmed) > 80) {
    return bad_input_error("Nama token wajib diisi (maks. 80 karakter)");
  }
  return std::string(trimmed);
}

Result<std::vector<std::string>> normalize_token_scopes(const std::vector<std::string>& scopes) {
  bool read = false;
  bool write = false;
  // Unknown entries are ignored and duplicates collapse. Write implies read, so ["write"] gives
  // ["read","write"], and ["admin"] alone is refused.
  for (const std::string& s : scopes) {
    if (s == "read") read = true;
    if (s == "write") write = true;
  }
  if (!read && !write) return bad_input_error("Pilih minimal satu akses: read atau write");
  if (write) return std::vector<std::string>{"read", "write"};
  return std::vector<std::string>{"read"};
}

Result<std::optional<std::int64_t>> token_expiry_time(std::optional<std::int64_t> days,
                                                      std::int64_t now) {
  if (!days) return std::optional<std::int64_t>{};
  if (*days < 1 || *days > 730) return bad_input_error("Masa berlaku 1\u2013730 hari");
  // A day is 86400 seconds, so 30 days adds 2592000 to now.
  return std::optional<std::int64_t>{now + *days * 86400};
}

bool scopes_allow_write(const std::vector<std::string>& scopes) {
  return std::find(scopes.begin(), scopes.end(), "write") != scopes.end();
}

std::optional<std::string_view> bearer_token(std::optional<std::string_view> authorization) {
  if (!authorization) return std::nullopt;
  std::string_view v = *authorization;
  // The scheme must be exactly "Bearer " with that capitalization and one blank; "bearer x" is
  // refused.
  if (!is_visible_ascii(v) || v.size() < 7 || !v.starts_with("Bearer ")) return std::nullopt;
  v.remove_prefix(7);
  // Only blanks and tabs can be white space in a visible-ASCII header value.
  v = trim_ascii(v);
  if (v.empty()) return std::nullopt;
  return v;
}

}  // namespace tavro
