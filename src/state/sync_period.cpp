/*
 * Derives a host schedule's freshness limit from the sync period.
 */
#include "state/sync_period.hpp"

#include <algorithm>

namespace tavro {

namespace {

constexpr std::int64_t kLeastFreshSeconds = 600;
constexpr std::int64_t kSyncMargin = 300;

}  // namespace

SyncPeriod sync_period_of(std::int64_t interval) {
  // For example, a period of 120 keeps the limit at 600, while 900 raises it to 1200.
  return {interval, std::max(kLeastFreshSeconds, interval + kSyncMargin)};
}

}  // namespace tavro
