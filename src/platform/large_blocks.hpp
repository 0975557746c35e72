#pragma once

#include <cstddef>

namespace tavro {

// Has every heap block of at least `bytes` mapped on its own, so that it goes back to the system
// when freed instead of staying in the allocator's arenas. Linux: glibc's mmap threshold, fixed
// (glibc would otherwise raise it past the size of freed blocks). Windows' heap already maps
// large blocks on their own, so there is nothing to set.
void map_large_blocks_alone(std::size_t bytes);

}  // namespace tavro
