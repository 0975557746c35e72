/*
 * Gives the command-line arguments parsed from the process's wide command line, ignoring argc and
 * argv.
 */
#include "platform/arguments.hpp"

#include "platform/windows/wide_text.hpp"

// After windows.h, which it needs.
#include <shellapi.h>

namespace tavro {

std::vector<std::string> program_arguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  // Element 0 is the program name and is skipped. A parse failure gives an empty list, and the
  // array is freed with LocalFree.
  wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
  if (list == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(win::narrow(list[i]));
  LocalFree(list);
  return args;
}

}  // namespace tavro
