/*
 * Keeps header fields in a vector in arrival order and finds them by an ASCII case-insensitive
 * name compare, so every lookup is a linear scan. set keeps the position of the first match and
 * drops later duplicates, and is_valid_header_value checks values before they go on the wire.
 */
#include "http/headers.hpp"

#include <algorithm>

namespace tavro {

namespace {
// Only A-Z change; bytes at or above 0x80 compare as they are, so non-ASCII letters never fold.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

bool header_name_equals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The view points into the stored value and holds only until add, set or remove changes the
// vector.
std::optional<std::string_view> Headers::first(std::string_view name) const {
  for (const auto& f : fields_) {
    if (header_name_equals(f.name, name)) return std::string_view(f.value);
  }
  return std::nullopt;
}

void Headers::add(std::string name, std::string value) {
  fields_.push_back({std::move(name), std::move(value)});
}

void Headers::set(std::string_view name, std::string value) {
  auto it = std::find_if(fields_.begin(), fields_.end(),
                         [&](const HeaderField& f) { return header_name_equals(f.name, name); });
  if (it == fields_.end()) {
    fields_.push_back({std::string(name), std::move(value)});
    return;
  }
  it->value = std::move(value);
  // Example: fields a:1, B:2, A:3 with set("a", "9") give a:9, B:2; the first match takes the
  // value and the later matches are erased.
  auto next = std::next(it);
  fields_.erase(
      std::remove_if(next, fields_.end(),
                     [&](const HeaderField& f) { return header_name_equals(f.name, name); }),
      fields_.end());
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const HeaderField& f) { return header_name_equals(f.name, name); });
}

bool is_valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if (c == '\t') continue;
    // Bytes 0x80 and above pass, so UTF-8 text is accepted; CR, LF and NUL are refused.
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace tavro
