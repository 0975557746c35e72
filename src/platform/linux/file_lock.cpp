#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tavro {

struct FileLock::Handle {
  int fd = -1;
};

FileLock::FileLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

// Closing the descriptor releases the lock.
FileLock::~FileLock() { ::close(handle_->fd); }

namespace {

FileLockOutcome failure(int err) {
  FileLockOutcome out;
  out.error = std::system_category().message(err);
  return out;
}

FileLockOutcome taken(int fd) {
  FileLockOutcome out;
  out.lock = std::make_unique<FileLock>(std::make_unique<FileLock::Handle>(FileLock::Handle{fd}));
  return out;
}

FileLockOutcome refused(int fd, int err, bool held) {
  ::close(fd);
  if (!held) return failure(err);
  FileLockOutcome out;
  out.held_elsewhere = true;
  return out;
}

}  // namespace

FileLockOutcome lock_file(const std::filesystem::path& path) {
  // Close-on-exec: a child (the browser launch) must not inherit the lock and keep it alive.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return failure(errno);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    return refused(fd, err, err == EWOULDBLOCK);
  }
  return taken(fd);
}

// An open file description lock: owned by this opening rather than by the process, so it meets
// a lock taken through another opening in this process too, and SQLite's process-owned POSIX
// locks on other bytes neither meet it nor end it.
FileLockOutcome lock_file_byte(const std::filesystem::path& path, std::uint64_t offset) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(offset);
  region.l_len = 1;
  while (::fcntl(fd, F_OFD_SETLK, &region) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    return refused(fd, err, err == EAGAIN || err == EACCES);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) return refused(fd, errno, false);
  auto out = taken(fd);
  out.links = static_cast<std::uint64_t>(info.st_nlink);
  return out;
}

}  // namespace tavro
