#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "records/snapshot.hpp"
#include "state/app_state.hpp"
#include "store/vault.hpp"

namespace tavro {

// Opens the secrets of one item body under the backup's key and seals them anew under the
// current key. Only the fields that the item's record type seals are touched: a free text that
// happens to begin with "v1:" (a meeting topic) stays as it is, and so does a secret that does
// not open under the backup's key.
void reseal_secrets(std::string_view kind, std::string_view id, nlohmann::json& body,
                    const Vault& backup_vault, const Vault& current_vault);

// Replaces the office's data with the snapshot in one transaction (the mode item stays), ends
// every login session, writes the audit entry for `actor`, then starts the Zoom token cache and
// connection registry afresh. Answers {"created_at", "restored"}.
Result<nlohmann::json> restore_snapshot(const AppState& state, const Snapshot& snapshot,
                                        std::string_view actor);

}  // namespace tavro
