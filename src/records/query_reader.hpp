#pragma once

// URL queries read into a record by its field table. Include from a record family's .cpp.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/record_codec.hpp"

namespace tavro {

// The pairs of a form-encoded query, decoded ('+' is a blank, %XX a byte, invalid UTF-8 becomes
// U+FFFD), empty pieces skipped.
std::vector<std::pair<std::string, std::string>> decode_form_pairs(std::string_view query);

// A query value as a signed 64-bit integer, or the reason it is not one.
bool parse_query_i64(std::string_view text, std::int64_t& out, std::string& reason);

namespace detail {

template <class M>
bool read_query_value(const std::string& text, M& out, std::string& reason) {
  if constexpr (std::is_same_v<M, std::string>) {
    out = text;
    return true;
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    return parse_query_i64(text, out, reason);
  } else {
    out.emplace();
    return read_query_value(text, *out, reason);
  }
}

}  // namespace detail

template <class T>
BodyResult<T> read_query(std::string_view query) {
  constexpr std::size_t n = detail::field_count<T>();
  T out{};
  bool seen[n + 1] = {};
  std::string reason;
  auto refuse = [](const std::string& why) {
    return BodyRefusal{400, "Failed to deserialize query string: " + why};
  };
  for (const auto& [key, value] : decode_form_pairs(query)) {
    int idx = detail::find_field<T>(key);
    if (idx < 0) continue;
    if (seen[idx]) return refuse(fmt::format("duplicate field `{}`", key));
    bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      bool good = true;
      (void)((static_cast<int>(I) == idx
                  ? (good = detail::read_query_value(
                         value, out.*(std::get<I>(Record<T>::fields).member), reason),
                     true)
                  : false) ||
             ...);
      return good;
    }
    (std::make_index_sequence<n>());
    if (!ok) return refuse(reason);
    seen[idx] = true;
  }
  std::string missing;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)(([&] {
             constexpr auto d = std::get<I>(Record<T>::fields);
             if (seen[I] || d.presence != detail::Presence::req) return false;
             missing = d.key;
             return true;
           }()) ||
           ...);
  }
  (std::make_index_sequence<n>());
  if (!missing.empty()) return refuse(fmt::format("missing field `{}`", missing));
  return out;
}

}  // namespace tavro
