/*
 * Applies the forgot-request rate rule to the stored request times of one address.
 */
#include "accounts/reset_rate.hpp"

#include <algorithm>

namespace tavro {

ResetRateCheck check_reset_rate(const std::vector<std::int64_t>& times, std::int64_t now) {
  ResetRateCheck out;
  for (std::int64_t t : times) {
    if (t > now - kResetRateWindowSeconds) out.times.push_back(t);
  }
  // A request within 60 seconds of the last one waits out the rest; for example, a last request at
  // now-30 waits 30 seconds. Otherwise, five kept times wait until the oldest leaves the window.
  if (!out.times.empty() && out.times.back() > now - kResetCooldownSeconds) {
    out.wait_seconds = std::max<std::int64_t>(out.times.back() + kResetCooldownSeconds - now, 1);
  } else if (out.times.size() >= kResetRequestsPerWindow) {
    out.wait_seconds = std::max<std::int64_t>(out.times.front() + kResetRateWindowSeconds - now, 1);
  }
  if (!out.wait_seconds) out.times.push_back(now);
  return out;
}

}  // namespace tavro
