#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// Paths as the program's own text, UTF-8. On Linux a path is its bytes. On Windows a path is
// UTF-16 and std::filesystem's narrow strings follow the C library's code page, which cannot
// hold every name: every path made from or shown as text goes through these two.
std::filesystem::path path_from_text(std::string_view text);
std::string path_text(const std::filesystem::path& path);

}  // namespace tavro

namespace tavro {

// The canonical form of an existing path (links resolved, absolute), as the system gives it; on
// Windows the final path of the opened file, which may begin with "\\?\". Nullopt on failure.
std::optional<std::filesystem::path> final_path(const std::filesystem::path& path);

}  // namespace tavro
