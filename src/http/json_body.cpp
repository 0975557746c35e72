/*
 * Turns body-reading results into answers: a reader's refusal becomes a plain-text answer with its
 * own status, and a JSON result is dumped with the given status or its error is returned
 * unchanged.
 */
#include "http/json_body.hpp"

#include <nlohmann/json.hpp>

namespace tavro {

Response body_refusal_response(const BodyRefusal& refusal) {
  return text_response(refusal.status, refusal.text);
}

Result<Response> json_or_error(std::uint16_t status, const Result<nlohmann::json>& value) {
  if (!value) return value.error();
  return json_response(status, dump_json(*value));
}

}  // namespace tavro
