#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "records/settings.hpp"
#include "state/app_state.hpp"
#include "store/vault.hpp"

namespace tavro {

// The settings as the administrators' page shows them: no secret, only whether one is stored,
// and the two callback addresses to register at the providers.
Result<nlohmann::json> sso_settings_view(const AppState& state, const Headers& headers);

// Typed domains in order, trimmed, without leading "@", lower-cased; empty entries dropped.
std::vector<std::string> normalize_allowed_domains(const std::vector<std::string>& typed);

// The provider as it will be stored: the typed secret sealed, or the stored one kept when none
// was typed. `microsoft` also checks the directory, which goes into the providers' addresses.
Result<Provider> validate_sso_input(const Vault& vault, const ProviderInput& input,
                                    std::string_view stored_secret, bool microsoft);

// GET and PATCH /api/sso (administrators).
Result<Response> handle_get_sso(const AppState& state, Request& request);
Result<Response> handle_update_sso(const AppState& state, Request& request);

// Adds the settings rows to the table. The state must outlive the router.
void register_sso_settings_routes(Router& router, const AppState& state);

}  // namespace tavro
