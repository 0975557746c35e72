/*
 * Parses the program's arguments into CliArgs and supplies the help text. Arguments are read left
 * to right: a fixed set of options sets fields, takes the following argument as its value, or
 * writes an environment variable at once. Any other dash-led word is refused, the first plain word
 * becomes the command, and the remaining plain words become positionals. A final check refuses a
 * command word placed after an option instead of silently serving.
 */
#include "app/cli.hpp"

#include <fmt/format.h>

#include "core/env.hpp"

namespace tavro {

// Returned as a view of a string literal, so it stays valid for the whole run.
std::string_view help_text() {
  return "Tavro Meeting \u2014 jadwal dan pemesanan meeting Zoom kantor\n"
         "\n"
         "Penggunaan:\n"
         "  tavro-meeting [serve] [--bind ALAMAT:PORT] [--data-dir FOLDER] [--no-browser]\n"
         "  tavro-meeting backup --out BERKAS.qxbk --password KATA_SANDI [--data-dir FOLDER]\n"
         "  tavro-meeting restore BERKAS.qxbk [--password KATA_SANDI] [--data-dir FOLDER]\n"
         "  tavro-meeting version                    versi dan SHA-256 berkas ini\n"
         "  tavro-meeting verify [SHA256 | BERKAS]   cocokkan berkas ini dengan checksum resmi\n"
         "\n"
         "Konfigurasi opsional dibaca dari <folder data>/tavro-meeting.env.\n"
         "Bawaan: data di folder \"data\" di samping aplikasi, alamat 0.0.0.0:8080.\n"
         "HTTPS: isi TLS_CERT_FILE dan TLS_KEY_FILE (PEM).";
}

namespace {

// Includes "serve" and "help", but the check below ignores a trailing "serve", which would run the
// default anyway.
bool is_command_word(std::string_view word) {
  for (std::string_view command : {"serve", "backup", "restore", "version", "verify", "help"}) {
    if (word == command) return true;
  }
  return false;
}

}  // namespace

Result<CliArgs> parse_cli_args(std::span<const std::string> args) {
  CliArgs cli;
  bool command_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool first = i == 0;
    // Takes the next argument by advancing the loop index, so the value is never examined as an
    // option; "--password -" therefore reaches the password field as "-" and never hits the
    // unknown-option branch. At the end of the list it yields none.
    auto take_value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    // The message names the option as typed, for example "--out butuh nilai" for a trailing
    // "--out".
    auto missing = [&] { return internal_error(fmt::format("{} butuh nilai", arg)); };

    // These set the command without marking it as given, so a later command word is kept as a
    // positional and the final check, which needs "serve", does not fire.
    if (arg == "-h" || arg == "--help") {
      cli.command = "help";
    } else if (arg == "-V" || arg == "--version") {
      cli.command = "version";
    } else if (arg == "--no-browser") {
      cli.no_browser = true;
    } else if (arg == "--out") {
      auto v = take_value();
      if (!v) return missing();
      cli.out = std::move(*v);
    } else if (arg == "--password") {
      auto v = take_value();
      if (!v) return missing();
      cli.password = std::move(*v);
    } else if (arg == "--bind") {
      auto v = take_value();
      if (!v) return missing();
      // Written into the environment immediately, before any later argument is parsed or any env
      // file is loaded.
      set_env("BIND_ADDR", *v);
    } else if (arg == "--data-dir") {
      auto v = take_value();
      if (!v) return missing();
      set_env("TAVRO_DATA_DIR", *v);
    } else if (!arg.empty() && arg.front() == '-') {
      return internal_error(
          fmt::format("Opsi tidak dikenal: {}\nJalankan tavro-meeting --help "
                      "untuk melihat opsi yang tersedia.",
                      arg));
    } else if (first) {
      cli.command = arg;
      command_given = true;
    } else {
      cli.positionals.push_back(arg);
    }
  }
  // Only the first argument names the command: a command word after an option would leave the
  // default, and someone asking for a backup would get a service on the network instead.
  if (!command_given && cli.command == "serve" && !cli.positionals.empty() &&
      is_command_word(cli.positionals.front()) && cli.positionals.front() != "serve") {
    return internal_error(
        fmt::format("Perintah {0} harus ditulis paling depan, sebelum opsi: tavro-meeting {0} "
                    "[opsi ...]\nJalankan tavro-meeting --help untuk melihat cara pemakaian.",
                    cli.positionals.front()));
  }
  return cli;
}

}  // namespace tavro
