/*
 * Raises the soft limit on open descriptors to the hard limit, and quietly gives up on any
 * failure.
 */
#include "platform/file_limit.hpp"

#include <sys/resource.h>

namespace tavro {

void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace tavro
