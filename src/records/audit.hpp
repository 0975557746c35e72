#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/json.hpp"

namespace tavro {

// One entry of the audit trail (kind `audit`).
struct Audit {
  std::string id;
  std::int64_t at = 0;
  std::string action;
  std::string detail;
  std::string actor;

  friend bool operator==(const Audit&, const Audit&) = default;
};

// The actor when nobody acts: the worker, start-up seeding, the command-line restore.
inline constexpr std::string_view kInternalActor = "Operator internal (belum terverifikasi)";
// "Name (email)" for a signed-in user.
std::string user_actor(std::string_view name, std::string_view email);
// "Token API: name" for a write through the public API.
std::string token_actor(std::string_view token_name);

nlohmann::json audit_to_value(const Audit& entry);

}  // namespace tavro
