#pragma once

#include <cstdint>
#include <filesystem>

namespace tavro::test {

// A fresh folder under the system temp folder, removed with its content.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_local_port();

}  // namespace tavro::test
