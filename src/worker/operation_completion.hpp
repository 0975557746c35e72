#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "http/app_state.hpp"
#include "records/operation.hpp"

namespace tavro {

// Applies a successful Zoom result in one write transaction: meetings, reservations, the
// follow-up cancel of a move, the operation itself, the notification mail and the audit entry.
// A live create whose answer has no meeting id goes to the failure settling instead.
Result<void> finish_operation(const AppState& state, const Operation& operation,
                              const nlohmann::json& result);

// An RFC 3339 date and time ("2026-01-05T02:00:00Z", separator T, t or a blank, optional
// fraction, Z or a numeric offset) as Unix seconds.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

}  // namespace tavro
