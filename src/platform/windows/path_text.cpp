/*
 * Converts between UTF-8 text and filesystem paths through the program's own UTF-16 conversions.
 * It also resolves a path to the final form the file system reports for it.
 */
#include "platform/path_text.hpp"

#include "platform/windows/wide_text.hpp"

namespace tavro {

std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(win::wide(text));
}

std::string path_text(const std::filesystem::path& path) { return win::narrow(path.native()); }

}  // namespace tavro

namespace tavro {

std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) {
  // Opened with no access rights and with backup semantics, so a folder can be opened as well as a
  // file; full sharing keeps other users of the file from blocking the open.
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  // If the first MAX_PATH buffer is too small, the call answers the size it needs, including the
  // terminating NUL; the buffer is grown to that and the call repeated.
  if (n >= buffer.size()) {
    buffer.resize(n);
    n = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  }
  CloseHandle(file);
  // Zero means failure, and a second answer that still does not fit also gives nothing; otherwise
  // the buffer is cut to the n characters written.
  if (n == 0 || n >= buffer.size()) return std::nullopt;
  buffer.resize(n);
  return std::filesystem::path(buffer);
}

}  // namespace tavro
