/*
 * Gives a test its own folder under the system temporary folder, named from random bytes, and
 * removes it with its content on destruction; copying is deleted.
 */
#pragma once

#include <filesystem>
#include <string>

#include "platform/random.hpp"

namespace tavro::test {

// A fresh folder under the system's temporary folder, removed with its content.
class PlatformFolder {
 public:
  PlatformFolder() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = "tavro-platform-";
    for (auto b : random_bytes(8)) {
      // Each byte becomes two hex digits, high half first: 0xA3 gives "a3".
      name += kDigits[b >> 4];
      name += kDigits[b & 15];
    }
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path_);
  }
  ~PlatformFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  PlatformFolder(const PlatformFolder&) = delete;
  PlatformFolder& operator=(const PlatformFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tavro::test
