/*
 * Creates folders and files that only their owner can open. A folder gets mode 0700, and an empty
 * file is made when none exists. A file with content is written under a temporary name, then
 * linked to its final name, so that it appears whole or not at all. Errors come back as the
 * system's message text.
 */
#include "platform/private_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/random.hpp"

namespace tavro {
namespace {

std::string os_text(int err) { return std::system_category().message(err); }

}  // namespace

std::optional<std::string> make_folder_private(const std::filesystem::path& folder) {
  std::error_code ec;
  // replace sets exactly the owner's read, write and search bits, which removes any bits for group
  // and others.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

std::optional<std::string> create_private_file(const std::filesystem::path& path) {
  // O_EXCL never opens an existing file, so its content and mode stay as they are; the umask can
  // only narrow 0600.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return std::nullopt;
  }
  // An existing file counts as success, not failure.
  if (errno == EEXIST) return std::nullopt;
  return os_text(errno);
}

// A private temporary file, synced, then linked to the name: link fails when the name exists.
std::optional<std::string> write_new_private_file(const std::filesystem::path& path,
                                                  std::string_view content) {
  // The temporary name adds 12 random hex digits beside the target, for example
  // secret.tmp-3fa09c1e22b7, so the link stays within one file system.
  std::filesystem::path tmp = path;
  static constexpr char kDigits[] = "0123456789abcdef";
  tmp += ".tmp-";
  for (std::uint8_t b : random_bytes(6)) {
    tmp += kDigits[b >> 4];
    tmp += kDigits[b & 15];
  }
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return os_text(errno);
  std::size_t written = 0;
  int err = 0;
  // write may store fewer bytes than asked, so the loop resumes from `written`, and an interrupted
  // call is retried.
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  // Each step runs only if every earlier one succeeded, and the first error is kept. link refuses
  // with EEXIST when the name exists, and the temporary name is removed in every case.
  if (err == 0 && ::link(tmp.c_str(), path.c_str()) != 0) err = errno;
  ::unlink(tmp.c_str());
  if (err != 0) return os_text(err);
  // Make the new name durable too.
  const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // Flushing the folder is best effort, and a failure here does not fail the write.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return std::nullopt;
}

}  // namespace tavro
