#pragma once

#include "core/api_error.hpp"
#include "state/app_state.hpp"

namespace tavro {

inline constexpr std::size_t kKeptAutoBackups = 14;

// Writes "tavro-meeting-auto-{UTC time}.qxbk" under the server key into the data folder's
// `backups` folder, then deletes the oldest automatic files beyond the newest 14.
Result<void> write_auto_backup(const AppState& state);

// Deletes the oldest automatic files (by name) until at most `keep` remain; failures to delete
// are passed over.
void prune_auto_backups(const std::filesystem::path& folder, std::size_t keep);

}  // namespace tavro
