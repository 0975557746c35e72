/*
 * Does nothing on this platform: the requested size is accepted and ignored.
 */
#include "platform/large_blocks.hpp"

namespace tavro {

void map_large_blocks_alone(std::size_t) {}

}  // namespace tavro
