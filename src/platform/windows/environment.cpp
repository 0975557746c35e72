#include "platform/environment.hpp"

#include <cstdlib>
#include <vector>

#include "platform/windows/wide_text.hpp"

namespace tavro {

std::optional<std::string> environment_value(const char* name) {
  const std::wstring key = win::wide(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(key.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buffer.size()) return win::narrow(std::wstring_view(buffer.data(), n));
    buffer.resize(n);
  }
}

void set_environment_value(const char* name, const std::string& value) {
  const std::wstring key = win::wide(name);
  const std::wstring text = win::wide(value);
  SetEnvironmentVariableW(key.c_str(), text.c_str());
  // The C library keeps a copy of its own that libraries read with getenv; it cannot hold an
  // empty value, so an empty one leaves the name out there.
  _wputenv_s(key.c_str(), text.c_str());
  if (text.empty()) SetEnvironmentVariableW(key.c_str(), L"");
}

}  // namespace tavro
