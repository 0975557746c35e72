#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "records/webhook_inputs.hpp"
#include "state/app_state.hpp"
#include "store/vault.hpp"

namespace tavro {

// How long a staged secret token may verify deliveries, in seconds.
inline constexpr std::int64_t kStagedSecretLifetime = 172'800;

// A staged item's `created_at`: a JSON integer within the signed 64-bit range, anything else 0
// (which makes the item expired).
std::int64_t staged_created_at(const nlohmann::json& item);
bool staged_item_alive(const nlohmann::json& item, std::int64_t now);

// The opened secrets of the listed staged items that are alive and open under the server key,
// in list order; the others are skipped without a message.
std::vector<std::string> select_webhook_secret(const std::vector<nlohmann::json>& items,
                                               const Vault& vault, std::int64_t now);

// Stages a trimmed secret token for 48 hours, dropping every expired staged item on the way.
Result<Response> handle_staged_webhook(AppState& state, Request& request, StageInput input);

}  // namespace tavro
