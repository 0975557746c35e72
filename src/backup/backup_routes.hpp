#pragma once

#include <string_view>

#include "core/api_error.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "http/router.hpp"
#include "state/app_state.hpp"

namespace tavro {

// The refusal of a restore while another one is under way.
inline constexpr std::string_view kRestoreBusyText =
    "Pemulihan cadangan lain sedang berjalan. Tunggu sampai selesai, lalu coba lagi.";

// POST /api/backup: the password backup file as a download, after its audit entry is committed.
Result<Response> download_backup_handler(AppState& state, Request& request);
// GET /api/backup/auto: the data folder's backup files, newest name first.
Result<Response> list_auto_backups_handler(AppState& state, Request& request);
// POST /api/restore: an uploaded backup file (Base64) replaces the stored data.
Result<Response> restore_backup_handler(AppState& state, Request& request);

void register_backup_routes(Router& router, AppState& state);

}  // namespace tavro
