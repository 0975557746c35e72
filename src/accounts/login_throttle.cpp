/*
 * Counts failed sign-in attempts per key in a mutex-guarded map, and blocks a key once its
 * failures reach kMaxFailures within a window. Each failure restarts the window at kWindowSeconds
 * from now, and a failure after the window has ended starts the count again at one. The login path
 * calls begin_attempt, which counts the attempt up front, and calls clear on success. Expired
 * entries are swept at most once a minute.
 */
#include "accounts/login_throttle.hpp"

#include <algorithm>

namespace tavro {

std::optional<std::int64_t> LoginAttempts::minutes_left(const Entry& entry, std::int64_t now) {
  if (entry.failures < kMaxFailures || entry.blocked_until <= now) return std::nullopt;
  std::int64_t remaining = entry.blocked_until - now;
  // Rounds the remaining seconds up to whole minutes: 1 to 60 seconds give 1, and 61 gives (61 +
  // 59) / 60 = 2.
  return (std::max<std::int64_t>(remaining, 1) + 59) / 60;
}

std::optional<std::int64_t> LoginAttempts::blocked_minutes(const std::string& key,
                                                           std::int64_t now) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return minutes_left(it->second, now);
}

std::optional<std::int64_t> LoginAttempts::begin_attempt(const std::string& key, std::int64_t now) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(key); it != entries_.end()) {
    // A blocked key is answered without counting, so repeated attempts while blocked do not push
    // the window further.
    if (auto minutes = minutes_left(it->second, now)) return minutes;
  }
  record_failure_locked(key, now);
  return std::nullopt;
}

void LoginAttempts::record_failure(const std::string& key, std::int64_t now) {
  std::lock_guard lock(mutex_);
  record_failure_locked(key, now);
}

void LoginAttempts::record_failure_locked(const std::string& key, std::int64_t now) {
  Entry& entry = entries_[key];
  // A blocked_until equal to now still counts as inside the window, as in the sweep, which removes
  // only entries strictly before now.
  if (entry.blocked_until < now) {
    entry.failures = 1;
  } else {
    ++entry.failures;
  }
  entry.blocked_until = now + kWindowSeconds;
  prune_locked(now);
}

void LoginAttempts::clear(const std::string& key) {
  std::lock_guard lock(mutex_);
  entries_.erase(key);
}

std::size_t LoginAttempts::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void LoginAttempts::prune_locked(std::int64_t now) {
  // An entry whose window ended before this second acts exactly like an absent one. Sweeping at
  // most once a minute keeps the cost per failure constant on average.
  if (now - last_prune_ < 60) return;
  last_prune_ = now;
  std::erase_if(entries_, [now](const auto& kv) { return kv.second.blocked_until < now; });
}

}  // namespace tavro
