/*
 * Gives Unix seconds from an injected function when a Clock holds one, else from the system clock.
 */
#include "platform/clock.hpp"

#include <chrono>

namespace tavro {

std::int64_t system_now_unix() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t Clock::now_unix() const { return fn_ ? fn_() : system_now_unix(); }

}  // namespace tavro
