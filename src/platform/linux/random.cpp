/*
 * Fills buffers from getrandom.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace tavro {

void random_fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // getrandom may return fewer bytes than asked, so the loop continues from `done`. An
    // interrupted call is retried, and any other error aborts.
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
}

std::vector<std::uint8_t> random_bytes(std::size_t n) {
  // When n is 0, the result is an empty vector and nothing is read.
  std::vector<std::uint8_t> v(n);
  random_fill(v);
  return v;
}

}  // namespace tavro
