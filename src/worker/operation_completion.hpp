#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "records/operation.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Applies a successful Zoom result in one write transaction: meetings, reservations, the
// follow-up cancel of a move, the operation itself, the notification mail and the audit entry.
// A live create whose answer has no meeting id goes to the failure settling instead.
Result<void> finish_operation(const AppState& state, const Operation& operation,
                              const nlohmann::json& result);

}  // namespace tavro
