#pragma once

#include <string>

#include "records/json.hpp"

namespace tavro {

// The body of POST /api/webhooks/staged; other members are ignored.
struct StageInput {
  std::string secret;
};

}  // namespace tavro
