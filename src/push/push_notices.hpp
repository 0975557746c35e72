#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "state/app_state.hpp"

namespace tavro {

inline constexpr std::int64_t kNoticeLifetime = 604'800;  // seven days

// One run of the push notices job: every notice due to every subscription and not yet recorded
// is recorded first, then sent; records older than seven days are pruned. Nothing in practice
// mode; a run without subscriptions reads nothing else.
Result<void> send_push_notices(const AppState& state);

// Removes the records among `notices` (plain values as listed) whose `at` lies more than seven
// days before now; a missing or unreadable `at` counts as 0.
Result<void> prune_notices(const std::vector<nlohmann::json>& notices, const AppState& state);

}  // namespace tavro
