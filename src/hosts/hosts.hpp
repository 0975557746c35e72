#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/api_error.hpp"
#include "records/host.hpp"
#include "records/host_inputs.hpp"
#include "state/app_state.hpp"

namespace tavro {

// Adds a practice-mode host with the next palette colour; live hosts come from connections.
Result<Host> create_host(AppState& state, const NewHost& input, std::string_view actor);

// Changes name, capacity, colour and the booking switch; audits what changed besides colour.
Result<Host> update_host(Pool& pool, std::string_view id, const HostUpdate& update,
                         std::string_view actor);

// Removes a host that has no open meeting, with its reservations and live blocks.
Result<void> release_host(Pool& pool, std::string_view id, std::string_view actor);

}  // namespace tavro
