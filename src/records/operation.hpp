#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/json.hpp"
#include "records/status_words.hpp"

namespace tavro {

// One queued Zoom call (kind `operation`).
struct Operation {
  std::string id;
  Word<OperationAction> action;
  Word<OperationStatus> status;
  nlohmann::json payload;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::string error;
  std::int64_t attempts = 0;
  std::int64_t next_at = 0;

  friend bool operator==(const Operation&, const Operation&) = default;
};

nlohmann::json operation_to_value(const Operation& operation);

}  // namespace tavro
