#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform_text.hpp"

namespace tavro {

// SHA-256 of the running program file as 64 lower-case hex digits, computed on first use and kept
// for the rest of the process; empty when the file cannot be located or read.
std::string program_sha256_hex();

// The computation behind program_sha256_hex, on any file.
std::string compute_file_sha256(const std::filesystem::path& path);

// "Tavro Meeting {version} ({platform})", the first line of `version` and of the banner's
// platform row's neighbours.
std::string version_line();

}  // namespace tavro
