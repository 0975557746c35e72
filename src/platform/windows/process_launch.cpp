#include "platform/process_launch.hpp"

#include <vector>

#include "platform/windows/wide_text.hpp"

namespace tavro {
namespace {

// One argument as the C runtime of the started program splits it back (backslashes double only
// before a quote; an empty argument is "").
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

bool withheld(std::wstring_view entry, std::span<const std::string_view> names) {
  for (auto name : names) {
    const std::wstring w = win::wide(name);
    if (entry.size() > w.size() && _wcsnicmp(entry.data(), w.c_str(), w.size()) == 0 &&
        entry[w.size()] == L'=')
      return true;
  }
  return false;
}

}  // namespace

bool spawn_detached(const std::string& program, std::span<const std::string> args,
                    std::span<const std::string_view> withheld_env) {
  std::wstring line;
  append_quoted(line, win::wide(program));
  for (const auto& a : args) {
    line += L' ';
    append_quoted(line, win::wide(a));
  }

  // The environment block: every entry but the withheld ones, each ending in a NUL, then a NUL.
  std::wstring block;
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* e = env; *e != L'\0'; e += wcslen(e) + 1) {
      if (!withheld(e, withheld_env)) {
        block += e;
        block += L'\0';
      }
    }
    FreeEnvironmentStringsW(env);
  }
  block += L'\0';

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::vector<wchar_t> command(line.begin(), line.end());
  command.push_back(L'\0');
  // The program is looked up on PATH by CreateProcessW itself (no application name given).
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr,
                      &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace tavro
