/*
 * Runs the program from start to end. It parses the arguments and answers version, verify and help
 * on its own. Any other command gets the data folder, the env files and logging set up first, then
 * goes to run_command. Every failure comes back to program_main as a Result, which logs it and
 * shows the fatal screen.
 */
#include "app/main_sequence.hpp"

#include <cstdio>
#include <optional>
#include <vector>

#include "app/cli.hpp"
#include "app/commands.hpp"
#include "app/data_dir.hpp"
#include "app/fatal_screen.hpp"
#include "app/logging.hpp"
#include "app/program_checksum.hpp"
#include "app/verify_command.hpp"
#include "platform/arguments.hpp"
#include "platform/terminal.hpp"

namespace tavro {
namespace {

void write_out(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  // Flushing after each write keeps the version line visible while the hash is computed, and keeps
  // the two streams in order.
  std::fflush(stream);
}

}  // namespace

Result<int> async_main(std::span<const std::string> args) {
  auto cli = parse_cli_args(args);
  if (!cli) return cli.error();

  if (cli->command == "version") {
    // The first line goes out before hashing, which can take a moment on a large file.
    write_out(stdout, version_line() + "\n");
    write_out(stdout, "SHA-256 " + program_sha256_hex() + "\n");
    return 0;
  }
  if (cli->command == "verify") {
    std::optional<std::string> argument;
    // Only the first positional argument reaches verify; any others are ignored.
    if (!cli->positionals.empty()) argument = cli->positionals.front();
    auto outcome = run_verify_command(argument);
    write_out(outcome.success ? stdout : stderr, outcome.message + "\n");
    return outcome.success ? 0 : 1;
  }
  if (cli->command == "help") {
    write_out(stdout, std::string(help_text()) + "\n");
    return 0;
  }

  // The data folder comes first because one env file lives in it. The env files come before
  // logging, so an SPDLOG_LEVEL set in a file takes effect.
  auto data_dir = resolve_data_dir();
  if (!data_dir) return data_dir.error();
  load_env_files(*data_dir);
  start_logging();

  auto done = run_command(*cli, *data_dir);
  if (!done) return done.error();
  return 0;
}

int program_main(int argc, char** argv) {
  prepare_standard_streams();
  const std::vector<std::string> args = program_arguments(argc, argv);
  auto result = async_main(args);
  if (!result) {
    log_error_cause(result.error());
    // show_fatal_screen does not return, so the dereference below runs only on success.
    show_fatal_screen(fatal_error_text(result.error()));
  }
  std::fflush(stdout);
  return *result;
}

}  // namespace tavro
