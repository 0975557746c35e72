#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/api_error.hpp"
#include "records/update.hpp"
#include "state/app_state.hpp"

namespace tavro {

inline constexpr std::size_t kUpdateNotesChars = 2000;

// Major, minor, patch of a version text ("v1.1.0-beta.2" gives 1, 1, 0); nothing when the first
// number is missing.
std::optional<std::array<std::uint64_t, 3>> parse_version_numbers(std::string_view text);

// The status read from a manifest answer's body (the version judged against ours).
Status status_from_manifest(std::string_view body, std::int64_t checked_at);

// Asks the manifest and stores the outcome, failures of the manifest included; fails only when
// storing fails.
Result<Status> check_for_update(const AppState& state);

// The report around a status: our version and platform, the status, our program checksum and
// the integrity verdict. `running_sha256` is the checksum of the running program file.
nlohmann::json update_status_report(const Status& status, std::string_view running_sha256);

}  // namespace tavro
