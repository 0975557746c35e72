/*
 * Counts a worker job's consecutive failures and decides which of them reach the log.
 */
#include "worker/failure_runs.hpp"

#include <utility>

namespace tavro {

std::optional<std::int64_t> FailureRun::failed(std::string_view signature, std::int64_t now) {
  ++failures_;
  // A signature that differs from the last one starts a new stretch, written at once.
  if (failures_ == 1 || signature != signature_) {
    signature_ = signature;
    unwritten_ = 0;
    written_at_ = now;
    return 1;
  }
  ++unwritten_;
  // With a write at 100, repeats at 130 and 159 stay silent and the one at 160 returns 3.
  if (now - written_at_ < kRepeatLogSeconds) return std::nullopt;
  written_at_ = now;
  return std::exchange(unwritten_, 0);
}

std::optional<std::int64_t> FailureRun::succeeded() {
  if (failures_ == 0) return std::nullopt;
  signature_.clear();
  unwritten_ = 0;
  return std::exchange(failures_, 0);
}

}  // namespace tavro
