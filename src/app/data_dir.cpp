/*
 * Chooses the data folder, creates it with its missing parents, and loads environment variables
 * from env files into this process. choose_data_dir feeds resolve_data_dir. resolve_data_dir has
 * to run before load_env_files, because one of the env files lives inside that folder. Each file
 * is read whole, parsed by parse_env_text, and only fills names that env_set does not already
 * yield.
 */
#include "app/data_dir.hpp"

#include <fstream>
#include <optional>
#include <sstream>

#include "app/env_file.hpp"
#include "core/env.hpp"
#include "platform/path_text.hpp"
#include "platform/private_files.hpp"
#include "platform/program_path.hpp"

namespace tavro {
namespace {

std::filesystem::path choose_data_dir() {
  // The variable wins outright. It is read before any env file is loaded, so a TAVRO_DATA_DIR
  // written in an env file does not move the folder.
  if (auto dir = env_set("TAVRO_DATA_DIR")) return path_from_text(*dir);
  std::error_code ec;
  auto program = program_file_path(ec);
  // The relative "data" resolves against the working folder at creation time.
  if (ec || !program.has_parent_path()) return "data";
  return program.parent_path() / "data";
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // Only a hard read error counts as failure; an empty file gives an empty string.
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

void load_env_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  auto text = read_file(path);
  if (!text) return;
  for (const auto& [name, value] : parse_env_text(*text)) {
    // A name env_set already yields is left alone, so values in the real environment are not
    // replaced by file values.
    if (env_set(name.c_str())) continue;
    set_env(name.c_str(), value);
  }
}

std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start) {
  std::error_code ec;
  // The search walks upwards one folder at a time, for example "/a/b", then "/a", then "/".
  for (auto dir = start;; dir = dir.parent_path()) {
    auto candidate = dir / ".env";
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    // The search ends at a root, whose parent is itself. It also ends at the first component of a
    // relative start: "a/b" checks "a/b" and "a", nothing above.
    if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
  }
}

}  // namespace

Result<std::filesystem::path> resolve_data_dir() {
  auto dir = choose_data_dir();
  // An empty choice is returned unchanged and nothing is created.
  if (dir.empty()) return dir;
  std::error_code ec;
  // mkdir's own answer for a non-folder in the way, which create_directories words differently.
  if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec)) {
    return internal_error(std::make_error_code(std::errc::file_exists).message());
  }
  // created is false when the folder already existed, so an existing folder keeps its permissions.
  const bool created = std::filesystem::create_directories(dir, ec);
  if (ec) return internal_error(ec.message());
  // The folder holds the database, its log and the env file: other local users keep out.
  if (created) {
    // make_folder_private gives failure text, or nothing on success.
    if (auto failure = make_folder_private(dir)) return internal_error(*failure);
  }
  return dir;
}

void load_env_files_from(const std::filesystem::path& working_dir,
                         const std::filesystem::path& data_dir) {
  // The ".env" is loaded first; since no value is replaced, its names win over the same names in
  // the data-folder file.
  if (auto dotenv = find_dotenv(working_dir)) load_env_file(*dotenv);
  load_env_file(data_dir / "tavro-meeting.env");
}

void load_env_files(const std::filesystem::path& data_dir) {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (!ec) {
    load_env_files_from(cwd, data_dir);
  } else {
    // Without a working folder there is nowhere to search for ".env", so only the data-folder file
    // is read.
    load_env_file(data_dir / "tavro-meeting.env");
  }
}

}  // namespace tavro
