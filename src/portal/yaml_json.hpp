#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavro {

// A YAML document as a JSON value: mappings become objects, sequences arrays, quoted and block
// scalars texts, and plain scalars null, booleans, integers, floats or texts by the YAML 1.2
// core schema. Nothing when the text is not one well-formed YAML document.
std::optional<nlohmann::json> yaml_to_json(std::string_view text);

// The core schema's reading of one plain scalar.
nlohmann::json resolve_plain_scalar(std::string_view text);

}  // namespace tavro
