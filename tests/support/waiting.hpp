#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tavro::test {

// Asks `done` until it holds, every few milliseconds; false when `limit` ran out first.
inline bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tavro::test
