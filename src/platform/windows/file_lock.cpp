#include "platform/file_lock.hpp"

#include "platform/windows/wide_text.hpp"

namespace tavro {

struct FileLock::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
};

FileLock::FileLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

// Closing the handle releases the lock.
FileLock::~FileLock() { CloseHandle(handle_->file); }

FileLockOutcome lock_file(const std::filesystem::path& path) {
  FileLockOutcome out;
  // Other programs may open the file (the lock is on its bytes, not its opening); the handle is
  // not inheritable, so the browser launch never keeps the lock alive.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    out.error = win::error_text(GetLastError());
    return out;
  }
  OVERLAPPED whole{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &whole)) {
    const DWORD err = GetLastError();
    CloseHandle(file);
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) {
      out.held_elsewhere = true;
    } else {
      out.error = win::error_text(err);
    }
    return out;
  }
  out.lock = std::make_unique<FileLock>(std::make_unique<FileLock::Handle>(FileLock::Handle{file}));
  return out;
}

}  // namespace tavro
