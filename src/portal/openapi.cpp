/*
 * Reads the OpenAPI YAML as JSON and turns any conversion failure into a bad-input error with a
 * fixed message.
 */
#include "portal/openapi.hpp"

#include "portal/yaml_json.hpp"

namespace tavro {

Result<nlohmann::json> openapi_json(std::string_view yaml_text) {
  auto value = yaml_to_json(yaml_text);
  if (!value) return bad_input_error("Spesifikasi OpenAPI tidak valid");
  return std::move(*value);
}

}  // namespace tavro
