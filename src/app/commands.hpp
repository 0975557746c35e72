#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/cli.hpp"
#include "core/api_error.hpp"

namespace tavro {

// The application state (http/app_state.hpp). The commands below receive it once it is built.
struct AppState;
using AppStatePtr = std::shared_ptr<AppState>;

// Whether the command needs the database to itself. A server or a restore beside another server
// would corrupt the schedule (each keeps connections, tokens and throttles in memory); a backup
// only reads.
enum class DatabaseUse { shared, exclusive };

// The command word's use of the database.
DatabaseUse database_use(std::string_view command);

// Builds the application state for the data folder: instance lock when asked for (before the
// schema is touched), pool, schema and mode check, server key, connection registry.
Result<AppStatePtr> build_command_state(const std::filesystem::path& data_dir,
                                        DatabaseUse use = DatabaseUse::shared);

// Writes a password-protected backup of the database to `out` (relative to the working folder).
Result<void> run_backup_command(const AppStatePtr& state, const std::string& out,
                                const std::string& password);

// Restores the backup file `file` into the database.
Result<void> run_restore_command(const AppStatePtr& state, const std::string& file,
                                 const std::optional<std::string>& password);

// Serves until Ctrl-C.
Result<void> run_serve_command(const AppStatePtr& state, const CliArgs& cli,
                               const std::filesystem::path& data_dir);

// The main sequence after logging has started: builds the state, then runs the command word
// ("backup", "restore", "serve") or refuses any other word.
Result<void> run_command(const CliArgs& cli, const std::filesystem::path& data_dir);

}  // namespace tavro
