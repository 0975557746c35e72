#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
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

FileLockOutcome lock_file(const std::filesystem::path& path) {
  FileLockOutcome out;
  // Close-on-exec: a child (the browser launch) must not inherit the lock and keep it alive.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    out.error = std::system_category().message(errno);
    return out;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      out.held_elsewhere = true;
    } else {
      out.error = std::system_category().message(err);
    }
    return out;
  }
  out.lock = std::make_unique<FileLock>(std::make_unique<FileLock::Handle>(FileLock::Handle{fd}));
  return out;
}

}  // namespace tavro
