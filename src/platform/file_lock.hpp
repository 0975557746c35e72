#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tavro {

// An exclusive lock on a file or on one byte of it. It lasts while the object lives and the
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
  // lock_file_byte: the number of names (hard links) the locked file has.
  std::uint64_t links = 0;
};

// Takes the lock on the whole file without waiting, creating the file when missing.
FileLockOutcome lock_file(const std::filesystem::path& path);

// Takes the lock on the byte at `offset` of an existing file without waiting. The lock belongs to
// the file, not to its name: every name of it (a hard link, another mount) meets the same lock.
// It is made for a file that other code in the process opens and locks too (SQLite): the file is
// opened sharing every access, and the lock belongs to this opening alone, so it neither meets
// nor ends locks taken through other openings of the file. On Linux, though, closing any
// descriptor of a file ends the process's own POSIX locks on it (SQLite's): take this lock before
// SQLite opens the file and end it after SQLite has closed it. On Windows a locked byte cannot be
// read or written through any other opening: pick one the other code never touches.
FileLockOutcome lock_file_byte(const std::filesystem::path& path, std::uint64_t offset);

}  // namespace tavro
