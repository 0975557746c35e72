/*
 * Fills buffers from the system's preferred random generator and ends the process if the generator
 * fails, rather than answering bytes that are not random.
 */
#include "platform/random.hpp"

#include <cstdlib>

#include "platform/windows/wide_text.hpp"

// After windows.h, which it needs.
#include <bcrypt.h>

namespace tavro {

void random_fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // The generator takes a 32-bit count, so large requests go in 2^30-byte pieces.
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 30));
    if (BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
      std::abort();
    done += chunk;
  }
}

std::vector<std::uint8_t> random_bytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  random_fill(v);
  return v;
}

}  // namespace tavro
