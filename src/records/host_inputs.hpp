#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/json.hpp"

namespace tavro {

// Body of POST /api/hosts.
struct NewHost {
  std::string name;
  std::string email;
  std::int64_t capacity = 0;
};

// Body of PATCH /api/hosts/{id}; a member given as null counts as absent.
struct HostUpdate {
  std::optional<std::string> name;
  std::optional<std::int64_t> capacity;
  std::optional<std::string> color;
  std::optional<bool> enabled;
};

}  // namespace tavro
