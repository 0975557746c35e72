#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tavro {

inline constexpr std::int64_t kResetRateWindowSeconds = 3600;
inline constexpr std::int64_t kResetCooldownSeconds = 60;
inline constexpr std::size_t kResetRequestsPerWindow = 5;

// The outcome of the forgot-request rate rule for one address.
struct ResetRateCheck {
  std::optional<std::int64_t> wait_seconds;  // set when the request is refused
  std::vector<std::int64_t> times;           // the list to store when it is accepted
};

// `times` are the accepted request times of the address, oldest first.
ResetRateCheck check_reset_rate(const std::vector<std::int64_t>& times, std::int64_t now);

}  // namespace tavro
