#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tavro {

// Readers for the loosely typed members of peer answers and stored payloads: a member that is
// absent or of another type reads as nothing instead of throwing.
const nlohmann::json* json_member(const nlohmann::json* value, const char* name);
const nlohmann::json* json_member(const nlohmann::json& value, const char* name);
std::optional<std::string> json_text(const nlohmann::json* value);
// The text of a member, empty when it is absent or not a string.
std::string json_text_or_empty(const nlohmann::json& value, const char* name);
std::optional<bool> json_bool(const nlohmann::json* value);
// An integer that fits a signed 64-bit number; larger unsigned values and floats read as nothing.
std::optional<std::int64_t> json_i64(const nlohmann::json* value);

}  // namespace tavro
