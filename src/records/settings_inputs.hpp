#pragma once

#include <string>

#include "records/json.hpp"

namespace tavro {

// Body of PATCH /api/settings.
struct SettingsInput {
  std::string public_base_url;
};

}  // namespace tavro
