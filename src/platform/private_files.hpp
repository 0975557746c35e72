#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// Files that only the user running the program may open: on Linux mode 0700 for a folder and
// 0600 for a file; on Windows an access list of its own (not inherited from above) that grants
// the current user alone, which a folder passes on to everything created inside it.
// Each gives the operating system's error text on failure.

// Limits an existing folder to the current user.
std::optional<std::string> make_folder_private(const std::filesystem::path& folder);

// Creates an empty private file; an existing file is left as it is, and that is no failure.
std::optional<std::string> create_private_file(const std::filesystem::path& path);

// Creates a new private file holding `content`, flushed to disk before its name appears, so the
// name never shows a partial file. Fails, leaving the existing file alone, when the name is taken.
std::optional<std::string> write_new_private_file(const std::filesystem::path& path,
                                                  std::string_view content);

}  // namespace tavro
