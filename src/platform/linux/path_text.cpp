/*
 * Converts paths to and from text byte for byte, and resolves a path to its canonical form.
 */
#include "platform/path_text.hpp"

namespace tavro {

std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string path_text(const std::filesystem::path& path) { return path.native(); }

}  // namespace tavro

namespace tavro {

std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) {
  std::error_code ec;
  // canonical needs the path to exist; a missing part or a link loop gives nullopt, not an
  // exception.
  auto canonical = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  return canonical;
}

}  // namespace tavro
