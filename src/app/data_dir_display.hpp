#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// The banner's text for the data folder: canonical path, the home folder written as "~", and
// shortened to fewer than 55 characters when it is longer than 54.
std::string display_data_dir(const std::filesystem::path& data_dir);

// The text steps of display_data_dir on an already canonical path text; `home` is the home
// folder text (nullopt or empty: no "~").
std::string display_path_text(std::string text, const std::optional<std::string>& home);

}  // namespace tavro
