#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavro {

// Fills `out` from the operating system's random source (getrandom). Never fails quietly: a
// failing source aborts, since nothing here may run on predictable bytes.
void random_fill(std::span<std::uint8_t> out);

std::vector<std::uint8_t> random_bytes(std::size_t n);

}  // namespace tavro
