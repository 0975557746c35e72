#pragma once

#include <filesystem>
#include <system_error>

namespace tavro {

// Full path of the running program file; on failure `ec` holds the operating system's error and
// the path is empty.
std::filesystem::path program_file_path(std::error_code& ec);

}  // namespace tavro
