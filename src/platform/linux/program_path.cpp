/*
 * Reads the /proc/self/exe link to find the running executable's path.
 */
#include "platform/program_path.hpp"

namespace tavro {

std::filesystem::path program_file_path(std::error_code& ec) {
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

}  // namespace tavro
