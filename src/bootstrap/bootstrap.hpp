#pragma once

#include <cstddef>
#include <string>

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "state/app_state.hpp"

namespace tavro {

// How many of the newest audit entries and operations the document carries.
inline constexpr std::size_t kBootstrapTail = 100;

// The staff UI's whole data store: every meeting, host, request and connection view, the newest
// audit entries and operations, policy, profile, update status and the service's flags. Only
// reads; the first read that fails ends it with its error. The answer is the compact JSON text,
// members in byte order of their names.
Result<std::string> build_bootstrap(AppState& state, const CurrentUser& user);

}  // namespace tavro
