/*
 * Makes the allocator serve blocks of at least `bytes` through mappings of their own.
 */
#include "platform/large_blocks.hpp"

#include <malloc.h>

namespace tavro {

void map_large_blocks_alone(std::size_t bytes) {
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
}

}  // namespace tavro
