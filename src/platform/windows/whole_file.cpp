/*
 * Writes a file by replacing it with a fully written and flushed temporary file, and reads a whole
 * file into memory. The temporary file is a randomly named, dot-prefixed sibling in the target's
 * own folder, so the final replacement is a move within one folder. Both functions report failures
 * as error texts.
 */
#include "platform/whole_file.hpp"

#include "platform/random.hpp"
#include "platform/windows/wide_text.hpp"

namespace tavro {
namespace {

// For "data.json" this gives ".data.json." followed by twelve random hex digits and ".tmp".
std::string temp_name(const std::filesystem::path& path) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::wstring suffix;
  for (auto b : random_bytes(6)) {
    suffix += static_cast<wchar_t>(kDigits[b >> 4]);
    suffix += static_cast<wchar_t>(kDigits[b & 15]);
  }
  return win::narrow(L"." + path.filename().native() + L"." + suffix + L".tmp");
}

}  // namespace

std::optional<std::string> write_file_atomically(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes) {
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::filesystem::path temp = folder / std::filesystem::path(win::wide(temp_name(path)));
  // No sharing and no security attributes, so the temporary file takes the access its folder
  // passes on.
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return win::error_text(GetLastError());
  DWORD err = ERROR_SUCCESS;
  std::size_t done = 0;
  while (err == ERROR_SUCCESS && done < bytes.size()) {
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (!WriteFile(file, bytes.data() + done, chunk, &n, nullptr)) err = GetLastError();
    done += n;
  }
  if (err == ERROR_SUCCESS && !FlushFileBuffers(file)) err = GetLastError();
  CloseHandle(file);
  // Replacing, written through: the new name is on disk when the call returns.
  if (err == ERROR_SUCCESS &&
      !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    err = GetLastError();
  if (err != ERROR_SUCCESS) {
    DeleteFileW(temp.c_str());
    return win::error_text(err);
  }
  return std::nullopt;
}

ReadOutcome read_whole_file(const std::filesystem::path& path) {
  ReadOutcome out;
  // Sharing read and write lets the file be read while another process has it open for writing.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    out.error = win::error_text(GetLastError());
    return out;
  }
  // Reads in 64 KiB pieces until ReadFile reports zero bytes at the end of the file; a read error
  // stops the loop, keeping the bytes read so far alongside the error.
  std::uint8_t buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      out.error = win::error_text(GetLastError());
      break;
    }
    if (n == 0) break;
    out.bytes.insert(out.bytes.end(), buffer, buffer + n);
  }
  CloseHandle(file);
  return out;
}

}  // namespace tavro
