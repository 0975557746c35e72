#pragma once

#include <filesystem>

#include "core/api_error.hpp"

namespace tavro {

// Chooses the data folder (TAVRO_DATA_DIR, else "data" beside the program file, else "data" in
// the working folder) and creates it with its missing parents. The error carries the operating
// system's text.
Result<std::filesystem::path> resolve_data_dir();

// Loads the first ".env" found from the working folder upwards, then "tavro-meeting.env" in the
// data folder; neither replaces a variable that is already set to valid UTF-8. Never fails: a
// missing or unreadable file, or an unreadable line (and the rest of that file), is passed over.
void load_env_files(const std::filesystem::path& data_dir);

// The same, searching for ".env" from `working_dir` instead of the working folder.
void load_env_files_from(const std::filesystem::path& working_dir,
                         const std::filesystem::path& data_dir);

}  // namespace tavro
