#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_error.hpp"

namespace tavro {

// The parsed command line.
struct CliArgs {
  std::string command = "serve";
  std::vector<std::string> positionals;
  std::optional<std::string> out;
  std::optional<std::string> password;
  bool no_browser = false;

  friend bool operator==(const CliArgs&, const CliArgs&) = default;
};

// Parses the arguments after the program name. `--bind` and `--data-dir` write BIND_ADDR and
// TAVRO_DATA_DIR into this process's environment the moment they are met, so they outrank the env
// files loaded later. The error's message is the text shown on the fatal screen. A command word
// that follows an option (`--data-dir D backup`) is refused: the command comes first.
Result<CliArgs> parse_cli_args(std::span<const std::string> args);

// The help text without its final line end.
std::string_view help_text();

}  // namespace tavro
