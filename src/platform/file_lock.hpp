#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tavro {

// An exclusive lock on a file, created when missing. It lasts while the object lives and the
// operating system ends it with the process, so a killed program never leaves it behind. Child
// processes do not inherit it.
class FileLock {
 public:
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  struct Handle;
  explicit FileLock(std::unique_ptr<Handle> handle);

 private:
  std::unique_ptr<Handle> handle_;
};

struct FileLockOutcome {
  std::unique_ptr<FileLock> lock;  // set when taken
  bool held_elsewhere = false;     // another open of the file holds the lock
  std::string error;               // the operating system's text of any other failure
};

// Takes the lock without waiting.
FileLockOutcome lock_file(const std::filesystem::path& path);

}  // namespace tavro
