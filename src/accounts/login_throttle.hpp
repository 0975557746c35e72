#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tavro {

// The failed-login table of one process, kept in memory only. Five failures of one key, each
// within 900 seconds of the previous one, block the key for 900 seconds after the fifth. The
// lock is held only for the map operations, never across a password check or a storage call.
class LoginAttempts {
 public:
  static constexpr std::int64_t kWindowSeconds = 900;
  static constexpr std::uint32_t kMaxFailures = 5;

  // Minutes left (rounded up, at least 1) when the key is blocked at `now`, else none.
  std::optional<std::int64_t> blocked_minutes(const std::string& key, std::int64_t now) const;

  // Starts one password check of the key at `now`: the minutes left when the key is blocked,
  // else none and the attempt is already counted as a failure (a success clears it). Counting
  // before the check means that attempts arriving together cannot have more than five wrong
  // passwords checked between them.
  std::optional<std::int64_t> begin_attempt(const std::string& key, std::int64_t now);

  // Counts one failure of the key at `now`.
  void record_failure(const std::string& key, std::int64_t now);

  // Forgets the key (a successful login or password reset).
  void clear(const std::string& key);

  // Number of entries held; entries whose window has passed are dropped as failures arrive,
  // so keys that nobody signs in with cannot grow the table without bound.
  std::size_t size() const;

 private:
  struct Entry {
    std::uint32_t failures = 0;
    std::int64_t blocked_until = 0;
  };

  void prune_locked(std::int64_t now);
  void record_failure_locked(const std::string& key, std::int64_t now);
  static std::optional<std::int64_t> minutes_left(const Entry& entry, std::int64_t now);

  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::int64_t last_prune_ = 0;
};

}  // namespace tavro
