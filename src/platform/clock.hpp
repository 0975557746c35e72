#pragma once

#include <cstdint>
#include <functional>

namespace tavro {

// The one clock of the program. Production code uses the system clock; tests hand a fixed or
// stepping function to whatever holds a Clock (the application state, the pool).
class Clock {
 public:
  Clock() = default;
  explicit Clock(std::function<std::int64_t()> fn) : fn_(std::move(fn)) {}

  // Whole Unix seconds, UTC.
  std::int64_t now_unix() const;

 private:
  std::function<std::int64_t()> fn_;
};

// The system clock as whole Unix seconds.
std::int64_t system_now_unix();

}  // namespace tavro
