#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavro {

// Writes the bytes to a temporary file in the target's folder, flushes it to disk and renames it
// over the target, so an existing file is either kept whole or replaced whole. Gives the
// operating system's error text on failure; the temporary file is removed then.
std::optional<std::string> write_file_atomically(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes);

// The whole file, or the operating system's error text.
struct ReadOutcome {
  std::vector<std::uint8_t> bytes;
  std::optional<std::string> error;
};
ReadOutcome read_whole_file(const std::filesystem::path& path);

}  // namespace tavro
