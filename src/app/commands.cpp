/*
 * Dispatches a parsed command after building the application state for the data folder. Backup and
 * restore check their required arguments first; serve receives the whole command line; any other
 * word is refused.
 */
#include "app/commands.hpp"

#include <fmt/format.h>

namespace tavro {

Result<void> run_command(const CliArgs& cli, const std::filesystem::path& data_dir) {
  // Built before the command word is checked, so a failure to build the state is reported even for
  // an unknown command.
  auto state = build_command_state(data_dir);
  if (!state) return state.error();

  if (cli.command == "backup") {
    // Missing arguments are reported one at a time, --out first.
    if (!cli.out) return internal_error("Isi --out BERKAS.qxbk");
    if (!cli.password) return internal_error("Isi --password untuk mengenkripsi cadangan");
    return run_backup_command(*state, *cli.out, *cli.password);
  }
  if (cli.command == "restore") {
    if (cli.positionals.empty()) return internal_error("Sebutkan berkas cadangan");
    return run_restore_command(*state, cli.positionals.front(), cli.password);
  }
  if (cli.command == "serve") return run_serve_command(*state, cli, data_dir);
  return internal_error(
      fmt::format("Perintah tidak dikenal: {}. Jalankan dengan --help", cli.command));
}

}  // namespace tavro
