#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"

namespace tavro {

inline constexpr std::string_view kYamlType = "application/yaml; charset=utf-8";

// The public API's OpenAPI document exactly as written in openapi.yaml.
std::string_view openapi_yaml_text();

// The document read as JSON; 400 "Spesifikasi OpenAPI tidak valid" when the text does not read.
Result<nlohmann::json> openapi_json(std::string_view yaml_text);

}  // namespace tavro
