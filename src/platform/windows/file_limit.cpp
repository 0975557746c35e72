#include "platform/file_limit.hpp"

namespace tavro {

// Windows sets no per-process limit on sockets that a server would reach.
void raise_open_file_limit() {}

}  // namespace tavro
