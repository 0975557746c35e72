#include "platform/file_lock.hpp"

#include "platform/windows/wide_text.hpp"

namespace tavro {

struct FileLock::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
};

FileLock::FileLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

// Closing the handle releases the lock.
FileLock::~FileLock() { CloseHandle(handle_->file); }

namespace {

// Other programs and SQLite may open the file too (the lock is on its bytes, not its opening);
// the handle is not inheritable, so the browser launch never keeps the lock alive.
HANDLE open_shared(const std::filesystem::path& path, DWORD disposition) {
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Locks `length` bytes from `offset`, or gives the outcome of the refusal (the handle closed).
bool lock_range(HANDLE file, std::uint64_t offset, DWORD length_low, DWORD length_high,
                FileLockOutcome& out) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, length_low,
                 length_high, &at)) {
    return true;
  }
  const DWORD err = GetLastError();
  CloseHandle(file);
  if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) {
    out.held_elsewhere = true;
  } else {
    out.error = win::error_text(err);
  }
  return false;
}

FileLockOutcome taken(HANDLE file) {
  FileLockOutcome out;
  out.lock = std::make_unique<FileLock>(std::make_unique<FileLock::Handle>(FileLock::Handle{file}));
  return out;
}

}  // namespace

FileLockOutcome lock_file(const std::filesystem::path& path) {
  FileLockOutcome out;
  HANDLE file = open_shared(path, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) {
    out.error = win::error_text(GetLastError());
    return out;
  }
  if (!lock_range(file, 0, MAXDWORD, MAXDWORD, out)) return out;
  return taken(file);
}

FileLockOutcome lock_file_byte(const std::filesystem::path& path, std::uint64_t offset) {
  FileLockOutcome out;
  HANDLE file = open_shared(path, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) {
    out.error = win::error_text(GetLastError());
    return out;
  }
  if (!lock_range(file, offset, 1, 0, out)) return out;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) {
    out.error = win::error_text(GetLastError());
    CloseHandle(file);
    return out;
  }
  out = taken(file);
  out.links = info.nNumberOfLinks;
  return out;
}

}  // namespace tavro
