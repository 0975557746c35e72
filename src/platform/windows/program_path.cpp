/*
 * Answers the full path of the running program's executable; on failure it sets ec and returns an
 * empty path.
 */
#include "platform/program_path.hpp"

#include <vector>

#include "platform/windows/wide_text.hpp"

namespace tavro {

std::filesystem::path program_file_path(std::error_code& ec) {
  ec.clear();
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      ec = std::error_code(static_cast<int>(GetLastError()), std::system_category());
      return {};
    }
    // A result equal to the buffer size means the name was cut short, so the buffer doubles and
    // the call repeats: 260, then 520, then 1040 characters.
    if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace tavro
