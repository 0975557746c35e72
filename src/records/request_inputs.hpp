#pragma once

#include <optional>
#include <string>

#include "records/json.hpp"

namespace tavro {

// Body of POST /api/requests/{id}/decision.
struct Decision {
  bool approve = false;
  std::optional<std::string> note;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> host_id;
};

}  // namespace tavro
