#include "http/json_body.hpp"

namespace tavro {

Response body_refusal_response(const BodyRefusal& refusal) {
  return text_response(refusal.status, refusal.text);
}

}  // namespace tavro
