/*
 * Gives the command-line arguments as strings, leaving out argv[0], the program's own name.
 */
#include "platform/arguments.hpp"

namespace tavro {

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace tavro
