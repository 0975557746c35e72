/*
 * Writes a file through a randomly named temporary file, which is flushed and then renamed over
 * the target. Reads a file whole in 64 KiB chunks. Both report failures as the system's message
 * text. write_file_atomically relies on write_all to handle partial writes and on temp_name to
 * pick a hidden name in the target's folder.
 */
#include "platform/whole_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/random.hpp"

namespace tavro {
namespace {

std::string os_text(int err) { return std::system_category().message(err); }

std::string temp_name(const std::filesystem::path& path) {
  auto bytes = random_bytes(6);
  std::string suffix;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (auto b : bytes) {
    suffix += kDigits[b >> 4];
    suffix += kDigits[b & 15];
  }
  return "." + path.filename().string() + "." + suffix + ".tmp";
}

// Loops until every byte is written, since write may take fewer. EINTR is retried, and any other
// error returns false with errno set.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> write_file_atomically(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes) {
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // The temporary file sits in the target's folder, so rename stays within one file system and
  // replaces the target in one step; O_EXCL leaves any existing file of that name untouched.
  const std::filesystem::path temp = folder / temp_name(path);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return os_text(errno);
  // The data is flushed before the rename, so the target never names a file whose content is not
  // yet on disk.
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return os_text(err);
  }
  // After any failure the temporary file is unlinked and the target is left as it was.
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return os_text(err);
  }
  // The rename itself survives a power cut only once the folder is flushed too.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is skipped, and the write still counts as done.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return std::nullopt;
}

ReadOutcome read_whole_file(const std::filesystem::path& path) {
  ReadOutcome out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.error = os_text(errno);
    return out;
  }
  // On a read error the loop stops, and the bytes read so far stay in the outcome beside the
  // error.
  std::uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = os_text(errno);
      break;
    }
    if (n == 0) break;
    out.bytes.insert(out.bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return out;
}

}  // namespace tavro
