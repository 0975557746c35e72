/*
 * Null-tolerant lookups over nlohmann::json values. A null pointer, a non-object, an absent member
 * or a wrong type each yield nullptr or std::nullopt, so calls chain as json_text(json_member(v,
 * "k")) without checks in between.
 */
#include "records/json_members.hpp"

#include <limits>

namespace tavro {

const nlohmann::json* json_member(const nlohmann::json* value, const char* name) {
  if (value == nullptr || !value->is_object()) return nullptr;
  auto it = value->find(name);
  // The returned pointer refers into value, so it stays valid only while that object and its
  // member stay alive and unchanged.
  return it == value->end() ? nullptr : &*it;
}

const nlohmann::json* json_member(const nlohmann::json& value, const char* name) {
  return json_member(&value, name);
}

std::optional<std::string> json_text(const nlohmann::json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::string json_text_or_empty(const nlohmann::json& value, const char* name) {
  return json_text(json_member(value, name)).value_or(std::string());
}

std::optional<bool> json_bool(const nlohmann::json* value) {
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<std::int64_t> json_i64(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) {
    auto u = value->get<std::uint64_t>();
    // Unsigned values above the int64 maximum read as nothing: 9223372036854775807 converts, but
    // 9223372036854775808 does not.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(u);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace tavro
